/*
 * Turns the errno of a failed system call into an EngineError and throws it, choosing the engine
 * code from errno and building the message from the operation name what, the path and, in some
 * cases, strerror's text.
 */
#include "platform/db/paradox/pxerror.h"

#include <errno.h>

#include <cstring>

namespace paradox {

void ThrowSystemError(int err, const std::string& what, const std::string& path) {
  const std::string reason = std::strerror(err);
  switch (err) {
    case EMFILE:
    case ENFILE:
      throw EngineError(code::kTooManyOpenFiles,
                        "Too many open files: cannot " + what + " " + path + ".");
    case ENOENT:
    case ENOTDIR:
      throw EngineError(code::kNoSuchTable, "Table does not exist: " + path + ".");
    case EACCES:
    case EPERM:
      throw EngineError(code::kFileNoAccess, "No access to " + path + " (" + what + "): " + reason + ".");
    case EROFS:
      throw EngineError(code::kReadOnly, "Cannot " + what + " " + path + ": " + reason + ".");
    case ENOSPC:
    case EDQUOT:
      throw EngineError(code::kNoDiskSpace, "No disk space left to " + what + " " + path + ".");
    case ENOMEM:
      throw EngineError(code::kNoMemory, "Out of memory to " + what + " " + path + ".");
    default:
      // Any other errno becomes a write error only when what is exactly "write", and a read error
      // for every other operation name.
      throw EngineError(what == "write" ? code::kWriteError : code::kReadError,
                        "Cannot " + what + " " + path + ": " + reason + ".");
  }
}

}  // namespace paradox
