// Integer and float conversions, Format, regional settings, time of day.
#include <clocale>
#include <cmath>

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "tests/rtl/rtl_locale.h"

namespace {

// The cases show what the integer reader takes: leading blanks, a '+' or '-' sign, leading zeros,
// and a '$' or '0x' hexadecimal prefix. Eight hex digits fill the 32-bit pattern and read as a
// signed value, so "$ffffffff" gives -1 instead of being refused as too large.
TEST(StrToInt, AcceptedTexts) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"0", 0},           {"  12", 12},        {"+7", 7},           {"-0", 0},
               {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"$FF", 255}, {"$ffffffff", -1},
               {"0x10", 16},       {"0004", 4},         {"2003", 2003}};
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

// Each text must raise EConvertError, and the message must quote the text. Refused texts include
// trailing blanks, values one past either end of int32 (2147483648 and -2147483649), a bare sign
// or prefix, inner blanks or underscores, decimals, exponents and nine hex digits.
TEST(StrToInt, RefusedTextsNameTheText) {
  for (const char* text : {"", " ", "12 ", "2147483648", "-2147483649", "12345678901", "99999999999999999999",
                           "1.5", "abc", "0x", "$", "03_0", "1e3", "+", "- 1", "$100000000"}) {
    try {
      StrToInt(text);
      // This line runs only when StrToInt returned instead of throwing, so the failure names the
      // text that got through.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "'" + std::string(text) + "' is not a valid integer value");
    }
  }
  // StrToIntDef returns the given default (-3) instead of raising for text that is not a number.
  EXPECT_EQ(StrToIntDef("x", -3), -3);
  EXPECT_EQ(StrToInt64("12345678901"), 12345678901LL);
  // INT64_MAX + 1 is refused while INT64_MIN on the next line is accepted, the same uneven bounds
  // as the 32-bit reader.
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
}

TEST(IntToStr, Forms) {
  EXPECT_EQ(IntToStr(-5), "-5");
  // INT64_MIN is the one int64 value whose magnitude has no positive int64 counterpart, which
  // makes it the edge case for the minus sign.
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  // The second argument is a minimum digit count, so 255 (FF) is zero-padded to four digits.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
}

TEST(FloatToStr, GeneralFormWithFifteenDigits) {
  // The C locale sets DecimalSeparator to '.', so the expected texts do not depend on the
  // machine's regional settings.
  ScopedLocale c("C.UTF-8");
  // The general form keeps 15 significant digits: 0.1 + 0.2 shows as 0.3 and 1/3 keeps fifteen 3s.
  // From 1E15 up, and below 0.0001, it switches to exponent form, with no '+' and no leading zeros
  // in the exponent. For example, 0.0001 stays plain but 0.00001 gives 1E-5.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "0"},
               {1.5, "1.5"},
               {-0.25, "-0.25"},
               {100, "100"},
               {0.1 + 0.2, "0.3"},
               {1.0 / 3, "0.333333333333333"},
               {2.0 / 3, "0.666666666666667"},
               {123456789012345.0, "123456789012345"},
               {1e15, "1E15"},
               {1234567890123456.0, "1.23456789012346E15"},
               {1e20, "1E20"},
               {0.0001, "0.0001"},
               {0.00001, "1E-5"},
               {1.5e-7, "1.5E-7"},
               {-693594, "-693594"},
               {INFINITY, "INF"},
               {-INFINITY, "-INF"},
               {NAN, "NAN"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST(FloatToStrF, FixedNumberAndExponentForms) {
  ScopedLocale c("C.UTF-8");
  // ffFixed with 2 decimals rounds 0.999 up to 1.00. On the next line -0.001 rounds to zero and
  // loses its minus sign.
  EXPECT_EQ(FloatToStrF(0.999, ffFixed, 15, 2), "1.00");
  EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2), "0.00");
  // ffNumber inserts ThousandSeparator every three integer digits. With 0 decimals, 1234567.5
  // rounds up to 1,234,568. On the next line, 999.996 carries into a new group.
  EXPECT_EQ(FloatToStrF(1234567.5, ffNumber, 15, 0), "1,234,568");
  EXPECT_EQ(FloatToStrF(999.996, ffNumber, 15, 2), "1,000.00");
  EXPECT_EQ(FloatToStrF(0.00195312, ffFixed, 15, 5), "0.00195");
  // 1e20 has 21 integer digits, more than the precision of 15, so ffFixed falls back to the
  // general exponent form.
  EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2), "1E20");
  // Precision 4 gives four significant digits (1.235). The digits argument 2 is the minimum
  // exponent width, so the exponent prints as +03.
  EXPECT_EQ(FloatToStrF(-1234.5, ffExponent, 4, 2), "-1.235E+03");
  // Zero still prints the full precision of three significant digits, and its exponent gets a sign
  // and one digit.
  EXPECT_EQ(FloatToStrF(0, ffExponent, 3, 0), "0.00E+0");
}

TEST(StrToFloat, ReadsWithTheDecimalSeparator) {
  ScopedLocale c("C.UTF-8");
  // ASSERT stops the test here if the separator is not '.', because every case below depends on
  // it.
  ASSERT_EQ(DecimalSeparator, '.');
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1.5", 1.5}, {"  -2.25  ", -2.25}, {"1.5e3", 1500}, {"1E-2", 0.01}, {"+.5", 0.5},
               {"5.", 5},    {".", 0},             {"007", 7},      {"1e-400", 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << c.text;
  for (const char* text : {"", "-", "1,5", "1.5.3", "1e", "1e+", "abc", "1.5x", "1 5", "1e400", "1,000.5"}) {
    try {
      StrToFloat(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(RegionalSettings, RomanianLocaleGivesCommaAndPoint) {
  // Under ro_RO the separators swap, and FloatToStr, StrToFloat and Format's %f and %n all follow
  // DecimalSeparator and ThousandSeparator.
  REQUIRE_ROMANIAN_LOCALE();
  ScopedLocale ro("ro_RO.UTF-8");
  EXPECT_EQ(DecimalSeparator, ',');
  EXPECT_EQ(ThousandSeparator, '.');
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
  EXPECT_DOUBLE_EQ(StrToFloat(" 2,5 "), 2.5);
  EXPECT_DOUBLE_EQ(StrToFloat(",5"), 0.5);
  EXPECT_DOUBLE_EQ(StrToFloat("5,"), 5);
  EXPECT_DOUBLE_EQ(StrToFloat(","), 0);
  EXPECT_DOUBLE_EQ(StrToFloat("1,5E3"), 1500);
  // Once ',' is the decimal separator, '.' is neither a decimal point nor a grouping mark, so
  // these texts are refused.
  EXPECT_THROW(StrToFloat("2.5"), EConvertError);
  EXPECT_THROW(StrToFloat("1.000,5"), EConvertError);  // no thousands separators
  EXPECT_THROW(StrToFloat("1,2,3"), EConvertError);
  // %n groups the integer part with ThousandSeparator ('.') and ends with DecimalSeparator (',')
  // and two decimals.
  EXPECT_EQ(Format("%.2f|%n", 1.5, 1234567.891), "1,50|1.234.567,89");
}

TEST(RegionalSettings, CLocaleGivesPointAndComma) {
  // The plain C locale, with no UTF-8 codeset, gives the same pair as C.UTF-8.
  ScopedLocale c("C");
  EXPECT_EQ(DecimalSeparator, '.');
  EXPECT_EQ(ThousandSeparator, ',');
}

TEST(Format, Table) {
  ScopedLocale c("C.UTF-8");
  EXPECT_EQ(Format("%d", 5), "5");
  EXPECT_EQ(Format("[%5d]", 5), "[    5]");
  EXPECT_EQ(Format("[%-5d]", 5), "[5    ]");
  // A precision on %d is a minimum digit count, zero-padded after the sign: -7 with .3 gives -007.
  EXPECT_EQ(Format("%.3d", -7), "-007");
  EXPECT_EQ(Format("%1s%2.2d%2.2d%3.3d", "A", 5, 7, 9), "A0507009");
  // A value with more digits than the precision is never cut, so 100 under %2.2d stays 100.
  EXPECT_EQ(Format("%1s%2.2d%2.2d%3.3d", "X", 59, 100, 1000), "X591001000");
  EXPECT_EQ(Format("%s and %s", "a", std::string("b")), "a and b");
  // Precision on %s truncates ("abc" to "ab"). The width of %4s counts "ă" as one character even
  // though UTF-8 encodes it in two bytes, so three spaces pad it.
  EXPECT_EQ(Format("[%.2s][%4s]", "abc", "ă"), "[ab][   ă]");
  // %x prints upper-case digits and shows a negative int as its 32-bit two's-complement pattern.
  // %u reads -1 the same way, as 4294967295.
  EXPECT_EQ(Format("%x %x", 255, -1), "FF FFFFFFFF");
  EXPECT_EQ(Format("%u", -1), "4294967295");
  // Halves round away from zero.
  EXPECT_EQ(Format("%f %.1f %.0f %.2f", 1.5, 2.25, 2.5, -0.125), "1.50 2.3 3 -0.13");
  EXPECT_EQ(Format("%n", 1234567.891), "1,234,567.89");
  // %e uses 15 significant digits and an exponent with a sign and three digits.
  EXPECT_EQ(Format("%e", 1234.5), "1.23450000000000E+003");
  // %g uses the general form but pads the exponent to three digits: 1e20 gives 1E020, and .3 cuts
  // 1234.5 to 1.23E003.
  EXPECT_EQ(Format("%g|%g|%.3g", 1e20, 0.5, 1234.5), "1E020|0.5|1.23E003");
  EXPECT_EQ(Format("100%%"), "100%");
  // An index before ':' picks the argument directly. A following plain %s takes the argument after
  // the last one used: after %0:s that is index 1, so it prints b.
  EXPECT_EQ(Format("%1:s %0:s %s", "a", "b"), "b a b");
  // '*' reads the width from the argument list, so 4 is consumed as the width before 7 is
  // formatted.
  EXPECT_EQ(Format("[%*d]", 4, 7), "[   7]");
  EXPECT_EQ(Format(SInvalidInteger, "x"), "'x' is not a valid integer value");
  EXPECT_EQ(Format(SOutOfRange, 0, 10), "Value must be between 0 and 10");
}

// Every mismatch raises EConvertError with one message that quotes the format and not the
// arguments. The mismatches are a wrong argument type (an int for %f is not widened), too few
// arguments, an unknown conversion letter, and a trailing lone '%'.
TEST(Format, MismatchesRaise) {
  struct Case {
    const char* fmt;
    std::vector<TVarRec> args;
  };
  std::vector<Case> cases;
  cases.push_back({"%d", {TVarRec("x")}});
  cases.push_back({"%s", {TVarRec(5)}});
  cases.push_back({"%f", {TVarRec(5)}});
  cases.push_back({"%d", {}});
  cases.push_back({"%d %d", {TVarRec(1)}});
  cases.push_back({"%z", {TVarRec(1)}});
  cases.push_back({"abc %", {TVarRec(1)}});
  for (const auto& c : cases) {
    try {
      FormatArgs(c.fmt, c.args);
      // This line runs only when FormatArgs accepted the case, so the failure names the format.
      ADD_FAILURE() << c.fmt;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "Format '" + std::string(c.fmt) + "' invalid or incompatible with argument");
    }
  }
}

TEST(DateTime, EncodeAndDecode) {
  uint16_t h, m, s, ms;
  // Encoding a time and decoding it returns each field unchanged, down to the millisecond.
  DecodeTime(EncodeTime(13, 45, 30, 123), h, m, s, ms);
  EXPECT_EQ((std::vector<int>{h, m, s, ms}), (std::vector<int>{13, 45, 30, 123}));
  // The fraction of a TDateTime is the part of the day, so 0.5 decodes as exactly noon.
  DecodeTime(0.5, h, m, s, ms);
  EXPECT_EQ((std::vector<int>{h, m, s, ms}), (std::vector<int>{12, 0, 0, 0}));
  // A date plus a time adds the day number to the day fraction, and DecodeTime reads only the
  // fraction.
  DecodeTime(EncodeDate(2003, 12, 1) + EncodeTime(23, 59, 59, 999), h, m, s, ms);
  EXPECT_EQ((std::vector<int>{h, m, s, ms}), (std::vector<int>{23, 59, 59, 999}));
  // Day 0 is 30 December 1899; the engine's stored day number 0 reads as -693594.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // 1 January of year 1 is day -693593, one day after the -693594 named in the comment above.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  // 2000 is a leap year, so 29 February lies between these dates and the difference is 2.
  EXPECT_EQ(EncodeDate(2000, 3, 1) - EncodeDate(2000, 2, 28), 2);
  uint16_t y, mo, d;
  DecodeDate(EncodeDate(2004, 2, 29), y, mo, d);
  EXPECT_EQ((std::vector<int>{y, mo, d}), (std::vector<int>{2004, 2, 29}));
  // 2003 has no 29 February, so encoding throws instead of rolling over into March.
  EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  TDateTime t = Time();
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 1);
  // Now minus today's Date should equal Time. The one-second tolerance covers the clock moving
  // between the three calls.
  EXPECT_NEAR(Now() - Date(), Time(), 1.0 / 86400);
}

}  // namespace

namespace {

TEST(RegionalSettings, ProcessLocaleDoesNotLeakIntoConversions) {
  REQUIRE_ROMANIAN_LOCALE();
  // A library that switches the C locale (as some do at start-up) must not
  // change the digits: only DecimalSeparator decides.
  ScopedLocale c("C.UTF-8");
  // LOCPATH tells the C library's setlocale where to find locale data, here the directory named by
  // RTL_LOCPATH.
  setenv("LOCPATH", RTL_LOCPATH, 1);
  // setlocale switches only the C library's process locale. DecimalSeparator stays the '.' that
  // ScopedLocale set, so the digits below must keep '.'.
  ASSERT_NE(setlocale(LC_ALL, "ro_RO.UTF-8"), nullptr);
  std::string f = FloatToStr(1.25), g = Format("%.2f", 2.5);
  double v = StrToFloat("0.5");
  // The process locale goes back to "C" before the expectations run, so it is restored whatever
  // they report.
  setlocale(LC_ALL, "C");
  EXPECT_EQ(f, "1.25");
  EXPECT_EQ(g, "2.50");
  EXPECT_DOUBLE_EQ(v, 0.5);
}

}  // namespace
