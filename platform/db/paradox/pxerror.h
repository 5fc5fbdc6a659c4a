#pragma once
// Errors of the Paradox storage engine: one class, a 16-bit engine code
// (category in the high byte, subcode in the low byte) and a message that
// names the file and what is wrong with it.
#include <cstdint>
#include <string>

#include "platform/rtl/sysutils.h"

namespace paradox {

// Engine codes, grouped by category as the database layer reports them.
namespace code {
// 0x22: not found
inline constexpr uint16_t kRecordNotFound = 0x2206;   // record moved or deleted meanwhile
inline constexpr uint16_t kBlobFileMissing = 0x220A;
// 0x23: data corrupt
inline constexpr uint16_t kHeaderCorrupt = 0x2301;
inline constexpr uint16_t kFileCorrupt = 0x2302;
inline constexpr uint16_t kMemoCorrupt = 0x2303;
inline constexpr uint16_t kIndexCorrupt = 0x2305;
// 0x24: input/output
inline constexpr uint16_t kReadError = 0x2401;
inline constexpr uint16_t kWriteError = 0x2402;
inline constexpr uint16_t kDirNoAccess = 0x2403;
inline constexpr uint16_t kDeleteFailed = 0x2404;
inline constexpr uint16_t kFileNoAccess = 0x2405;
// 0x25: limits
inline constexpr uint16_t kNoMemory = 0x2501;
inline constexpr uint16_t kNoDiskSpace = 0x2503;
inline constexpr uint16_t kRecordTooBig = 0x2505;
inline constexpr uint16_t kTooManyOpenFiles = 0x2506;
inline constexpr uint16_t kTableFull = 0x2507;
// 0x26: integrity
inline constexpr uint16_t kKeyViolation = 0x2601;
// 0x27: invalid request
inline constexpr uint16_t kInvalidParameter = 0x2702;
inline constexpr uint16_t kInvalidFieldValue = 0x2704;
inline constexpr uint16_t kTableExists = 0x2710;
inline constexpr uint16_t kNoSuchTable = 0x2729;
// 0x28: lock conflicts
inline constexpr uint16_t kRecordLocked = 0x2801;
inline constexpr uint16_t kTableBusy = 0x2803;
inline constexpr uint16_t kTableLocked = 0x2805;
inline constexpr uint16_t kNotLocked = 0x2808;
// 0x29: security
inline constexpr uint16_t kEncrypted = 0x2907;
inline constexpr uint16_t kReadOnly = 0x2905;
// 0x30: capability
inline constexpr uint16_t kNotSupported = 0x3004;
}  // namespace code

class EngineError : public Exception {
 public:
  EngineError(uint16_t code, std::string message) : Exception(std::move(message)), code_(code) {}
  uint16_t Code() const { return code_; }
  uint8_t Category() const { return static_cast<uint8_t>(code_ >> 8); }
  uint8_t SubCode() const { return static_cast<uint8_t>(code_ & 0xFF); }

 private:
  uint16_t code_;
};

// Raises the error an failed system call deserves: EMFILE/ENFILE become
// "too many open files", ENOENT "no such table", EACCES "no access" ...
[[noreturn]] void ThrowSystemError(int err, const std::string& what, const std::string& path);

}  // namespace paradox
