// The calculator's number format, its expression evaluator and the small
// text routines beside them.
#include <gtest/gtest.h>

#include "kit/calc.h"
#include "kit/utils.h"
#include "platform/rtl/sysutils.h"

namespace {

// Evaluates with a given decimal separator; returns the shown value or the error text.
struct Calc {
  explicit Calc(char sep = ',') : saved(DecimalSeparator) {
    DecimalSeparator = sep;
    CalcErrorDisplay = [this](const std::string& t) { errors.push_back(t); };
  }
  ~Calc() {
    DecimalSeparator = saved;
    CalcErrorDisplay = nullptr;
    ErrorFlag = false;
  }
  std::string Run(const std::string& text) {
    ErrorFlag = false;
    errors.clear();
    double v = CalcEvaluate(text);
    if (ErrorFlag) return "error: " + (errors.empty() ? std::string("?") : errors.front());
    return FormatNumber(v);
  }
  char saved;
  std::vector<std::string> errors;
};

TEST(KitCalc, NumberFormat) {
  Calc c(',');
  struct {
    double v;
    const char* text;
  } cases[] = {{12, "12"},
               {2.5, "2,5"},
               {2.0 / 3, "0,66666667"},
               {1.0 / 512, "0,00195313"},
               {-1.0 / 512, "-0,00195313"},
               {-0.000000001, "-0"},
               {-0.0, "-0"},
               {0, "0"},
               {0.1, "0,1"},
               {0.999999999, "1"},                          // the rounding carries into the units
               {1180591620717411303424.0, "1180591620717411300000"},  // 2^70: 18 digits, then zeros
               {-4e-9, "-0"},
               {5e-9, "0,00000001"}};
  for (const auto& k : cases) EXPECT_EQ(FormatNumber(k.v), k.text) << k.v;
  Calc dot('.');
  EXPECT_EQ(FormatNumber(2.5), "2.5");
}

TEST(KitCalc, Expressions) {
  Calc c(',');
  struct {
    const char* expr;
    const char* shown;
  } cases[] = {
      {"", "0"},
      {"   ", "0"},
      {"1 + 2", "3"},
      {"2(3)", "23"},
      {"(2)(3)", "23"},
      {"2()", "20"},
      {"()", "0"},
      {"5-(1-3)", "7"},
      {"2*(0-3)", "-6"},
      {"(0-3)*2", "-6"},
      {"-(2)", "-2"},
      {"1/3*3", "0,99999999"},
      {"2/3", "0,66666667"},
      {"8/2*2", "8"},
      {"2*-3*-4", "24"},
      {"1-2*-3", "7"},
      {"5+", "5"},
      {"5-", "5"},
      {"5*", "error: ...??..."},
      {"(5*)", "error: ...??..."},
      {"*5", "error: Verifica operatorii !..."},
      {"5+*3", "error: Verifica operatorii !..."},
      {"5**3", "error: Verifica operatorii !..."},
      {"--5", "5"},
      {"-+5", "-5"},
      {"+-5", "-5"},
      {"5--3", "8"},
      {"5---3", "error: .?."},
      {"5+3--", "8"},
      {"5+-", "error: .?."},
      {"5/0", "error: Impartire la zero !..."},
      {"5/(2-2)", "error: Impartire la zero !..."},
      {"0/5", "0"},
      {"0*-5", "-0"},
      {"(1+2", "error: Nu ai inchis parantezele !..."},
      {"((1)", "error: Nu ai inchis parantezele !..."},
      {"1+2)", "error: Ai inchis prea multe paranteze !..."},
      {")(", "error: Ai inchis prea multe paranteze !..."},
      {",", "0"},
      {"5,", "5"},
      {",5", "0,5"},
      {"1,2,3", "error: .?."},
      {"1.5", "error: .?."},
      {"2x", "error: .?."},
      {"1/512", "0,00195313"},
      {"-1/512", "-0,00195313"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.Run(k.expr), k.shown) << "expression: " << k.expr;
}

TEST(KitCalc, OnlyTheFirstErrorIsShownAndASetFlagStopsEverything) {
  Calc c(',');
  EXPECT_EQ(c.Run("5/0+*"), "error: Impartire la zero !...");
  EXPECT_EQ(c.errors.size(), 1u);
  // the flag stays set: a later evaluation returns 0 and shows nothing
  c.errors.clear();
  EXPECT_EQ(CalcEvaluate("2+2"), 0);
  EXPECT_TRUE(c.errors.empty());
  ErrorFlag = false;
  EXPECT_EQ(CalcEvaluate("2+2"), 4);
}

// Beyond the range of a double nothing is a number: not a number read from
// the line, not a result. The smallest fractions read as 0.
TEST(KitCalc, BeyondTheRangeOfADouble) {
  Calc c(',');
  const std::string nines320(320, '9');
  const std::string e200 = "1" + std::string(200, '0');        // 10^200
  const std::string e_200 = "0," + std::string(199, '0') + "1";  // 10^-200
  const std::string max17 = "17" + std::string(307, '0');      // 1.7 * 10^308, just below the largest
  struct {
    std::string expr;
    std::string shown;
  } cases[] = {
      {nines320, "error: .?."},
      {"-" + std::string(400, '9'), "error: .?."},
      {"1+" + nines320, "error: .?."},
      {"(" + nines320 + ")", "error: .?."},
      {"0," + std::string(400, '0') + "1", "0"},
      {"-0," + std::string(400, '0') + "1", "-0"},
      {max17 + "/17" + std::string(307, '0'), "1"},
      {max17 + "-" + max17, "0"},
      {max17 + "+" + max17, "error: .?."},
      {"-" + max17 + "-" + max17, "error: .?."},
      {e200 + "*" + e200, "error: .?."},
      {e200 + "*" + e200 + "/" + e200, "error: .?."},
      {e200 + "/" + e_200, "error: .?."},
      {"(" + e200 + "*" + e200 + ")*0", "error: .?."},
      {e200 + "*" + e200 + "/0", "error: .?."},  // the product is reported before the division
  };
  for (const auto& k : cases) EXPECT_EQ(c.Run(k.expr), k.shown) << "expression: " << k.expr.substr(0, 40) << "...";
  EXPECT_EQ(c.errors.size(), 1u);
  // a chain is added from its end: a + (a - a) stays within the range
  const std::string max = c.Run(max17);
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(c.Run(max17 + "+" + max17 + "-" + max17), max);
  EXPECT_EQ(c.Run(max17 + "-" + max17 + "-" + max17 + "+" + max17), "0");
}

// The line is worked in one pass per stage: lines far longer than anyone types
// evaluate, with the values that their short forms give.
TEST(KitCalc, VeryLongLines) {
  Calc c(',');
  auto repeat = [](const std::string& unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
  };
  struct {
    std::string expr;
    std::string shown;
  } cases[] = {
      {repeat("1+", 100000) + "1", "100001"},
      {repeat("1-", 100000) + "1", "-99999"},
      {repeat("--1", 70000), "70000"},
      {repeat("1*", 100000) + "5", "5"},
      {repeat("2*", 100000) + "0", "error: .?."},  // 2 to the 1024th is beyond the range
      {repeat("1,5*2/3*", 30000) + "1", "1"},
      {repeat("(", 100000) + "7" + repeat(")", 100000), "7"},
      {repeat("(1+", 50000) + "1" + repeat(")", 50000), "50001"},
      {repeat("(2*3-5)+", 25000) + "0", "25000"},
      {repeat("1+", 100000) + "*", "error: ...??..."},
      {repeat("1+", 100000) + ")", "error: Ai inchis prea multe paranteze !..."},
  };
  for (const auto& k : cases) EXPECT_EQ(c.Run(k.expr), k.shown) << "expression: " << k.expr.substr(0, 40) << "...";
}

TEST(KitCalc, TextRoutines) {
  EXPECT_TRUE(IsBlank(' '));
  EXPECT_TRUE(IsBlank('\t'));
  EXPECT_TRUE(IsBlank('\0'));
  EXPECT_FALSE(IsBlank('!'));
  EXPECT_EQ(TrimBlanks(" \t ab c \t "), "ab c \t");  // only spaces go at the end
  EXPECT_EQ(TrimBlanks("  "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("x  "), "x");
  EXPECT_EQ(RemoveChar(' ', " 1 + 2 "), "1+2");
  EXPECT_EQ(RemoveChar('a', "banana"), "bnn");
}

}  // namespace
