// The field objects of the data-access layer: reading and writing a field's
// bytes in the current record as text, numbers, dates and Booleans; the
// field and index definitions.
#include "platform/db/db.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/base/calendar.h"
#include "platform/db/paradox/pxfield.h"

namespace {

using paradox::FieldType;

constexpr double kMSecsPerDay = 86400000.0;
// Engine day numbers equal TDateTime whole days plus this delta.
constexpr int32_t kDateDelta = paradox::kDateTimeDelta;

[[noreturn]] void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

// The empty text assigned to a field makes its value blank; whether it did.
bool ClearIfEmpty(TField& field, const std::string& value) {
  if (!value.empty()) return false;
  field.Clear();
  return true;
}

// The message quotes the value exactly as the caller gave it.
[[noreturn]] void InvalidFloat(const TField& field, const std::string& valueText) {
  DatabaseError(Format(SInvalidFloatValue, valueText, field.DisplayName()));
}

// Shortest text that reads back to the same double, for messages.
std::string NumberText(double v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

using base::TwoDigits;

// Formats the day as YYYY-MM-DD. A day number that cannot be turned into a calendar date is shown
// instead as its TDateTime day count.
std::string DayText(int32_t day) {
  int y, m, d;
  if (!paradox::DayToCivil(day, &y, &m, &d)) return std::to_string(day - kDateDelta);
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
  return b;
}

// Hours do not wrap at 24, and milliseconds appear only when nonzero: 3723004 gives "01:02:03.004"
// and 3723000 gives "01:02:03".
std::string TimeText(int64_t ms) {
  std::string s = TwoDigits(static_cast<int>(ms / 3600000)) + ":" + TwoDigits(static_cast<int>(ms / 60000 % 60)) +
                  ":" + TwoDigits(static_cast<int>(ms / 1000 % 60));
  if (ms % 1000) {
    char b[8];
    std::snprintf(b, sizeof b, ".%03d", static_cast<int>(ms % 1000));
    s += b;
  }
  return s;
}

// The class library's Round: to nearest, halves to even. False when the
// result does not fit 32 bits.
bool RoundToInt(double v, int32_t* out) {
  if (!std::isfinite(v)) return false;
  // Under the default rounding mode nearbyint sends halves to even: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(v);
  if (r < -2147483648.0 || r > 2147483647.0) return false;
  *out = static_cast<int32_t>(r);
  return true;
}

// Text in the user's notation (DecimalSeparator) to the engine's ('.').
std::string ToDotDecimal(std::string s) {
  if (DecimalSeparator != '.')
    for (char& c : s)
      if (c == DecimalSeparator) c = '.';
  return s;
}

std::string FromDotDecimal(std::string s) {
  if (DecimalSeparator != '.')
    for (char& c : s)
      if (c == '.') c = DecimalSeparator;
  return s;
}

// TEXT, a decimal written out with '.' ("-12.345"), rounded to DECIMALS
// places, halves away from zero; nullopt when TEXT is not such a decimal.
std::optional<std::string> RoundedDecimal(std::string_view text, int decimals) {
  size_t i = 0;
  std::string sign;
  // A '+' sign is dropped and a '-' sign is kept; the rounding below works on the magnitude, which
  // is why halves go away from zero.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? "-" : "";
  std::string whole, fraction;
  bool dot = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !dot)
      dot = true;
    else if (c >= '0' && c <= '9')
      (dot ? fraction : whole) += c;
    else
      return std::nullopt;
  }
  // Text holding only a sign or a lone point is rejected.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // Text that already has no more than DECIMALS places is returned as given, sign and all.
  if (static_cast<int>(fraction.size()) <= decimals) return std::string(text);
  // Only the first digit that is dropped decides. For "-12.345" with 2 places that digit is '5',
  // so "01234" becomes "01235", and the result is "-012.35".
  const bool up = fraction[decimals] >= '5';
  // The leading "0" leaves room for a carry: "9.99" with 1 place gives digits "099", then "100",
  // and the result is "10.0".
  std::string digits = "0" + whole + fraction.substr(0, decimals);
  for (size_t k = digits.size(); up && k-- > 0;) {
    if (digits[k] == '9') {
      digits[k] = '0';
    } else {
      ++digits[k];
      break;
    }
  }
  const size_t point = digits.size() - decimals;
  return sign + digits.substr(0, point) + (decimals > 0 ? "." + digits.substr(point) : "");
}

// "YYYY-MM-DD", "YYYY-MM-DD H[H]:MM[:SS[.mmm]]" or "H[H]:MM[:SS[.mmm]]" (when
// DATE is null). False when the text is none of these.
bool ParseDateTimeText(const std::string& text, int32_t* day, int64_t* ms) {
  const char* p = text.c_str();
  // DIGITS digits, or from FEWEST up to DIGITS of them.
  auto number = [&](int digits, int* out, int fewest = -1) {
    // Reads digits and moves p forward past them. Without FEWEST it needs exactly DIGITS digits;
    // number(2, &h, 1) accepts "1" or "13".
    int v = 0, i = 0;
    for (; i < digits && *p >= '0' && *p <= '9'; ++i) v = v * 10 + (*p++ - '0');
    *out = v;
    return i >= (fewest < 0 ? digits : fewest);
  };
  if (day) {
    int y, m, d;
    if (!number(4, &y) || *p++ != '-' || !number(2, &m) || *p++ != '-' || !number(2, &d)) return false;
    // Whether a year, month and day are accepted is decided by CivilToDay; nullopt rejects the
    // text.
    auto dn = paradox::CivilToDay(y, m, d);
    if (!dn) return false;
    *day = *dn;
    *ms = 0;
    if (*p == 0) return true;
    // The date and the time may be separated by a space or by 'T'.
    if (*p != ' ' && *p != 'T') return false;
    ++p;
  }
  int h, mi, s = 0, f = 0;
  // The hour may have one digit ("1:02:03"), as the class library writes it.
  if (!number(2, &h, 1) || *p++ != ':' || !number(2, &mi)) return false;
  if (*p == ':') {
    ++p;
    if (!number(2, &s)) return false;
    if (*p == '.') {
      ++p;
      if (!number(3, &f)) return false;
    }
  }
  // Trailing characters are rejected and so are out-of-range parts, and a fraction must have
  // exactly three digits. "13:05:07.250" gives 47107250 ms.
  if (*p != 0 || h > 23 || mi > 59 || s > 59) return false;
  *ms = ((h * 60 + mi) * 60 + s) * 1000LL + f;
  return true;
}

}  // namespace

// ===========================================================================
// TField
// ===========================================================================

TField::~TField() = default;

bool TField::IsBlob() const { return paradox::IsBlobType(def_->Type); }

// Fields always read through the dataset's active record: the current record, the edit buffer, the
// blank record or the key buffer, depending on its state.
const uint8_t* TField::Record() const { return dataset_->ActiveRecord(); }

// BeginWrite throws unless the dataset is editing, inserting or setting a key; EndWrite then
// reports the change. Every setter brackets its write with this pair.
uint8_t* TField::BeginWrite() { return dataset_->WritableRecord(this); }

void TField::EndWrite() { dataset_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(this)); }

std::string TField::RecordText() const { return dataset_->GetText(index_, Record()); }
std::string TField::RecordBlob() const { return dataset_->GetBlob(index_, Record()); }
std::string TField::RecordMemo() const { return dataset_->GetMemo(index_, Record()); }

void TField::StoreText(const std::string& Utf8) {
  uint8_t* rec = BeginWrite();
  dataset_->SetText(index_, rec, Utf8);
  EndWrite();
}

bool TField::IsNull() const { return paradox::IsBlank(*def_, Record()); }

void TField::Clear() {
  // Blob columns cannot be blanked here and report themselves as read-only.
  if (IsBlob()) DatabaseError(Format(SFieldReadOnly, DisplayName()));
  paradox::SetBlank(*def_, BeginWrite());
  EndWrite();
}

void TField::AccessError(const char* TypeName) const {
  DatabaseError(Format(SFieldAccessError, DisplayName(), TypeName));
}

// Each base conversion raises an access error naming the type asked for; a subclass overrides only
// the conversions it supports.
std::string TField::AsString() const { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }

void TField::AssignValue(const TVarRec& Value) {
  // Integers that fit 32 bits go to SetAsInteger and larger ones go to SetAsFloat, so 3000000000
  // arrives as 3e9 and an integer field rejects it as out of range.
  if (auto* i = std::get_if<int64_t>(&Value.V)) {
    if (*i < INT32_MIN || *i > INT32_MAX) SetAsFloat(static_cast<double>(*i));
    else SetAsInteger(static_cast<int32_t>(*i));
  } else if (auto* u = std::get_if<uint64_t>(&Value.V)) {
    if (*u > INT32_MAX) SetAsFloat(static_cast<double>(*u));
    else SetAsInteger(static_cast<int32_t>(*u));
  } else if (auto* d = std::get_if<double>(&Value.V)) {
    SetAsFloat(*d);
  } else if (auto* s = std::get_if<std::string>(&Value.V)) {
    SetAsString(*s);
  } else {
    // Any other kind of value in the variant is refused as a "Pointer" access.
    AccessError("Pointer");
  }
}

// ---- strings ----

std::string TStringField::AsString() const { return RecordText(); }
// Converts the stored text, so these fail with the conversion routines' errors when the text is
// not a number.
int32_t TStringField::AsInteger() const { return StrToInt(AsString()); }
double TStringField::AsFloat() const { return StrToFloat(AsString()); }

void TStringField::SetAsString(const std::string& Value) { StoreText(Value); }
void TStringField::SetAsInteger(int32_t Value) { SetAsString(IntToStr(Value)); }
void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }

// ---- numbers ----

TNumericField::TNumericField() { SetAlignment(taRightJustify); }

// Rounds halves to even, so 2.5 reads as 2; a value beyond 32 bits raises EConvertError.
int32_t TNumericField::AsInteger() const {
  int32_t v;
  const double f = AsFloat();
  if (!RoundToInt(f, &v)) throw EConvertError(Format(SInvalidInteger, FloatToStr(f)));
  return v;
}

void TNumericField::SetAsInteger(int32_t Value) { SetAsFloat(Value); }

std::string TIntegerField::AsString() const {
  auto v = paradox::GetInt(Def(), Record());
  // A blank field reads as empty text here, but as 0 from AsInteger and AsFloat.
  return v ? IntToStr(*v) : std::string();
}
int32_t TIntegerField::AsInteger() const { return paradox::GetInt(Def(), Record()).value_or(0); }
double TIntegerField::AsFloat() const { return AsInteger(); }

void TIntegerField::SetAsInteger(int32_t Value) {
  // min_ and max_ are checked before anything is written, so a rejected value leaves the record
  // unchanged.
  if (Value < min_ || Value > max_)
    DatabaseError(Format(SFieldRangeError, IntToStr(Value), DisplayName(), IntToStr(min_), IntToStr(max_)));
  paradox::SetInt(Def(), BeginWrite(), Value);
  EndWrite();
}

void TIntegerField::SetAsFloat(double Value) {
  int32_t v;
  // Rounds halves to even before the range check: 2.5 is stored as 2.
  if (!RoundToInt(Value, &v))
    DatabaseError(Format(SFieldRangeError, NumberText(Value), DisplayName(), IntToStr(min_), IntToStr(max_)));
  SetAsInteger(v);
}

void TIntegerField::SetAsString(const std::string& Value) {
  // Empty text blanks the field instead of failing to parse.
  if (ClearIfEmpty(*this, Value)) return;
  int32_t v;
  if (!TryStrToInt(Value, v)) DatabaseError(Format(SInvalidIntegerValue, Value, DisplayName()));
  SetAsInteger(v);
}

// Read-only from construction, so WritableRecord refuses every write outside key mode.
TAutoIncField::TAutoIncField() { SetReadOnly(true); }

std::string TFloatField::AsString() const {
  auto v = paradox::GetDouble(Def(), Record());
  return v ? FloatToStr(*v) : std::string();
}
double TFloatField::AsFloat() const { return paradox::GetDouble(Def(), Record()).value_or(0.0); }

void TFloatField::SetAsFloat(double Value) {
  // NaN and infinities are rejected before the record is touched.
  if (!std::isfinite(Value)) InvalidFloat(*this, NumberText(Value));
  paradox::SetDouble(Def(), BeginWrite(), Value);
  EndWrite();
}

void TFloatField::SetAsString(const std::string& Value) {
  if (ClearIfEmpty(*this, Value)) return;
  double v;
  if (!TextToFloat(Value, v)) InvalidFloat(*this, Value);
  SetAsFloat(v);
}

std::string TBCDField::AsString() const {
  auto v = paradox::GetBCD(Def(), Record());
  // The engine hands the value back as '.'-decimal text, which is shown here in the user's
  // notation.
  return v ? FromDotDecimal(*v) : std::string();
}

double TBCDField::AsFloat() const {
  auto v = paradox::GetBCD(Def(), Record());
  if (!v) return 0;
  double d = 0;
  // The text is parsed with '.'; if parsing fails, d stays 0.
  std::from_chars(v->data(), v->data() + v->size(), d);
  return d;
}

// Text and numbers alike are rounded to the field's decimals, halves away
// from zero: a number as the shortest decimal that reads back as it, text
// written out in full digit by digit, text with an exponent as its number.
void TBCDField::SetAsString(const std::string& Value) {
  if (ClearIfEmpty(*this, Value)) return;
  double number;
  // The text is first checked as a number. Text that RoundedDecimal cannot read digit by digit,
  // such as "1e3", is stored through SetAsFloat. With ',' as the separator, "12,345" into 2 places
  // becomes "012.35".
  if (!TextToFloat(Value, number)) InvalidFloat(*this, Value);
  const std::optional<std::string> rounded = RoundedDecimal(ToDotDecimal(Trim(Value)), Size());
  if (!rounded) return SetAsFloat(number);
  uint8_t* rec = BeginWrite();
  if (!paradox::SetBCD(Def(), rec, *rounded)) InvalidFloat(*this, Value);
  EndWrite();
}

void TBCDField::SetAsFloat(double Value) {
  if (!std::isfinite(Value)) InvalidFloat(*this, NumberText(Value));
  char b[400];
  // Fixed notation writes the shortest digits that read back as Value; 400 bytes hold even the
  // largest double. 0.125 into 2 places becomes "00.13".
  auto r = std::to_chars(b, b + sizeof b, Value, std::chars_format::fixed);
  if (r.ec != std::errc()) InvalidFloat(*this, NumberText(Value));
  const std::optional<std::string> rounded = RoundedDecimal(std::string_view(b, r.ptr - b), Size());
  if (!rounded) InvalidFloat(*this, NumberText(Value));
  uint8_t* rec = BeginWrite();
  if (!paradox::SetBCD(Def(), rec, *rounded)) InvalidFloat(*this, NumberText(Value));
  EndWrite();
}

// ---- dates and times ----

// Timestamps hold milliseconds from the start of day 0 of the engine's day
// count; TDateTime's fraction is the time of day also for dates before 1899,
// where the whole part is negative.
TDateTime TDateTimeField::AsDateTime() const {
  auto v = paradox::GetDouble(Def(), Record());
  if (!v) return 0;
  // Splits the value into a floor day and a time fraction. A value one day below the delta at
  // 06:00 gives d = -1 and time 0.25, which returns -1.25: the sign is applied to the fraction
  // too.
  const double days = std::floor(*v / kMSecsPerDay);
  const double time = (*v - days * kMSecsPerDay) / kMSecsPerDay;
  const double d = days - kDateDelta;
  return d < 0 ? d - time : d + time;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) {
  const double whole = std::trunc(Value);
  if (!std::isfinite(Value) || std::fabs(whole + kDateDelta) > 2147483647.0)
    DatabaseError(Format(SInvalidDateValue, NumberText(Value), DisplayName()));
  // The inverse of AsDateTime: -1.25 gives whole -1 and a time of 0.25 of a day. The fabs keeps
  // the time positive for negative values.
  const double ms = (whole + kDateDelta) * kMSecsPerDay + std::nearbyint(std::fabs(Value - whole) * kMSecsPerDay);
  paradox::SetDouble(Def(), BeginWrite(), ms);
  EndWrite();
}

std::string TDateTimeField::AsString() const {
  auto v = paradox::GetDouble(Def(), Record());
  if (!v) return {};
  const double days = std::floor(*v / kMSecsPerDay);
  const int64_t ms = static_cast<int64_t>(std::nearbyint(*v - days * kMSecsPerDay));
  // A day count beyond 32 bits cannot be formatted as a date, so the TDateTime number is shown
  // instead.
  if (days < INT32_MIN + 1.0 || days > INT32_MAX) return NumberText(AsDateTime());
  return DayText(static_cast<int32_t>(days)) + " " + TimeText(ms);
}

// A time field takes a time alone or the time of a date and time; a date
// field takes a date (a time after it is dropped). Each is stored in its own
// column's width.
void TDateTimeField::SetAsString(const std::string& Value) {
  if (ClearIfEmpty(*this, Value)) return;
  const std::string text = Trim(Value);
  int32_t day = 0;
  int64_t ms = 0;
  // A time field first tries the time alone. A full date and time is parsed when that fails, or
  // for any other type, so a timestamp field given only a time is rejected, and a date alone gives
  // midnight.
  const bool timeAlone = DataType() == ftTime && ParseDateTimeText(text, nullptr, &ms);
  if (!timeAlone && !ParseDateTimeText(text, &day, &ms))
    DatabaseError(Format(SInvalidDateValue, "'" + Value + "'", DisplayName()));
  switch (DataType()) {
    case ftTime:
      // A time column stores milliseconds since midnight as a 32-bit integer.
      paradox::SetInt(Def(), BeginWrite(), static_cast<int32_t>(ms));
      break;
    case ftDate:
      paradox::SetInt(Def(), BeginWrite(), day);
      break;
    default:
      // A timestamp stores day times milliseconds per day plus the milliseconds into that day.
      paradox::SetDouble(Def(), BeginWrite(), static_cast<double>(day) * kMSecsPerDay + static_cast<double>(ms));
      break;
  }
  EndWrite();
}

TDateTime TDateField::AsDateTime() const {
  auto v = paradox::GetInt(Def(), Record());
  return v ? static_cast<double>(*v) - kDateDelta : 0.0;
}

void TDateField::SetAsDateTime(TDateTime Value) {
  // trunc drops any time of day; the day number must fit 32 bits.
  const double day = std::trunc(Value) + kDateDelta;
  if (!std::isfinite(Value) || day < -2147483647.0 || day > 2147483647.0)
    DatabaseError(Format(SInvalidDateValue, NumberText(Value), DisplayName()));
  paradox::SetInt(Def(), BeginWrite(), static_cast<int32_t>(day));
  EndWrite();
}

std::string TDateField::AsString() const {
  auto v = paradox::GetInt(Def(), Record());
  return v ? DayText(*v) : std::string();
}

TDateTime TTimeField::AsDateTime() const {
  auto v = paradox::GetInt(Def(), Record());
  // Milliseconds become a fraction of a day: 43200000 gives 0.5.
  return v ? *v / kMSecsPerDay : 0.0;
}

void TTimeField::SetAsDateTime(TDateTime Value) {
  if (!std::isfinite(Value)) DatabaseError(Format(SInvalidDateValue, NumberText(Value), DisplayName()));
  // Only the time of day is kept, taken as the magnitude of the fraction: -1.25 stores 21600000.
  const double ms = std::nearbyint(std::fabs(Value - std::trunc(Value)) * kMSecsPerDay);
  paradox::SetInt(Def(), BeginWrite(), static_cast<int32_t>(ms));
  EndWrite();
}

std::string TTimeField::AsString() const {
  auto v = paradox::GetInt(Def(), Record());
  return v ? TimeText(*v) : std::string();
}

// ---- the rest ----

std::string TBooleanField::AsString() const {
  auto v = paradox::GetLogical(Def(), Record());
  return v ? (*v ? "True" : "False") : "";
}
bool TBooleanField::AsBoolean() const { return paradox::GetLogical(Def(), Record()).value_or(false); }

void TBooleanField::SetAsBoolean(bool Value) {
  paradox::SetLogical(Def(), BeginWrite(), Value);
  EndWrite();
}

// As the class library: any leading part of "True" or "False", in any case.
void TBooleanField::SetAsString(const std::string& Value) {
  if (ClearIfEmpty(*this, Value)) return;
  // Value matches when it is no longer than the word and equals the word's first Value.size()
  // characters, ignoring case: "f" and "FA" give false, "t" gives true, and "yes" is an error.
  auto prefixOf = [&](const char* word) {
    return Value.size() <= std::strlen(word) && SameText(Value, std::string(word, Value.size()));
  };
  if (prefixOf("False")) SetAsBoolean(false);
  else if (prefixOf("True")) SetAsBoolean(true);
  else DatabaseError(Format(SInvalidBoolValue, Value, DisplayName()));
}

std::string TBytesField::AsString() const {
  if (IsNull()) return {};
  // Returns all Length bytes at the field's offset, including any trailing zero bytes.
  return std::string(reinterpret_cast<const char*>(Record() + Def().Offset), Def().Length);
}

// Empty text is not treated as blank here; it goes to SetBytes like any other value, which refuses
// values that do not fit.
void TBytesField::SetAsString(const std::string& Value) {
  uint8_t* rec = BeginWrite();
  if (!paradox::SetBytes(Def(), rec, Value))
    DatabaseError("The value of " + std::to_string(Value.size()) + " bytes does not fit field '" +
                  DisplayName() + "' (" + std::to_string(Size()) + " bytes)");
  EndWrite();
}

std::string TBlobField::AsString() const { return RecordBlob(); }

// Blob columns cannot be written through text and report themselves as read-only.
void TBlobField::SetAsString(const std::string&) { DatabaseError(Format(SFieldReadOnly, DisplayName())); }


std::string TMemoField::AsString() const { return RecordMemo(); }

// ===========================================================================
// Definitions
// ===========================================================================

TFieldDef* TFieldDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(SListIndexError, Index));
  return items_[Index].get();
}

void TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
  if (Name.empty()) DatabaseError("Field name missing");
  // Names must be present and unique without regard to case; each definition gets a 1-based
  // ordinal, Count()+1.
  if (IndexOf(Name) >= 0) DatabaseError("Duplicate field name '" + Name + "'");
  items_.push_back(std::make_unique<TFieldDef>(Name, DataType, Size, Required, Count() + 1));
}

int TFieldDefs::IndexOf(const std::string& Name) const {
  // A linear, case-insensitive search that returns -1 when the name is absent.
  for (int i = 0; i < Count(); ++i)
    if (AnsiCompareText(items_[i]->Name(), Name) == 0) return i;
  return -1;
}

TIndexDef* TIndexDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(SListIndexError, Index));
  return items_[Index].get();
}

void TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  // Unlike field definitions, index definitions are appended without any check on their names.
  items_.push_back(std::make_unique<TIndexDef>(Name, Fields, Options));
}

