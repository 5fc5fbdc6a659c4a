// Dates and times of the run-time library: days since 30 December 1899.
#include "platform/rtl/sysutils.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/base/calendar.h"

// ---------------------------------------------------------------------------
// Date and time
// ---------------------------------------------------------------------------

namespace {

constexpr int64_t kMSecsPerDay = 86400000;

using base::CivilFromDays;
using base::DaysFromCivil;

const int64_t kDelta1970 = 25569;  // days from 30 December 1899 to 1 January 1970

}  // namespace

// Rejects years outside 1 to 9999, months outside 1 to 12, and days past the month's length as
// base::DaysInMonth gives it, so nothing out of range reaches DaysFromCivil.
TDateTime EncodeDate(int Year, int Month, int Day) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > base::DaysInMonth(Year, Month))
    throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(Year, Month, Day) + kDelta1970);
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    throw EConvertError("Invalid argument to time encode");
  // The time becomes a fraction of a day in milliseconds: 12:30:00.000 gives 45000000 / 86400000 =
  // 0.5208333.
  return (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / kMSecsPerDay;
}

void DecodeTime(TDateTime Time, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  // Rounding to whole milliseconds first keeps values such as 0.75 from decoding as 17:59:59.999.
  // Taking the absolute remainder means a negative date still yields its time of day: -1.25 gives
  // total -108000000, days -1, ms 21600000, so 6:00.
  int64_t total = std::llround(Time * kMSecsPerDay);
  int64_t days = total / kMSecsPerDay;
  int64_t ms = std::llabs(total - days * kMSecsPerDay);
  Hour = static_cast<uint16_t>(ms / 3600000);
  Min = static_cast<uint16_t>(ms / 60000 % 60);
  Sec = static_cast<uint16_t>(ms / 1000 % 60);
  MSec = static_cast<uint16_t>(ms % 1000);
}

void DecodeDate(TDateTime Date, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  int64_t total = std::llround(Date * kMSecsPerDay);
  // Division truncates toward zero, so -1.25 falls on day -1 (29 December 1899) and -0.5 on day 0.
  int64_t days = total / kMSecsPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDelta1970, y, m, d);
  // Dates outside years 1 to 9999 decode to all zeros instead of raising.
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
  // A leap second (tm_sec 60) is held at 59. Integer division drops the nanoseconds below a whole
  // millisecond.
  double ms = tm.tm_hour * 3600000.0 + tm.tm_min * 60000.0 + std::min(tm.tm_sec, 59) * 1000.0 +
              static_cast<double>(ts.tv_nsec / 1000000);
  return day + ms / kMSecsPerDay;
}

TDateTime Date() { return std::floor(Now()); }

// Takes one reading of Now so the whole and fractional parts come from the same instant.
TDateTime Time() {
  TDateTime n = Now();
  return n - std::floor(n);
}
