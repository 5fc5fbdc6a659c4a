#pragma once
// Exceptions, formatting, conversions, regional settings, file tests,
// directory search and time of day of the run-time library.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Base of every error the system raises; Message is the text shown to the user.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

// Conversion errors: "'%s' is not a valid integer value", "Cannot assign a %s to a %s", ...
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Input/output errors of text files and files; ErrorCode is the I/O result
// (an errno value, or one of the class library's codes such as 102 "File not assigned").
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int code) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

// An operation not allowed in the object's state; the class library raises it
// for a value out of a control's range ("Value must be between %d and %d").
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// The class library's message texts that several layers raise.
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SOutOfRange = "Value must be between %d and %d";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";

// ---------------------------------------------------------------------------
// Format
// ---------------------------------------------------------------------------

// One argument of Format (the class library's array of const).
struct TVarRec {
  std::variant<int64_t, uint64_t, double, std::string, const void*> V;
  TVarRec(int v) : V(int64_t{v}) {}
  TVarRec(long v) : V(int64_t{v}) {}
  TVarRec(long long v) : V(int64_t{v}) {}
  TVarRec(unsigned v) : V(uint64_t{v}) {}
  TVarRec(unsigned long v) : V(uint64_t{v}) {}
  TVarRec(unsigned long long v) : V(uint64_t{v}) {}
  TVarRec(double v) : V(v) {}
  TVarRec(const char* v) : V(std::string(v ? v : "")) {}
  TVarRec(std::string v) : V(std::move(v)) {}
  TVarRec(std::string_view v) : V(std::string(v)) {}
  TVarRec(char v) : V(std::string(1, v)) {}
  TVarRec(const void* v) : V(v) {}
};

// Formats as the class library's Format: %[index:][-][width][.precision]type
// with types d u x (integers; precision = minimum digits), s (precision =
// maximum characters), f e g n (floats with DecimalSeparator; n also with
// ThousandSeparator), p (pointer) and %% ; width and precision may be '*'. A mismatch
// raises EConvertError "Format '%s' invalid or incompatible with argument".
std::string FormatArgs(std::string_view Fmt, const std::vector<TVarRec>& Args);
template <class... A>
std::string Format(std::string_view Fmt, const A&... Args) {
  return FormatArgs(Fmt, std::vector<TVarRec>{TVarRec(Args)...});
}

// ---------------------------------------------------------------------------
// Regional settings and conversions
// ---------------------------------------------------------------------------

// Taken from the user's locale (LC_ALL / LC_NUMERIC / LANG) when the program
// starts: a Romanian locale gives ',' and '.'; "C" gives '.' and ','.
extern char DecimalSeparator;
extern char ThousandSeparator;
// Reads the regional settings (the separators and the collation order of
// AnsiCompareText) again from the environment's locale.
void GetFormatSettings();

std::string IntToStr(int64_t Value);
std::string IntToHex(int64_t Value, int Digits);
// Leading blanks, a sign and '$' or 0x hexadecimal are accepted; anything
// else, an empty text, or a value outside 32 bits raises EConvertError
// "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& S);
int32_t StrToIntDef(const std::string& S, int32_t Default);
bool TryStrToInt(const std::string& S, int32_t& Value);
int64_t StrToInt64(const std::string& S);

// General form, 15 significant digits, DecimalSeparator: fixed-point while
// the exponent is below 15 and the value is not below 1E-5, else 1.5E20 style.
std::string FloatToStr(double Value);
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);
// Blanks around the number, a sign, digits with DecimalSeparator (digits may
// be missing on either side of it) and an exponent are accepted; the
// ThousandSeparator is not. Raises EConvertError "'%s' is not a valid
// floating point value".
double StrToFloat(const std::string& S);
bool TextToFloat(const std::string& S, double& Value);

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

std::string UpperCase(const std::string& S);  // the letters a to z only
std::string LowerCase(const std::string& S);  // the letters A to Z only
std::string AnsiUpperCase(const std::string& S);  // every letter (UTF-8)
std::string AnsiLowerCase(const std::string& S);
// Byte order; CompareText ignores the case of a to z only (no locale rules).
int CompareStr(const std::string& S1, const std::string& S2);
int CompareText(const std::string& S1, const std::string& S2);
bool SameText(const std::string& S1, const std::string& S2);
// The user locale's collation order (LC_COLLATE at start-up); the Text form
// ignores case. Results: <0, 0, >0.
int AnsiCompareStr(const std::string& S1, const std::string& S2);
int AnsiCompareText(const std::string& S1, const std::string& S2);
// Blanks and control characters (codes up to 32) at either end.
std::string Trim(const std::string& S);
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);
// Length in characters of UTF-8 text.
int Utf8Length(std::string_view S);
// Bytes of the UTF-8 character that starts at S[I]: 1 for a byte that does
// not start a whole, well-formed character (never past the end of S).
size_t Utf8CharLength(std::string_view S, size_t I);
// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string& Out, uint32_t CodePoint);

// ---------------------------------------------------------------------------
// Files and directories
// ---------------------------------------------------------------------------

inline constexpr char PathDelim = '/';

// Path itself when an entry of that name exists or none matches; otherwise
// the path of the first entry of its directory whose name matches the last
// name ignoring case. Tables copied from DOS and Windows machines carry their
// names in any case (LUNAINI.DB, Intrari.db).
std::string ResolveFileNameCase(const std::string& Path);
// An existing non-directory; the last name matches ignoring case when it is
// not there as written.
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Name);
bool DeleteFile(const std::string& FileName);
// The directory part with its trailing delimiter ("" when there is none).
std::string ExtractFilePath(const std::string& FileName);
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);
std::string IncludeTrailingPathDelimiter(const std::string& S);
// Dir joined with Name, a name taken from a directory listing or from the
// user's files. A Name that could leave Dir ("", ".", "..", or holding a
// path delimiter) raises EInOutError "Invalid file name '%s'".
std::string ConcatPath(const std::string& Dir, const std::string& Name);
// The program's path for Index 0; "" for others (the program takes no arguments).
std::string ParamStr(int Index);

// Attributes of directory entries.
inline constexpr int faReadOnly = 0x01;   // no owner write permission
inline constexpr int faHidden = 0x02;     // the name starts with a dot ("." and ".." excepted)
inline constexpr int faSysFile = 0x04;    // neither a regular file nor a directory
inline constexpr int faVolumeID = 0x08;   // never set on Linux
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;    // a regular file
inline constexpr int faAnyFile = 0x3F;

struct TSearchRec {
  int Time = 0;            // last change as a packed DOS date and time
  int64_t Size = 0;
  int Attr = 0;
  std::string Name;
  int ExcludeAttr = 0;
  std::shared_ptr<void> FindHandle;
};

// Directory search as the class library's: Path is a directory, the path
// delimiter and a pattern (* and ? wildcards, "*.*" matches every name,
// case-insensitive). Entries whose hidden, system, volume or directory
// attribute is not in Attr are skipped; read-only and archive entries are
// always found. A directory search lists "." and ".." as directories.
// Entries come in name order. Results: 0 found, 2 nothing found, 3 no such
// directory; FindNext: 0 or 18 (no more entries).
int FindFirst(const std::string& Path, int Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// ---------------------------------------------------------------------------
// Date and time
// ---------------------------------------------------------------------------

// Days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDate(int Year, int Month, int Day);
void DecodeTime(TDateTime Time, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);
void DecodeDate(TDateTime Date, uint16_t& Year, uint16_t& Month, uint16_t& Day);
