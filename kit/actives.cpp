#include "kit/actives.h"

const int32_t MarkupPalette[37] = {
    0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00808080,
    0x00C0C0C0, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
    static_cast<int32_t>(0x80000000), static_cast<int32_t>(0x80000001), static_cast<int32_t>(0x80000002),
    static_cast<int32_t>(0x80000003), static_cast<int32_t>(0x80000004), static_cast<int32_t>(0x80000005),
    static_cast<int32_t>(0x80000006), static_cast<int32_t>(0x80000007), static_cast<int32_t>(0x80000008),
    static_cast<int32_t>(0x80000009), static_cast<int32_t>(0x8000000A), static_cast<int32_t>(0x8000000B),
    static_cast<int32_t>(0x8000000C), static_cast<int32_t>(0x8000000D), static_cast<int32_t>(0x8000000E),
    static_cast<int32_t>(0x8000000F), static_cast<int32_t>(0x80000010), static_cast<int32_t>(0x80000011),
    static_cast<int32_t>(0x80000012), static_cast<int32_t>(0x80000013), static_cast<int32_t>(0x80000014),
};

namespace {

bool IsMarker(char c) { return c == '$' || c == '%' || c == '&' || c == '@'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<TMarkupLine> ReadMarkup(std::string_view s) {
  std::vector<TMarkupLine> lines;
  TMarkupFont font;
  bool shadow = false;
  lines.push_back({TMarkupRun{{}, font, shadow}});

  // A marker has changed the current font or shadow: an empty run takes the
  // change in place, a run with text is closed and a new one begins.
  auto changed = [&] {
    TMarkupRun& run = lines.back().back();
    if (run.Text.empty()) {
      run.Font = font;
      run.Shadow = shadow;
    } else {
      lines.back().push_back(TMarkupRun{{}, font, shadow});
    }
  };

  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\r') {
      lines.push_back({TMarkupRun{{}, font, shadow}});
      ++i;
    } else if (c == '\\') {
      if (i + 1 < s.size() && IsMarker(s[i + 1])) {
        lines.back().back().Text += s[i + 1];
        i += 2;
      } else {
        lines.back().back().Text += '\\';
        ++i;
      }
    } else if (c == '%') {
      shadow = !shadow;
      changed();
      ++i;
    } else if (c == '$' || c == '&' || c == '@') {
      ++i;
      size_t start = i;
      int64_t value = 0;
      bool tooBig = false;
      for (; i < s.size() && IsDigit(s[i]); ++i) {
        if (!tooBig) {
          value = value * 10 + (s[i] - '0');
          if (value > 2147483647) tooBig = true;
        }
      }
      if (i == start || tooBig) continue;  // dropped with its digits
      int n = static_cast<int>(value & 0xFFFF);
      if (c == '$') {
        if (n <= 3) font.StyleCode = n;
      } else if (c == '&') {
        font.Size = n;
      } else if (n <= 36) {
        font.Color = MarkupPalette[n];
      }
      changed();
    } else {
      lines.back().back().Text += c;
      ++i;
    }
  }
  return lines;
}
