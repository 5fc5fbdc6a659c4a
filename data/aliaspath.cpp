// The alias path look-up.
#include "data/aliaspath.h"

#include <memory>

#include "platform/ui/types.h"
#include "platform/db/dbtables.h"
#include "platform/rtl/sysutils.h"

std::string GetAliasPath(const std::string& AliasName) {
  auto List = std::make_unique<TStringList>();
  try {
    Session->GetAliasParams(AliasName, List.get());
  } catch (...) {
    // Every failure, of whatever kind, means "no path".
  }
  std::string Result;
  for (int i = 0; i < List->Count(); ++i) {
    const std::string Line = List->Strings(i);
    // The copy starts at the sixth character wherever "PATH=" was found.
    if (UpperCase(Line).find("PATH=") != std::string::npos) Result = Line.size() > 5 ? Line.substr(5) : std::string();
  }
  return Result;
}
