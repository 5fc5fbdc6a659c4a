#pragma once
// Field types of Paradox tables and the codecs of their stored values.
// Values inside records are big-endian with a sign transform; all-zero
// bytes are a blank (null) value for every type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace paradox {

enum class FieldType : uint8_t {
  Alpha = 0x01,
  Date = 0x02,
  Short = 0x03,
  Long = 0x04,
  Money = 0x05,
  Number = 0x06,
  Logical = 0x09,
  Memo = 0x0C,
  Blob = 0x0D,
  FmtMemo = 0x0E,
  OLE = 0x0F,
  Graphic = 0x10,
  Time = 0x14,
  Timestamp = 0x15,
  AutoInc = 0x16,
  BCD = 0x17,
  Bytes = 0x18,
};

// The letter a field type is known by ('A', 'D', 'S', 'I', '$', 'N', 'L',
// 'M', 'B', 'F', 'O', 'G', 'T', '@', '+', '#', 'Y').
char TypeLetter(FieldType t);
std::optional<FieldType> TypeFromLetter(char c);
std::optional<FieldType> TypeFromCode(uint8_t code);
bool IsBlobType(FieldType t);
// Length in the record for a type and its size byte; 0 when the size is not
// allowed for the type.
int FieldLength(FieldType t, int size);

struct FieldDef {
  std::string Name;
  FieldType Type = FieldType::Alpha;
  int Size = 0;    // the descriptor's size byte: length, or decimals for BCD
  int Length = 0;  // bytes in the record
  int Offset = 0;  // from the start of the record
};

// Reference to a blob kept in the .MB file, as a record stores it.
struct BlobRef {
  uint32_t Offset = 0;   // byte offset of the .MB block (0: the blob is all in the leader)
  uint8_t Slot = 0;      // slot in a suballocated block, 0xFF for a whole block
  uint32_t Length = 0;   // blob length in bytes, 0 for a blank blob
  uint16_t ModNumber = 0;
  std::string_view Leader;  // the bytes kept in the record before the descriptor
};

// ---- decoding (rec points at the start of the record) ----
bool IsBlank(const FieldDef& f, const uint8_t* rec);
// S, I, +, D (day number), T (milliseconds): the value; nullopt when blank.
std::optional<int32_t> GetInt(const FieldDef& f, const uint8_t* rec);
// N, $, @ (milliseconds since day 0): the value; nullopt when blank.
std::optional<double> GetDouble(const FieldDef& f, const uint8_t* rec);
std::optional<bool> GetLogical(const FieldDef& f, const uint8_t* rec);
// BCD as a decimal text ("-1.23"); nullopt when blank.
std::optional<std::string> GetBCD(const FieldDef& f, const uint8_t* rec);
// Alpha: the stored bytes up to the first NUL, still in the table's code page.
std::string_view GetAlphaRaw(const FieldDef& f, const uint8_t* rec);
BlobRef GetBlobRef(const FieldDef& f, const uint8_t* rec);

// ---- encoding (rec points at the start of a writable record) ----
void SetBlank(const FieldDef& f, uint8_t* rec);
void SetInt(const FieldDef& f, uint8_t* rec, int32_t v);  // S, I, +, D, T (range checked)
void SetDouble(const FieldDef& f, uint8_t* rec, double v);  // N, $, @
void SetLogical(const FieldDef& f, uint8_t* rec, bool v);
// BCD from a decimal text; false when the text is not a number that fits.
bool SetBCD(const FieldDef& f, uint8_t* rec, std::string_view text);
// Alpha from bytes already in the table's code page; false when too long.
bool SetAlphaRaw(const FieldDef& f, uint8_t* rec, std::string_view bytes);
// Memo (M) held whole in its record: BYTES (in the table's code page) in
// the leader, their length after it, no blob; false when longer than the
// leader (the field's length less 10).
bool SetMemoInline(const FieldDef& f, uint8_t* rec, std::string_view bytes);
// Bytes field (Y) from raw bytes, zero padded; false when too long.
bool SetBytes(const FieldDef& f, uint8_t* rec, std::string_view bytes);

// Day numbers count from 1 January of year 1 (day 1); the civil date of a
// day, and back. Valid for years 1..9999 only.
bool DayToCivil(int32_t day, int* y, int* m, int* d);
std::optional<int32_t> CivilToDay(int y, int m, int d);
// Days between day 1 of the Paradox count and 30 December 1899.
inline constexpr int32_t kDateTimeDelta = 693594;

}  // namespace paradox
