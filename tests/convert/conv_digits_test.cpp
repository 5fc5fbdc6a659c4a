// The all-digits test that decides which parts of a month directory name count.
#include <string>

#include <gtest/gtest.h>

#include "convert/digits.h"

TEST(IsAllDigits, DecidesByEveryCharacter) {
  struct Case {
    std::string text;
    bool expected;
  } cases[] = {
      {"", false},
      {"0", true},
      {"2003", true},
      {"04", true},
      {std::string(300, '7'), true},  // no length limit
      {"2003a", false},
      {"a2003", false},
      {"20 03", false},
      {" 1", false},
      {"1 ", false},
      {"-1", false},
      {"+1", false},
      {"1.5", false},
      {"/", false},  // the characters just outside '0'..'9'
      {":", false},
      {"\xEF\xBC\x91", false},  // a full-width digit one is not a digit here
      {std::string("1\0" "2", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAllDigits(c.text), c.expected) << '"' << c.text << '"';
}
