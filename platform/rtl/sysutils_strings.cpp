// Regional settings, letter case, comparison and UTF-8 text of the run-time
// library.
#include "platform/rtl/sysutils.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cwchar>

#include "platform/base/ascii.h"

// These hold the characters used by the number formatting and parsing routines. GetFormatSettings
// overwrites them from the user's locale.
char DecimalSeparator = '.';
char ThousandSeparator = ',';

namespace {

// ---------------------------------------------------------------------------
// Locales: numeric settings, collation and case mapping
// ---------------------------------------------------------------------------

char SingleChar(const char* s, char fallback) {
  // A missing or empty locale string gives the fallback.
  if (!s || !*s) return fallback;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80 && s[1] == 0) return static_cast<char>(c);
  // A multi-byte separator (a no-break space) stands as a plain blank.
  if (c >= 0x80) return ' ';
  return static_cast<char>(c);
}

// Collation comes from the user's locale; case mapping from C.UTF-8, which
// maps every letter whatever the user's character set.
struct Locales {
  // Both handles live for the process. ReloadCollate replaces collate and frees the previous one.
  locale_t collate = nullptr;
  locale_t ctype = nullptr;
  Locales() {
    ReloadCollate();
    ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // When C.UTF-8 is missing, the user's own character-type locale is used, and then plain C as
    // the last resort.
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

// Function-local static, so the locales are created on first use, whichever caller comes first.
Locales& Loc() {
  static Locales l;
  return l;
}

// A namespace-scope object whose constructor loads the separators and collation during static
// initialisation.
struct FormatSettingsInit {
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
    // The lead byte gives the sequence length. A zero length means a stray continuation byte or an
    // invalid lead byte.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && len > 1) {
      static const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong encodings, values above U+10FFFF and encoded surrogates. For example, C0
      // 80 decodes to 0, which is below the two-byte minimum 0x80.
      if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      // Only bytes of 0x80 and above can fail, so kept bytes land in U+DC80..U+DCFF. A lone 0xC3
      // becomes U+DCC3.
      out.push_back(static_cast<wchar_t>(0xDC00 + c));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(cp));
      i += len;
    }
  }
  return out;
}

// Reverses Decode's byte mapping, so decoding and then encoding gives back the original bytes,
// invalid ones included.
void EncodeTo(std::string& out, uint32_t cp) {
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
    // Kept bytes are passed through unchanged so they still encode back to the same byte.
    if (c >= 0xDC80 && c <= 0xDCFF) continue;
    c = upper ? towupper_l(static_cast<wint_t>(c), l) : towlower_l(static_cast<wint_t>(c), l);
  }
  return w;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int Collate(const std::wstring& a, const std::wstring& b) {
  // wcscoll works on NUL-terminated texts: compare piecewise around NULs.
  int c = wcscoll_l(a.c_str(), b.c_str(), Loc().collate);
  // wcscoll may return any magnitude; callers get only -1, 0 or 1.
  if (c != 0) return Sign(c);
  // Equal for the collation but not identical: order by code point so that
  // only identical texts are equal.
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

// Reloads collation and then the numeric separators from the user's environment. It can be called
// again after the environment's locale changes.
void GetFormatSettings() {
  Loc().ReloadCollate();
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr);
  if (!loc) {
    DecimalSeparator = '.';
    ThousandSeparator = ',';
    return;
  }
  DecimalSeparator = SingleChar(nl_langinfo_l(RADIXCHAR, loc), '.');
  // When the locale gives no thousands separator, the fallback is whichever of ',' and '.' the
  // decimal separator is not.
  ThousandSeparator = SingleChar(nl_langinfo_l(THOUSEP, loc), DecimalSeparator == '.' ? ',' : '.');
  // Keeps the two separators distinct so number text stays unambiguous. A locale giving ',' for
  // both ends with '.' as thousands separator.
  if (ThousandSeparator == DecimalSeparator) ThousandSeparator = DecimalSeparator == '.' ? ',' : '.';
  freelocale(loc);
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

std::string UpperCase(const std::string& S) { return base::AsciiUpperCase(S); }

// Only ASCII letters change here. AnsiLowerCase and AnsiUpperCase map every letter.
std::string LowerCase(const std::string& S) { return base::AsciiLowerCase(S); }

std::string AnsiUpperCase(const std::string& S) { return Encode(MapCase(Decode(S), true)); }
std::string AnsiLowerCase(const std::string& S) { return Encode(MapCase(Decode(S), false)); }

// Compares bytes, and returns only -1, 0 or 1.
int CompareStr(const std::string& S1, const std::string& S2) { return Sign(S1.compare(S2)); }

int CompareText(const std::string& S1, const std::string& S2) { return base::AsciiCompareText(S1, S2); }

bool SameText(const std::string& S1, const std::string& S2) { return base::AsciiSameText(S1, S2); }

int AnsiCompareStr(const std::string& S1, const std::string& S2) { return Collate(Decode(S1), Decode(S2)); }

// Both texts are upper-cased before collating, so case differences alone do not decide the order.
// Texts that differ only by case still collate, and then tie-break, on their upper-cased forms.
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

size_t Utf8CharLength(std::string_view S, size_t I) {
  const unsigned char c = static_cast<unsigned char>(S[I]);
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (I + n > S.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(S[I + k]) & 0xC0) != 0x80) return 1;
  return n;
}

void AppendUtf8(std::string& Out, uint32_t CodePoint) {
  const uint32_t cp = CodePoint;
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
