// The label markup reader: runs, lines, markers, escapes and bad numbers.
#include <gtest/gtest.h>

#include "kit/actives.h"

namespace {

constexpr int32_t clRedValue = 0x000000FF, clBlueValue = 0x00FF0000, clWhiteValue = 0x00FFFFFF;

std::string Texts(const std::vector<TMarkupLine>& lines) {
  // "a|b/c": runs separated by '|', lines by '/'
  std::string out;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) out += '/';
    for (size_t r = 0; r < lines[l].size(); ++r) {
      if (r) out += '|';
      out += lines[l][r].Text;
    }
  }
  return out;
}

TEST(KitMarkup, RunStructureOfCaptions) {
  struct Case {
    const char* caption;
    const char* runs;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"A@9B", "A|B"},
      {"@9@12B", "B"},          // markers before any text act on one run
      {"%A%B", "A|B"},
      {"%12", "12"},             // the shadow marker takes no number
      {"$xA", "xA"},             // a marker without digits is dropped, the letter kept
      {"&yA", "yA"},
      {"@zA", "zA"},
      {"A$7B", "A|B"},           // an unknown style still starts a run
      {"A$2", "A|"},             // trailing marker: an empty last run
      {"ab\rcd", "ab/cd"},
      {"ab\r", "ab/"},
      {"ab\r\ncd", "ab/\ncd"},  // only CR breaks; LF is text of the next line
      {"\\$5", "$5"},
      {"\\x", "\\x"},
      {"\\\\$5", "\\$5"},       // the second backslash escapes the dollar
      {"end\\", "end\\"},
      {"\\%\\&\\@", "%&@"},
      {"A&99999999999B", "AB"},  // above 2147483647: dropped with its digits
      {"A&2147483648B", "AB"},
      {"%@15 &12 Tabela", " | Tabela"},
      {"tab\there", "tab\there"},
      {"\xC8\x98" "coala@9x", "\xC8\x98" "coala|x"},  // UTF-8 text passes whole
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(ReadMarkup(c.caption)), c.runs) << "caption: " << c.caption;
}

TEST(KitMarkup, MarkersSetTheRunAttributes) {
  auto lines = ReadMarkup("A@9B");
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_FALSE(lines[0][0].Font.Color.has_value());
  EXPECT_EQ(lines[0][1].Font.Color, clRedValue);

  lines = ReadMarkup("@9@12B");
  EXPECT_EQ(lines[0][0].Font.Color, clBlueValue);

  lines = ReadMarkup("%A%B");
  EXPECT_TRUE(lines[0][0].Shadow);
  EXPECT_FALSE(lines[0][1].Shadow);

  // style numbers: 1 italic, 2 bold, 3 both, 4 and above leave the style alone
  EXPECT_EQ(ReadMarkup("$1x")[0][0].Font.StyleCode, 1);
  EXPECT_EQ(ReadMarkup("$2x")[0][0].Font.StyleCode, 2);
  EXPECT_EQ(ReadMarkup("$3x")[0][0].Font.StyleCode, 3);
  EXPECT_EQ(ReadMarkup("$0x")[0][0].Font.StyleCode, 0);
  EXPECT_FALSE(ReadMarkup("$7x")[0][0].Font.StyleCode.has_value());
  lines = ReadMarkup("$2a$7b");
  EXPECT_EQ(lines[0][1].Font.StyleCode, 2);

  // sizes count modulo 65536; leading zeros are fine
  EXPECT_EQ(ReadMarkup("&65548x")[0][0].Font.Size, 12);
  EXPECT_EQ(ReadMarkup("&0012x")[0][0].Font.Size, 12);
  EXPECT_EQ(ReadMarkup("&0x")[0][0].Font.Size, 0);
  EXPECT_EQ(ReadMarkup("&000000000000012x")[0][0].Font.Size, 12);

  // a colour number beyond the palette changes nothing
  lines = ReadMarkup("@9a@37b");
  EXPECT_EQ(lines[0].back().Font.Color, clRedValue);
  EXPECT_EQ(ReadMarkup("@36x")[0][0].Font.Color, static_cast<int32_t>(0x80000014));
  EXPECT_EQ(ReadMarkup("@15x")[0][0].Font.Color, clWhiteValue);
  EXPECT_EQ(ReadMarkup("@65545x")[0][0].Font.Color, clRedValue);  // 65536 + 9
}

TEST(KitMarkup, AttributesCarryAcrossLines) {
  auto lines = ReadMarkup("Text&24\rx");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][1].Text, "");
  EXPECT_EQ(lines[0][1].Font.Size, 24);
  EXPECT_EQ(lines[1][0].Text, "x");
  EXPECT_EQ(lines[1][0].Font.Size, 24);

  lines = ReadMarkup("%@15 &12 Tabela");
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_TRUE(lines[0][0].Shadow);
  EXPECT_EQ(lines[0][0].Font.Color, clWhiteValue);
  EXPECT_FALSE(lines[0][0].Font.Size.has_value());
  EXPECT_EQ(lines[0][1].Font.Size, 12);
  EXPECT_TRUE(lines[0][1].Shadow);

  lines = ReadMarkup("%a\rb");
  EXPECT_TRUE(lines[1][0].Shadow);
}

}  // namespace
