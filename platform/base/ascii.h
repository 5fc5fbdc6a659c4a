#pragma once
// Letter case of the letters a to z only: names of classes, properties,
// files and fields compare this way, whatever the user's locale.
#include <string>
#include <string_view>

namespace base {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

inline std::string AsciiLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

// Byte order after folding a to z to capitals: <0, 0, >0.
inline int AsciiCompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

inline bool AsciiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiCompareText(a, b) == 0;
}

// Whether s begins with prefix, ignoring the case of a to z.
inline bool AsciiStartsText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && AsciiSameText(s.substr(0, prefix.size()), prefix);
}

}  // namespace base
