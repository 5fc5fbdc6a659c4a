/*
 * Provides the class library's string, number, file-search and date helpers on top of POSIX and
 * the C++ library. The decimal and thousand separators are globals read from the user's numeric
 * locale by GetFormatSettings, which a static initialiser runs once at start-up and which also
 * reloads the collation locale; the number writers and TextToFloat read them on every call.
 * Floating-point output goes through Decimal: Expand takes 18 significant digits, RoundAt rounds
 * them, and the fixed, exponent and general writers lay the digits out. Locale-aware text routines
 * decode UTF-8 to wide characters, map case or collate, then encode back with invalid bytes
 * intact. FindFirst reads a whole directory into a shared state that FindNext walks.
 */
#include "platform/rtl/sysutils.h"

#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

// Constant-initialised, so they hold these defaults even before GetFormatSettings runs.
char DecimalSeparator = '.';
char ThousandSeparator = ',';

namespace {

// ---------------------------------------------------------------------------
// Locales: numeric settings, collation and case mapping
// ---------------------------------------------------------------------------

char SingleChar(const char* s, char fallback) {
  // A null or empty langinfo text gives the fallback.
  if (!s || !*s) return fallback;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80 && s[1] == 0) return static_cast<char>(c);
  // A multi-byte separator (a no-break space) stands as a plain blank.
  if (c >= 0x80) return ' ';
  // A multi-character ASCII text keeps only its first character.
  return static_cast<char>(c);
}

// Collation comes from the user's locale; case mapping from C.UTF-8, which
// maps every letter whatever the user's character set.
struct Locales {
  // Owned here; ReloadCollate frees the previous locale before replacing it.
  locale_t collate = nullptr;
  locale_t ctype = nullptr;
  Locales() {
    ReloadCollate();
    ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // Falls back to the user's character-type locale, then to C.
    if (!ctype) ctype = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (!ctype) ctype = newlocale(LC_CTYPE_MASK, "C", nullptr);
  }
  void ReloadCollate() {
    locale_t l = newlocale(LC_COLLATE_MASK, "", nullptr);
    if (!l) l = newlocale(LC_COLLATE_MASK, "C", nullptr);
    if (collate) freelocale(collate);
    collate = l;
  }
};

Locales& Loc() {
  static Locales l;
  return l;
}

struct FormatSettingsInit {
  // Runs GetFormatSettings during this file's static initialisation, before main.
  FormatSettingsInit() { GetFormatSettings(); }
} format_settings_init;

// UTF-8 to code points; a byte that is not valid UTF-8 keeps its identity
// as U+DC00 + byte, so that distinct texts never compare equal.
std::wstring Decode(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or 0xF8 and above give 0, marking it invalid.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    // Keeps only the lead byte's payload bits, e.g. 0xC3 gives 0x03.
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) ok = false;
      // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && len > 1) {
      static const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
      // surrogates.
      if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      // Only the lead byte is marked and the next byte is decoded afresh. ASCII is always valid,
      // so markers fall in U+DC80 to U+DCFF; byte 0xFF becomes U+DCFF.
      out.push_back(static_cast<wchar_t>(0xDC00 + c));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(cp));
      i += len;
    }
  }
  return out;
}

void EncodeTo(std::string& out, uint32_t cp) {
  // This range holds exactly Decode's markers for bytes 0x80 to 0xFF, restoring the original byte.
  if (cp >= 0xDC80 && cp <= 0xDCFF)  // a byte kept by Decode
    out.push_back(static_cast<char>(cp - 0xDC00));
  else
    AppendUtf8(out, cp);
}

std::string Encode(const std::wstring& w) {
  std::string out;
  out.reserve(w.size());
  for (wchar_t c : w) EncodeTo(out, static_cast<uint32_t>(c));
  return out;
}

std::wstring MapCase(std::wstring w, bool upper) {
  locale_t l = Loc().ctype;
  for (wchar_t& c : w) {
    // Kept bytes are not letters and must round-trip unchanged.
    if (c >= 0xDC80 && c <= 0xDCFF) continue;
    c = upper ? towupper_l(static_cast<wint_t>(c), l) : towlower_l(static_cast<wint_t>(c), l);
  }
  return w;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int Collate(const std::wstring& a, const std::wstring& b) {
  // wcscoll works on NUL-terminated texts: compare piecewise around NULs.
  int c = wcscoll_l(a.c_str(), b.c_str(), Loc().collate);
  // wcscoll_l may return any magnitude; Sign narrows it to -1, 0 or 1.
  if (c != 0) return Sign(c);
  // Equal for the collation but not identical: order by code point so that
  // only identical texts are equal.
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

[[noreturn]] void ConvertError(const char* fmt, const std::string& s) {
  // The first %s in fmt is replaced by the offending text.
  std::string msg = fmt;
  auto p = msg.find("%s");
  msg.replace(p, 2, s);
  throw EConvertError(msg);
}

// The class library's Val for integers: leading blanks, a sign, decimal or
// $/0x hexadecimal digits, nothing after them.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  // Largest magnitude accepted in decimal: hi, or -lo when negative, so 2147483647 or 2147483648
  // for the Integer range. For both ranges used here lo + hi is -1, so the sum does not overflow.
  const uint64_t limit = static_cast<uint64_t>(hi) + (neg ? static_cast<uint64_t>(-(lo + hi)) : 0);
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Stops before v * base + d passes 64 bits; this is what bounds long hexadecimal text.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * base + d;
    // Decimal parsing stops as soon as the magnitude passes the limit, so a long digit string
    // never wraps.
    if (base == 10 && v > limit) return false;
  }
  if (base == 16) {
    // Hexadecimal text may give the bit pattern of a negative value.
    int64_t r;
    if (hi <= INT32_MAX) {
      // For the Integer range, $FFFFFFFF is read as the pattern of -1, so StrToInt('$FFFFFFFF')
      // returns -1 and '-$FFFFFFFF' returns 1; more than 32 bits fails.
      if (v > 0xFFFFFFFFull) return false;
      r = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else {
      r = static_cast<int64_t>(v);
    }
    // Negating INT64_MIN would overflow, so '-$8000000000000000' is refused.
    if (neg && r == INT64_MIN) return false;
    out = neg ? -r : r;
    return out >= lo && out <= hi;
  }
  // 0 - v in unsigned arithmetic, converted back, gives -v; for v = 2147483648 with a minus sign
  // this is INT32_MIN.
  out = static_cast<int64_t>(neg ? 0 - v : v);
  return out >= lo && out <= hi;
}

// Decimal form used by every float writer: 1234.5 is digits "12345" with exponent 4; 0.001 is "1"
// with exponent -2.
struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits, no trailing zeros; "" for zero
  int exponent = 0;    // value = 0.digits * 10^exponent
  // Set instead of digits for NaN and infinities; negative still records an infinity's sign.
  bool nan = false, inf = false;
};

// The value's 18 significant digits (as the class library's conversions
// work from), rounded half away from zero to Keep digits.
Decimal Expand(double v) {
  Decimal d;
  if (std::isnan(v)) {
    d.nan = true;
    return d;
  }
  // Negative zero counts as positive, so it never prints as -0.
  d.negative = std::signbit(v) && v != 0;
  if (std::isinf(v)) {
    d.inf = true;
    return d;
  }
  if (v == 0) return d;
  // to_chars, unlike printf, never takes a decimal comma from the C locale.
  char buf[64];
  // 17 digits after the point give 18 significant digits, e.g. 1234.5 yields
  // 1.23450000000000000e+03; trailing zeros are stripped later by RoundAt.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
  std::string s(buf, r.ptr);
  auto e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') d.digits.push_back(s[i]);
  // The scientific exponent is for d.ddd; adding 1 moves it to the 0.ddd form, so e+03 becomes 4.
  d.exponent = std::atoi(s.c_str() + e + 1) + 1;
  return d;
}

// Cuts to keep significant digits, rounding a 5 or above upward on the magnitude, then strips
// trailing zeros. keep 0 can still round up: 0.5 becomes "1" with exponent 1; keep below 0 makes
// the value zero.
void RoundAt(Decimal& d, int keep) {
  if (d.digits.empty()) return;
  if (keep < 0) {
    d.digits.clear();
  } else if (keep < static_cast<int>(d.digits.size())) {
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
      int i = keep - 1;
      while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
      if (i >= 0) {
        ++d.digits[i];
      } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
      }
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Zero is always empty digits with exponent 0, which the writers test for.
  if (d.digits.empty()) d.exponent = 0;
}

Decimal ToDecimal(double v, int precision) {
  Decimal d = Expand(v);
  // Precision is clamped to 1..18 significant digits.
  RoundAt(d, std::clamp(precision, 1, 18));
  return d;
}

std::string SpecialText(const Decimal& d) {
  if (d.nan) return "NAN";
  return d.negative ? "-INF" : "INF";
}

std::string GroupThousands(const std::string& intpart) {
  std::string out;
  int n = static_cast<int>(intpart.size());
  for (int i = 0; i < n; ++i) {
    out.push_back(intpart[i]);
    int left = n - 1 - i;
    // A separator goes before each group of three counted from the right: 1234567 becomes
    // 1,234,567.
    if (left > 0 && left % 3 == 0) out.push_back(ThousandSeparator);
  }
  return out;
}

std::string FixedText(double v, int digits, bool thousands) {
  digits = std::clamp(digits, 0, 18);
  Decimal d = Expand(v);
  // The digit count kept is integer digits plus decimals: 1234.5678 with 2 decimals keeps 4 + 2 =
  // 6 digits, giving 1234.57. 0.004 keeps 0 digits and becomes 0.00; 0.005 rounds up to 0.01.
  RoundAt(d, d.exponent + digits);
  std::string ip, fp;
  // Integer places beyond the kept digits are zeros, e.g. 1.5e20 gives twenty-one digits.
  for (int i = 0; i < d.exponent; ++i) ip.push_back(i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0');
  if (ip.empty()) ip = "0";
  for (int i = 0; i < digits; ++i) {
    int k = d.exponent + i;
    // Places before the first digit are zeros: 0.05 (exponent -1) with 3 decimals gives 050.
    fp.push_back(k >= 0 && k < static_cast<int>(d.digits.size()) ? d.digits[k] : '0');
  }
  std::string out = thousands ? GroupThousands(ip) : ip;
  if (digits > 0) {
    out.push_back(DecimalSeparator);
    out += fp;
  }
  // A value that rounds to zero loses its sign.
  if (d.negative && !d.digits.empty()) out.insert(out.begin(), '-');
  return out;
}

std::string ExponentText(double v, int precision, int expDigits, bool plus) {
  precision = std::clamp(precision, 1, 18);
  Decimal d = ToDecimal(v, precision);
  std::string digits = d.digits.empty() ? "0" : d.digits;
  // Pads to exactly precision digits, so trailing zeros show: 1.5 with precision 4 gives 1.500.
  digits.resize(precision, '0');
  int exp10 = d.digits.empty() ? 0 : d.exponent - 1;
  std::string out(1, digits[0]);
  if (precision > 1) {
    out.push_back(DecimalSeparator);
    out += digits.substr(1);
  }
  std::string ex = std::to_string(std::abs(exp10));
  while (static_cast<int>(ex.size()) < expDigits) ex.insert(ex.begin(), '0');
  // The exponent is padded to expDigits and a plus sign is written only when plus is set: 1.5,
  // precision 4, 3 exponent digits gives 1.500E+000.
  out += std::string("E") + (exp10 < 0 ? "-" : plus ? "+" : "") + ex;
  if (d.negative) out.insert(out.begin(), '-');
  return out;
}

// ---------------------------------------------------------------------------
// Format
// ---------------------------------------------------------------------------

[[noreturn]] void FormatError(std::string_view fmt) {
  // The message quotes the whole format, not just the bad specifier.
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

std::string Pad(std::string s, int width, bool left) {
  // Width counts UTF-8 characters, not bytes, so non-ASCII text pads to the same column; text
  // wider than width is left whole.
  int len = Utf8Length(s);
  if (width > len) {
    std::string pad(width - len, ' ');
    s = left ? s + pad : pad + s;
  }
  return s;
}

}  // namespace

// Re-reads the collation and numeric settings from the environment's locale variables, so it must
// be called again after they change.
void GetFormatSettings() {
  Loc().ReloadCollate();
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr);
  if (!loc) {
    DecimalSeparator = '.';
    ThousandSeparator = ',';
    return;
  }
  DecimalSeparator = SingleChar(nl_langinfo_l(RADIXCHAR, loc), '.');
  // A multi-byte thousands separator such as a no-break space becomes a blank; an empty one falls
  // back to whichever of ',' and '.' is not the decimal separator.
  ThousandSeparator = SingleChar(nl_langinfo_l(THOUSEP, loc), DecimalSeparator == '.' ? ',' : '.');
  // Keeps the two separators distinct so formatted numbers stay unambiguous.
  if (ThousandSeparator == DecimalSeparator) ThousandSeparator = DecimalSeparator == '.' ? ',' : '.';
  freelocale(loc);
}

// Walks Fmt once, copying text and expanding each %[index:][-][width][.prec]type with the next
// argument; a missing, wrong-typed or unknown argument raises EConvertError naming the whole
// format.
std::string FormatArgs(std::string_view Fmt, const std::vector<TVarRec>& Args) {
  std::string out;
  size_t argIndex = 0;
  size_t i = 0;
  // Returns -1 when no digits are present, so callers can tell an absent width from 0.
  auto nextInt = [&](size_t& pos) {
    // A '*' takes the number from the next argument.
    if (pos < Fmt.size() && Fmt[pos] == '*') {
      ++pos;
      if (argIndex >= Args.size()) FormatError(Fmt);
      const auto* v = std::get_if<int64_t>(&Args[argIndex++].V);
      if (!v) FormatError(Fmt);
      // A '*' argument is cut to int; a negative width then pads nothing and a negative precision
      // becomes 0.
      return static_cast<int>(*v);
    }
    int n = -1;
    while (pos < Fmt.size() && Fmt[pos] >= '0' && Fmt[pos] <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (Fmt[pos] - '0');
      // Numbers above 100000 are rejected, which also keeps n from overflowing.
      if (n > 100000) FormatError(Fmt);
      ++pos;
    }
    return n;
  };
  while (i < Fmt.size()) {
    char c = Fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i < Fmt.size() && Fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // [index:]
    size_t save = i;
    int n = -1;
    if (i < Fmt.size() && Fmt[i] != '*') n = nextInt(i);
    // An index moves the argument cursor and later specifiers continue from there, so '%1:s %s'
    // uses arguments 1 and 2.
    if (i < Fmt.size() && Fmt[i] == ':' && n >= 0) {
      argIndex = static_cast<size_t>(n);
      ++i;
    } else {
      // Digits not followed by ':' were a width, so they are read again below.
      i = save;
    }
    bool left = false;
    if (i < Fmt.size() && Fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = nextInt(i);
    int prec = -1;
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      prec = nextInt(i);
      if (prec < 0) prec = 0;
    }
    if (i >= Fmt.size()) FormatError(Fmt);
    // OR with 0x20 lowers ASCII letters, so %D and %d are the same.
    char type = static_cast<char>(Fmt[i] | 0x20);
    ++i;
    if (argIndex >= Args.size()) FormatError(Fmt);
    const auto& arg = Args[argIndex++].V;
    std::string piece;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        bool neg = false;
        uint64_t mag;
        if (const auto* s = std::get_if<int64_t>(&arg)) {
          if (type == 'd') {
            neg = *s < 0;
            mag = neg ? 0 - static_cast<uint64_t>(*s) : static_cast<uint64_t>(*s);
          } else {
            // Unsigned and hexadecimal forms show the 32-bit pattern of an Integer.
            mag = (*s >= INT32_MIN && *s <= INT32_MAX) ? static_cast<uint32_t>(static_cast<int32_t>(*s))
                                                       : static_cast<uint64_t>(*s);
          }
        } else if (const auto* u = std::get_if<uint64_t>(&arg)) {
          mag = *u;
        } else {
          FormatError(Fmt);
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, type == 'x' ? "%llX" : "%llu", static_cast<unsigned long long>(mag));
        piece = buf;
        // Precision pads integers with zeros inside the sign: %.4d of -7 gives -0007.
        if (prec >= 0 && static_cast<int>(piece.size()) < prec) piece.insert(0, prec - piece.size(), '0');
        if (neg) piece.insert(piece.begin(), '-');
        break;
      }
      case 's': {
        const auto* s = std::get_if<std::string>(&arg);
        if (!s) FormatError(Fmt);
        piece = *s;
        if (prec >= 0 && Utf8Length(piece) > prec) {
          // Cut at a character boundary.
          int chars = 0;
          size_t k = 0;
          // Skipping continuation bytes keeps a multi-byte character whole: %.2s of "héllo" gives
          // "hé".
          while (k < piece.size() && chars < prec) {
            ++k;
            while (k < piece.size() && (static_cast<unsigned char>(piece[k]) & 0xC0) == 0x80) ++k;
            ++chars;
          }
          piece.resize(k);
        }
        break;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n': {
        const auto* d = std::get_if<double>(&arg);
        if (!d) FormatError(Fmt);
        // Defaults are two decimals for %f and %n and 15 significant digits for %e and %g; %e and
        // %g pad the exponent to three digits.
        if (type == 'f') piece = FloatToStrF(*d, ffFixed, 18, prec < 0 ? 2 : prec);
        else if (type == 'n') piece = FloatToStrF(*d, ffNumber, 18, prec < 0 ? 2 : prec);
        else if (type == 'e') piece = FloatToStrF(*d, ffExponent, prec < 0 ? 15 : prec, 3);
        else piece = FloatToStrF(*d, ffGeneral, prec < 0 ? 15 : prec, 3);
        break;
      }
      case 'p': {
        const auto* p = std::get_if<const void*>(&arg);
        if (!p) FormatError(Fmt);
        char buf[32];
        // Pointers print as at least eight upper-case hexadecimal digits.
        std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(*p)));
        piece = buf;
        break;
      }
      default:
        FormatError(Fmt);
    }
    out += Pad(std::move(piece), width, left);
  }
  return out;
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

std::string IntToHex(int64_t Value, int Digits) {
  char buf[32];
  // A negative value prints its 64-bit pattern: IntToHex(-1, 4) gives FFFFFFFFFFFFFFFF; Digits
  // only pads, never truncates.
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(Value));
  std::string s = buf;
  if (static_cast<int>(s.size()) < Digits) s.insert(0, Digits - s.size(), '0');
  return s;
}

bool TryStrToInt(const std::string& S, int32_t& Value) {
  int64_t v;
  // Only the Integer range is accepted, and $ or 0x text may give a negative pattern.
  if (!ParseInt(S, INT32_MIN, INT32_MAX, v)) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const std::string& S) {
  int32_t v;
  if (!TryStrToInt(S, v)) ConvertError(SInvalidInteger, S);
  return v;
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}

int64_t StrToInt64(const std::string& S) {
  int64_t v;
  if (!ParseInt(S, INT64_MIN, INT64_MAX, v)) ConvertError(SInvalidInteger, S);
  return v;
}

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
  // General and exponent forms round to Precision here; fixed and number take 18 digits only to
  // test the magnitude, since FixedText and ExponentText expand Value again themselves.
  Decimal d = ToDecimal(Value, Format == ffGeneral || Format == ffExponent ? Precision : 18);
  if (d.nan || d.inf) return SpecialText(d);
  // A value that rounds to zero is written without a sign.
  if (d.digits.empty()) d.negative = false;
  switch (Format) {
    case ffGeneral: {
      if (d.digits.empty()) return "0";
      int prec = std::clamp(Precision, 1, 18);
      std::string out;
      // Scientific form when the integer part needs more than prec digits or the value is below
      // 0.0001: with precision 15, 1e14 prints as 100000000000000 and 1e15 as 1E15; 0.0001 prints
      // as 0.0001 and 0.00001 as 1E-5.
      if (d.exponent > prec || d.exponent < -3) {
        // d.dddE[-]x
        out.push_back(d.digits[0]);
        if (d.digits.size() > 1) {
          out.push_back(DecimalSeparator);
          out += d.digits.substr(1);
        }
        // Digits is the exponent's least number of digits; no plus sign.
        int e = d.exponent - 1;
        out += "E";
        if (e < 0) out += "-";
        std::string ex = std::to_string(std::abs(e));
        while (static_cast<int>(ex.size()) < std::clamp(Digits, 0, 4)) ex.insert(ex.begin(), '0');
        out += ex;
      } else if (d.exponent <= 0) {
        out = "0";
        out.push_back(DecimalSeparator);
        // 0.05 has exponent -1, so one zero goes after the point before the digits.
        out += std::string(-d.exponent, '0') + d.digits;
      } else {
        std::string ip = d.digits.substr(0, std::min<size_t>(d.exponent, d.digits.size()));
        // Integer places past the kept digits are zeros, e.g. 1.2e5 gives 120000.
        if (static_cast<int>(ip.size()) < d.exponent) ip += std::string(d.exponent - ip.size(), '0');
        out = ip;
        if (static_cast<int>(d.digits.size()) > d.exponent) {
          out.push_back(DecimalSeparator);
          out += d.digits.substr(d.exponent);
        }
      }
      if (d.negative) out.insert(out.begin(), '-');
      return out;
    }
    case ffExponent:
      // Expands Value again with its own rounding and always writes the exponent sign.
      return ExponentText(Value, Precision, std::clamp(Digits, 0, 4), true);
    case ffFixed:
    case ffNumber: {
      int prec = std::clamp(Precision, 1, 18);
      // A value whose integer part has more digits than Precision falls back to general form with
      // no exponent padding.
      if (!d.digits.empty() && d.exponent > prec) return FloatToStrF(Value, ffGeneral, prec, 0);
      return FixedText(Value, Digits, Format == ffNumber);
    }
  }
  return {};
}

std::string FloatToStr(double Value) { return FloatToStrF(Value, ffGeneral, 15, 0); }

bool TextToFloat(const std::string& S, double& Value) {
  // Accepts blanks around the text, an optional sign, digits with DecimalSeparator and an optional
  // exponent, rebuilt as C text because from_chars ignores the locale and only takes '.'.
  size_t i = 0, n = S.size();
  while (i < n && static_cast<unsigned char>(S[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
  std::string c;  // the number in C form for from_chars
  if (i < n && (S[i] == '+' || S[i] == '-')) {
    if (S[i] == '-') c.push_back('-');
    ++i;
  }
  bool any = false;
  std::string digits;
  while (i < n && S[i] >= '0' && S[i] <= '9') digits.push_back(S[i++]);
  any = !digits.empty();
  std::string frac;
  if (i < n && S[i] == DecimalSeparator) {
    any = true;
    ++i;
    while (i < n && S[i] >= '0' && S[i] <= '9') frac.push_back(S[i++]);
  }
  // Both "5." and ".5" forms are accepted; missing integer digits are written as 0.
  if (!any) return false;
  c += digits.empty() ? "0" : digits;
  if (!frac.empty()) c += "." + frac;
  if (i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    std::string ex = "e";
    if (i < n && (S[i] == '+' || S[i] == '-')) ex.push_back(S[i++]);
    size_t start = i;
    while (i < n && S[i] >= '0' && S[i] <= '9') ex.push_back(S[i++]);
    // An exponent marker needs at least one digit: "1e" and "1e+" fail.
    if (i == start) return false;
    c += ex;
  }
  // Anything else left, such as a thousands separator or letters, makes the text invalid.
  if (i != n) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
  if (p != c.data() + c.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Too small is zero; too large does not fit. The decimal exponent of the
    // first significant digit tells which.
    std::string all = digits + frac;
    size_t nz = all.find_first_not_of('0');
    // Example: "0.000123e-400" gives all "0000123", first nonzero at 4, magnitude 1 - 4 - 400 =
    // -403, so the result is zero; "9e400" gives 1 + 400 > 0 and fails.
    long magnitude = static_cast<long>(digits.size()) - static_cast<long>(nz);
    auto epos = c.find('e');
    if (epos != std::string::npos) magnitude += std::strtol(c.c_str() + epos + 1, nullptr, 10);
    if (magnitude > 0) return false;
    // Underflow keeps the sign as a signed zero.
    v = c[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
  Value = v;
  return true;
}

double StrToFloat(const std::string& S) {
  double v;
  if (!TextToFloat(S, v)) ConvertError(SInvalidFloat, S);
  return v;
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

std::string UpperCase(const std::string& S) {
  // ASCII only; other bytes, including UTF-8 sequences, are left unchanged.
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// Round-trips through code points so non-ASCII letters change case; invalid bytes come back
// unchanged.
std::string AnsiUpperCase(const std::string& S) { return Encode(MapCase(Decode(S), true)); }
std::string AnsiLowerCase(const std::string& S) { return Encode(MapCase(Decode(S), false)); }

int CompareStr(const std::string& S1, const std::string& S2) { return Sign(S1.compare(S2)); }

// Folds ASCII case only and compares bytes, not by locale order.
int CompareText(const std::string& S1, const std::string& S2) { return CompareStr(UpperCase(S1), UpperCase(S2)); }

bool SameText(const std::string& S1, const std::string& S2) { return CompareText(S1, S2) == 0; }

int AnsiCompareStr(const std::string& S1, const std::string& S2) { return Collate(Decode(S1), Decode(S2)); }

// Both sides are upper-cased before collation, so texts differing only in letter case compare
// equal.
int AnsiCompareText(const std::string& S1, const std::string& S2) {
  return Collate(MapCase(Decode(S1), true), MapCase(Decode(S2), true));
}

std::string Trim(const std::string& S) { return TrimLeft(TrimRight(S)); }

std::string TrimLeft(const std::string& S) {
  size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= ' ') ++i;
  return S.substr(i);
}

std::string TrimRight(const std::string& S) {
  size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
  return S.substr(0, n);
}

int Utf8Length(std::string_view S) {
  int n = 0;
  for (char c : S)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Files and directories
// ---------------------------------------------------------------------------

std::string ResolveFileNameCase(const std::string& Path) {
  // An existing or empty path is returned unchanged; otherwise only the last component is matched
  // case-insensitively in its directory, and the first entry readdir returns wins.
  if (Path.empty() || access(Path.c_str(), F_OK) == 0) return Path;
  const auto slash = Path.rfind(PathDelim);
  // A name at the root such as /Foo searches "/", and one without a slash searches the current
  // directory.
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : Path.substr(0, slash));
  const std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
  if (base.empty()) return Path;
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcasecmp(e->d_name, base.c_str()) == 0) {
        found = e->d_name;
        break;
      }
    closedir(d);
  }
  if (found.empty()) return Path;
  return slash == std::string::npos ? found : Path.substr(0, slash + 1) + found;
}

void AppendUtf8(std::string& Out, uint32_t CodePoint) {
  const uint32_t cp = CodePoint;
  // Writes 1 to 4 bytes by the code point's size, e.g. U+00E9 gives C3 A9.
  if (cp < 0x80) {
    Out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    Out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool FileExists(const std::string& FileName) {
  struct stat st;
  if (FileName.empty()) return false;
  // A wrong-case name that matches an existing file counts as existing.
  const std::string name = ResolveFileNameCase(FileName);
  // Directories are not files; stat follows symbolic links.
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Name) {
  struct stat st;
  return !Name.empty() && stat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& FileName) { return unlink(FileName.c_str()) == 0; }

std::string ExtractFilePath(const std::string& FileName) {
  auto p = FileName.rfind(PathDelim);
  // Keeps the trailing delimiter: /a/b.txt gives /a/.
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  auto p = FileName.rfind(PathDelim);
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  std::string name = ExtractFileName(FileName);
  auto p = name.rfind('.');
  // The extension includes the dot and comes from the name only, so /a.b/c gives an empty
  // extension.
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string IncludeTrailingPathDelimiter(const std::string& S) {
  if (!S.empty() && S.back() == PathDelim) return S;
  return S + PathDelim;
}

std::string ConcatPath(const std::string& Dir, const std::string& Name) {
  // Refuses names that could step out of Dir or contain NUL, raising result 3.
  if (Name.empty() || Name == "." || Name == ".." || Name.find(PathDelim) != std::string::npos ||
      Name.find('\0') != std::string::npos)
    throw EInOutError("Invalid file name '" + Name + "'", 3);
  if (!Dir.empty() && Dir.back() == PathDelim) return Dir + Name;
  return Dir + PathDelim + Name;
}

std::string ParamStr(int Index) {
  // Only index 0, the executable path read from /proc/self/exe, gives text; any other index gives
  // empty text.
  if (Index != 0) return {};
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no NUL, so its returned length sets the string's size.
  return std::string(buf, static_cast<size_t>(n));
}

namespace {

// Matched entries, already sorted, with next the index of the entry to hand out; shared through
// TSearchRec's FindHandle.
struct FindState {
  std::vector<TSearchRec> entries;
  size_t next = 0;
};

bool WildMatch(std::string_view pat, std::string_view name) {
  // Case-insensitive for a to z; '*' any run, '?' any one character.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || up(pat[p]) == up(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool MatchPattern(const std::string& pattern, const std::string& name) {
  // Both '*' and '*.*' match every name, even one without a dot.
  if (pattern == "*.*" || pattern == "*") return true;
  // "name.*" also finds a name without an extension, as the class library does.
  if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      WildMatch(pattern.substr(0, pattern.size() - 2), name))
    return true;
  return WildMatch(pattern, name);
}

int DosTime(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  // Times before 1980 cannot be encoded and give 0.
  if (tm.tm_year < 80) return 0;
  // Packs local time: years since 1980 from bit 25, month from bit 21, day from bit 16, hour from
  // bit 11, minute from bit 5, seconds halved in the low 5 bits.
  return ((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) | (tm.tm_hour << 11) |
         (tm.tm_min << 5) | (tm.tm_sec / 2);
}

int Fill(TSearchRec& F) {
  auto* st = static_cast<FindState*>(F.FindHandle.get());
  // 18 is the no-more-files result; it is also returned after FindClose.
  if (!st || st->next >= st->entries.size()) return 18;
  TSearchRec& e = st->entries[st->next++];
  F.Name = e.Name;
  F.Attr = e.Attr;
  F.Size = e.Size;
  F.Time = e.Time;
  return 0;
}

}  // namespace

int FindFirst(const std::string& Path, int Attr, TSearchRec& F) {
  // Any earlier search held by F is dropped first.
  FindClose(F);
  auto slash = Path.rfind(PathDelim);
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
  std::string pattern = slash == std::string::npos ? Path : Path.substr(slash + 1);
  // Hidden, system, volume and directory entries are skipped unless Attr asks for them; other
  // attribute bits never exclude.
  F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  DIR* d = opendir(dir.c_str());
  if (!d) return 3;
  auto state = std::make_shared<FindState>();
  bool matched = false;
  while (dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    if (!MatchPattern(pattern, name)) continue;
    matched = true;
    std::string full = dir == "/" ? "/" + name : dir + PathDelim + name;
    struct stat st;
    TSearchRec r;
    r.Name = name;
    // Entries gone between readdir and stat are skipped; lstat still finds a dangling symbolic
    // link, which then counts as a system file.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) r.Attr |= faDirectory;
    else if (S_ISREG(st.st_mode)) r.Attr |= faArchive;
    else r.Attr |= faSysFile;
    if (!(st.st_mode & S_IWUSR)) r.Attr |= faReadOnly;
    // Dot names count as hidden, except . and .. themselves.
    if (name[0] == '.' && name != "." && name != "..") r.Attr |= faHidden;
    r.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    r.Time = DosTime(st.st_mtime);
    if (r.Attr & F.ExcludeAttr) continue;
    state->entries.push_back(std::move(r));
  }
  closedir(d);
  // Puts . and .. first, then the other names in byte order.
  std::sort(state->entries.begin(), state->entries.end(), [](const TSearchRec& a, const TSearchRec& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    int ra = rank(a.Name), rb = rank(b.Name);
    if (ra != rb) return ra < rb;
    return a.Name < b.Name;
  });
  // 2 when nothing matched the pattern, 18 when every match was excluded by attribute; 3 above
  // when the directory cannot be opened.
  if (state->entries.empty()) return matched ? 18 : 2;
  F.FindHandle = state;
  return Fill(F);
}

int FindNext(TSearchRec& F) { return Fill(F); }

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }

// ---------------------------------------------------------------------------
// Date and time
// ---------------------------------------------------------------------------

namespace {

constexpr int64_t kMSecsPerDay = 86400000;

// Days from 1 January 1970 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March so the leap day falls last; 1 January 1970 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // 153 days per five months from March gives each month's first day of the shifted year: March 0,
  // April 31, May 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Inverse of DaysFromCivil on the same March-based years: day 0 gives 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

const int64_t kDelta1970 = 25569;  // days from 30 December 1899 to 1 January 1970

}  // namespace

TDateTime EncodeDate(int Year, int Month, int Day) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  // Years 1 to 9999 only, with 29 February checked by the leap rule: 1900 is not leap, 2000 is.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > mdays[Month - 1] + (Month == 2 && leap ? 1 : 0))
    throw EConvertError("Invalid argument to date encode");
  // Whole days since 30 December 1899: EncodeDate(1970, 1, 1) is 25569.
  return static_cast<double>(DaysFromCivil(Year, Month, Day) + kDelta1970);
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    throw EConvertError("Invalid argument to time encode");
  // Fraction of a day: 12:00:00.000 is 0.5.
  return (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / kMSecsPerDay;
}

void DecodeTime(TDateTime Time, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  // Rounds to the nearest millisecond before splitting, so a fraction a little below a whole
  // millisecond is not cut down.
  int64_t total = std::llround(Time * kMSecsPerDay);
  int64_t days = total / kMSecsPerDay;
  // For a negative value the time comes from the magnitude of the remainder: -1.25 gives 06:00.
  int64_t ms = std::llabs(total - days * kMSecsPerDay);
  Hour = static_cast<uint16_t>(ms / 3600000);
  Min = static_cast<uint16_t>(ms / 60000 % 60);
  Sec = static_cast<uint16_t>(ms / 1000 % 60);
  MSec = static_cast<uint16_t>(ms % 1000);
}

void DecodeDate(TDateTime Date, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  int64_t total = std::llround(Date * kMSecsPerDay);
  // Division truncates toward zero, so -1.5 decodes as day -1.
  int64_t days = total / kMSecsPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDelta1970, y, m, d);
  // Outside years 1 to 9999 all three come back as 0.
  if (y < 1 || y > 9999) {
    Year = Month = Day = 0;
    return;
  }
  Year = static_cast<uint16_t>(y);
  Month = static_cast<uint16_t>(m);
  Day = static_cast<uint16_t>(d);
}

TDateTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  double day = static_cast<double>(DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + kDelta1970);
  // A leap second (tm_sec 60) is held at 59, and only whole milliseconds are kept.
  double ms = tm.tm_hour * 3600000.0 + tm.tm_min * 60000.0 + std::min(tm.tm_sec, 59) * 1000.0 +
              static_cast<double>(ts.tv_nsec / 1000000);
  return day + ms / kMSecsPerDay;
}

TDateTime Date() { return std::floor(Now()); }

TDateTime Time() {
  TDateTime n = Now();
  return n - std::floor(n);
}
