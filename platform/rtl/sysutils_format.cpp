// Format and the conversions between numbers and text of the run-time library.
#include "platform/rtl/sysutils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

[[noreturn]] void ConvertError(const char* fmt, const std::string& s) {
  // The message template must contain "%s"; its first occurrence is replaced by the offending text
  // before the exception is thrown.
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
  // A negative decimal may reach one past hi. For lo = INT32_MIN and hi = INT32_MAX, lo + hi is
  // -1, so limit is 2147483648 and "-2147483648" is accepted. For a positive number, limit is just
  // hi.
  const uint64_t limit = static_cast<uint64_t>(hi) + (neg ? static_cast<uint64_t>(-(lo + hi)) : 0);
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Stops the uint64 accumulator from wrapping before the range check can see the value. This
    // matters most for hex, which has no per-digit limit.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * base + d;
    // Only decimal text is range-checked while digits accumulate; hexadecimal is checked after its
    // bit pattern has been reinterpreted below.
    if (base == 10 && v > limit) return false;
  }
  if (base == 16) {
    // Hexadecimal text may give the bit pattern of a negative value.
    int64_t r;
    if (hi <= INT32_MAX) {
      if (v > 0xFFFFFFFFull) return false;
      // For the 32-bit range, "$FFFFFFFF" becomes -1 rather than being rejected as 4294967295 >
      // INT32_MAX.
      r = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else {
      r = static_cast<int64_t>(v);
    }
    // Negating INT64_MIN would overflow, so "-$8000000000000000" is refused here.
    if (neg && r == INT64_MIN) return false;
    out = neg ? -r : r;
    return out >= lo && out <= hi;
  }
  // The unsigned negation wraps to the two's-complement pattern, which is how "-2147483648" yields
  // INT32_MIN without overflowing a signed value.
  out = static_cast<int64_t>(neg ? 0 - v : v);
  return out >= lo && out <= hi;
}

// A decimal digit string with a sign and a power of ten, plus flags for NaN and infinity. When
// either flag is set, digits and exponent are not filled in.
struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits, no trailing zeros; "" for zero
  int exponent = 0;    // value = 0.digits * 10^exponent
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
  // Negative zero is stored as positive, so zero never gets a sign.
  d.negative = std::signbit(v) && v != 0;
  if (std::isinf(v)) {
    d.inf = true;
    return d;
  }
  if (v == 0) return d;
  // to_chars, unlike printf, never takes a decimal comma from the C locale.
  char buf[64];
  // Seventeen places after the point give 18 significant digits. For example, 123.0 gives
  // "1.23000000000000000e+02".
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
  std::string s(buf, r.ptr);
  auto e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') d.digits.push_back(s[i]);
  // For 123.0 the scientific exponent is 2, so exponent becomes 3, meaning 0.123 × 10^3. The
  // trailing zeros stay until RoundAt strips them.
  d.exponent = std::atoi(s.c_str() + e + 1) + 1;
  return d;
}

// keep counts digits from the first significant one. If keep is below zero, the value becomes
// zero. If keep is zero, the value rounds to 0 or to one unit at the next higher power. For
// example, 0.5 kept at 0 becomes digits "1" with exponent 1.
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
  if (d.digits.empty()) d.exponent = 0;
}

Decimal ToDecimal(double v, int precision) {
  Decimal d = Expand(v);
  // At least one digit is kept, so a nonzero value never rounds to zero here.
  RoundAt(d, std::clamp(precision, 1, 18));
  return d;
}

std::string SpecialText(const Decimal& d) {
  if (d.nan) return "NAN";
  return d.negative ? "-INF" : "INF";
}

// A separator follows each digit that has a nonzero multiple of three digits after it, so
// "1234567" becomes "1,234,567".
std::string GroupThousands(const std::string& intpart) {
  std::string out;
  int n = static_cast<int>(intpart.size());
  for (int i = 0; i < n; ++i) {
    out.push_back(intpart[i]);
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out.push_back(ThousandSeparator);
  }
  return out;
}

// Rounds at the digits-th place after the point, which is keep = exponent + digits. For 0.04 with
// digits 1, exponent is -1 and keep is 0. The value rounds to zero and prints "0.0" with no minus
// sign.
std::string FixedText(double v, int digits, bool thousands) {
  digits = std::clamp(digits, 0, 18);
  Decimal d = Expand(v);
  RoundAt(d, d.exponent + digits);
  std::string ip, fp;
  // Integer digits beyond the significant ones are zeros. For example, 1.2e5 has digits "12",
  // exponent 6 and prints 120000.
  for (int i = 0; i < d.exponent; ++i) ip.push_back(i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0');
  if (ip.empty()) ip = "0";
  for (int i = 0; i < digits; ++i) {
    int k = d.exponent + i;
    // A negative k is a leading zero after the point. For 0.05 with digits 2, exponent -1 gives k
    // = -1 and then 0, producing "05".
    fp.push_back(k >= 0 && k < static_cast<int>(d.digits.size()) ? d.digits[k] : '0');
  }
  std::string out = thousands ? GroupThousands(ip) : ip;
  if (digits > 0) {
    out.push_back(DecimalSeparator);
    out += fp;
  }
  if (d.negative && !d.digits.empty()) out.insert(out.begin(), '-');
  return out;
}

// Prints exactly precision significant digits, with zeros added as needed. For 1234.5 with
// precision 3, expDigits 3 and plus set, this prints "1.23E+003".
std::string ExponentText(double v, int precision, int expDigits, bool plus) {
  precision = std::clamp(precision, 1, 18);
  Decimal d = ToDecimal(v, precision);
  std::string digits = d.digits.empty() ? "0" : d.digits;
  digits.resize(precision, '0');
  // Zero prints with exponent 0. Otherwise, the 0.digits form is shifted by one to put one digit
  // before the point.
  int exp10 = d.digits.empty() ? 0 : d.exponent - 1;
  std::string out(1, digits[0]);
  if (precision > 1) {
    out.push_back(DecimalSeparator);
    out += digits.substr(1);
  }
  std::string ex = std::to_string(std::abs(exp10));
  while (static_cast<int>(ex.size()) < expDigits) ex.insert(ex.begin(), '0');
  out += std::string("E") + (exp10 < 0 ? "-" : plus ? "+" : "") + ex;
  if (d.negative) out.insert(out.begin(), '-');
  return out;
}

// ---------------------------------------------------------------------------
// Format
// ---------------------------------------------------------------------------

[[noreturn]] void FormatError(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Width counts UTF-8 characters, not bytes. A width of -1 (no width given) or a width no wider
// than the text leaves the text as is.
std::string Pad(std::string s, int width, bool left) {
  int len = Utf8Length(s);
  if (width > len) {
    std::string pad(width - len, ' ');
    s = left ? s + pad : pad + s;
  }
  return s;
}

}  // namespace

std::string FormatArgs(std::string_view Fmt, const std::vector<TVarRec>& Args) {
  std::string out;
  size_t argIndex = 0;
  size_t i = 0;
  // Reads a count at pos, either from '*' (which consumes the next argument, which must be an
  // integer) or from literal digits. Returns -1 when there are no digits, and the caller treats
  // that as "not given". Counts above 100000 are rejected.
  auto nextInt = [&](size_t& pos) {
    // A '*' takes the number from the next argument.
    if (pos < Fmt.size() && Fmt[pos] == '*') {
      ++pos;
      if (argIndex >= Args.size()) FormatError(Fmt);
      const auto* v = std::get_if<int64_t>(&Args[argIndex++].V);
      if (!v) FormatError(Fmt);
      return static_cast<int>(*v);
    }
    int n = -1;
    while (pos < Fmt.size() && Fmt[pos] >= '0' && Fmt[pos] <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (Fmt[pos] - '0');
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
    // "%%" emits a single percent sign and consumes no argument.
    if (i < Fmt.size() && Fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // [index:]
    size_t save = i;
    int n = -1;
    // A number followed by ':' selects the argument index, and later specifiers continue from the
    // one after it. Without ':', the position rewinds so the same digits are read again as the
    // width.
    if (i < Fmt.size() && Fmt[i] != '*') n = nextInt(i);
    if (i < Fmt.size() && Fmt[i] == ':' && n >= 0) {
      argIndex = static_cast<size_t>(n);
      ++i;
    } else {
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
      // A '.' with no digits means precision 0, so "%.s" prints nothing of its string.
      if (prec < 0) prec = 0;
    }
    if (i >= Fmt.size()) FormatError(Fmt);
    // Setting bit 0x20 makes the letter case-insensitive, so "%D" and "%d" are handled alike.
    char type = static_cast<char>(Fmt[i] | 0x20);
    ++i;
    // Each specifier consumes one argument. Running past the end, or meeting an argument of the
    // wrong alternative, raises the format error.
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
        // Hexadecimal digits are upper case. A value outside the Int32 range is shown with all 64
        // bits.
        std::snprintf(buf, sizeof buf, type == 'x' ? "%llX" : "%llu", static_cast<unsigned long long>(mag));
        piece = buf;
        // Precision is a minimum digit count, with zeros added before the sign is added back. For
        // example, "%.5d" of -42 gives "-00042".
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
          // Keeps prec characters by stepping over UTF-8 continuation bytes, so a multi-byte
          // character is never split.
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
        // Fixed and number formats default to two decimals and work from 18 significant digits.
        // Exponent and general formats default to 15 significant digits, with at least three
        // exponent digits for the exponent form.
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
        // Prints at least eight upper-case hex digits, with a wider pattern shown in full.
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

// A negative value prints as its 64-bit two's-complement pattern, so -1 gives sixteen F's. Digits
// is a minimum width.
std::string IntToHex(int64_t Value, int Digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(Value));
  std::string s = buf;
  if (static_cast<int>(s.size()) < Digits) s.insert(0, Digits - s.size(), '0');
  return s;
}

// Value is written only when the text parses and fits in Int32.
bool TryStrToInt(const std::string& S, int32_t& Value) {
  int64_t v;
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
  // General and exponent formats round to the caller's precision, while fixed and number formats
  // take all 18 digits and round at the decimal place later.
  Decimal d = ToDecimal(Value, Format == ffGeneral || Format == ffExponent ? Precision : 18);
  if (d.nan || d.inf) return SpecialText(d);
  // A zero result drops its sign so no "-0" is printed.
  if (d.digits.empty()) d.negative = false;
  switch (Format) {
    case ffGeneral: {
      if (d.digits.empty()) return "0";
      int prec = std::clamp(Precision, 1, 18);
      std::string out;
      // Scientific notation is used when the integer part has more digits than the precision, or
      // when the first significant digit lies more than four places after the point. With
      // precision 15, 1e20 (exponent 21) gives "1E20", 0.0001 (exponent -3) stays "0.0001", and
      // 0.00001 (exponent -4) gives "1E-5".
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
        // Zeros fill the gap after the point. With exponent -2 and digits "5", this gives "0.005".
        out += std::string(-d.exponent, '0') + d.digits;
      } else {
        std::string ip = d.digits.substr(0, std::min<size_t>(d.exponent, d.digits.size()));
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
      return ExponentText(Value, Precision, std::clamp(Digits, 0, 4), true);
    case ffFixed:
    case ffNumber: {
      int prec = std::clamp(Precision, 1, 18);
      // Fixed and number formats fall back to general form when the integer part has more digits
      // than the precision.
      if (!d.digits.empty() && d.exponent > prec) return FloatToStrF(Value, ffGeneral, prec, 0);
      return FixedText(Value, Digits, Format == ffNumber);
    }
  }
  return {};
}

// Uses 15 significant digits and no minimum exponent width.
std::string FloatToStr(double Value) { return FloatToStrF(Value, ffGeneral, 15, 0); }

// Accepts only the regional DecimalSeparator and no thousands separators. Surrounding bytes at or
// below a blank are ignored, and anything else left over is a failure that leaves Value unchanged.
bool TextToFloat(const std::string& S, double& Value) {
  size_t i = 0, n = S.size();
  while (i < n && static_cast<unsigned char>(S[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
  std::string c;  // the number in C form for from_chars
  if (i < n && (S[i] == '+' || S[i] == '-')) {
    // A plus sign is dropped because std::from_chars does not accept one.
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
  // At least one digit or a separator must appear before any exponent. A bare "e5" is rejected.
  if (!any) return false;
  c += digits.empty() ? "0" : digits;
  if (!frac.empty()) c += "." + frac;
  if (i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    std::string ex = "e";
    if (i < n && (S[i] == '+' || S[i] == '-')) ex.push_back(S[i++]);
    size_t start = i;
    while (i < n && S[i] >= '0' && S[i] <= '9') ex.push_back(S[i++]);
    // An 'e' must be followed by digits, so "1e" and "1e+" are rejected.
    if (i == start) return false;
    c += ex;
  }
  if (i != n) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
  if (p != c.data() + c.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Too small is zero; too large does not fit. The decimal exponent of the
    // first significant digit tells which.
    std::string all = digits + frac;
    size_t nz = all.find_first_not_of('0');
    // magnitude is the power of ten just above the first significant digit. For "0.00012e-400",
    // digits "0" and frac "00012" give 1 - 4 = -3, and adding -400 gives -403, which underflows to
    // zero. For "1e400", the result is 401, which fails.
    long magnitude = static_cast<long>(digits.size()) - static_cast<long>(nz);
    auto epos = c.find('e');
    if (epos != std::string::npos) magnitude += std::strtol(c.c_str() + epos + 1, nullptr, 10);
    if (magnitude > 0) return false;
    // An underflow keeps the sign of the text as a signed zero.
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
