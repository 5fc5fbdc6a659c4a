// Shared globals of the suite.
#include "globals/globals.h"

namespace dc_globals_detail {
std::size_t Utf8Prefix(const std::string& s, std::size_t chars) {
  std::size_t i = 0;
  while (i < s.size() && chars > 0) {
    ++i;
    // Continuation bytes belong to the character that began before them.
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --chars;
  }
  return i;
}
}  // namespace dc_globals_detail

TShortString<32> OperatorName;

std::string FirmName;
std::string FirmFiscalCode;
std::string FirmRegisterNo;
std::string FirmStreet;
std::string FirmCity;
std::string FirmCounty;
std::string FirmBankAccount;
std::string FirmBankName;

void GlobalsShutdown() {
  FirmName.clear();
  FirmFiscalCode.clear();
  FirmRegisterNo.clear();
  FirmStreet.clear();
  FirmCity.clear();
  FirmCounty.clear();
  FirmBankAccount.clear();
  FirmBankName.clear();
}
