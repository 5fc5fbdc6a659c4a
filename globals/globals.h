// Shared globals of the suite: the operator's name and the firm's identity.
// Any module may read and change them directly; in this program nothing
// assigns them after start-up.
#pragma once
#include <cstddef>
#include <string>

namespace dc_globals_detail {
// Number of bytes taken by the first `chars` UTF-8 characters of s.
std::size_t Utf8Prefix(const std::string& s, std::size_t chars);
}  // namespace dc_globals_detail

// A string that holds at most N characters: a longer value is cut to its
// first N characters when it is assigned.
template <std::size_t N>
class TShortString {
 public:
  TShortString() = default;
  TShortString(const std::string& s) { Assign(s); }  // NOLINT: converts like the plain string it stands for
  TShortString(const char* s) { Assign(s ? std::string(s) : std::string()); }
  TShortString& operator=(const std::string& s) {
    Assign(s);
    return *this;
  }
  TShortString& operator=(const char* s) {
    Assign(s ? std::string(s) : std::string());
    return *this;
  }
  operator const std::string&() const { return Value; }
  const std::string& str() const { return Value; }
  bool empty() const { return Value.empty(); }
  static constexpr std::size_t MaxLength = N;
  friend bool operator==(const TShortString& a, const std::string& b) { return a.Value == b; }

 private:
  void Assign(const std::string& s) { Value = s.substr(0, dc_globals_detail::Utf8Prefix(s, N)); }
  std::string Value;
};

// Put, upper-cased, before every text of the message dialog.
extern TShortString<32> OperatorName;

// The firm's identity; nothing in this program reads these.
extern std::string FirmName;
extern std::string FirmFiscalCode;
extern std::string FirmRegisterNo;
extern std::string FirmStreet;
extern std::string FirmCity;
extern std::string FirmCounty;
extern std::string FirmBankAccount;
extern std::string FirmBankName;

// Shutdown step of the unit: releases the eight firm strings.
void GlobalsShutdown();
