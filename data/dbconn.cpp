// Start-up connections.
#include "data/dbconn.h"

// Holds the five global database handles; the start-up step creates each on the default session,
// sets its alias and name, then connects it.
TDatabase* FirmaDatabase = nullptr;
TDatabase* LunaDatabase = nullptr;
TDatabase* TempDatabase = nullptr;
TDatabase* LunaIniDatabase = nullptr;
TDatabase* PrevDatabase = nullptr;

namespace {
void Connect(TDatabase*& Global, const char* DatabaseName, const char* AliasName) {
  Global = new TDatabase(Session);
  Global->SetAliasName(AliasName);
  Global->SetDatabaseName(DatabaseName);
  // Connected only after the alias and name are set, so the connection opens the intended
  // database.
  Global->SetConnected(true);
}
}  // namespace

void DbconnStartup() {
  Connect(FirmaDatabase, "FIRMA", "FirmaAlias");
  Connect(LunaDatabase, "LUNA", "LunaAlias");
  Connect(TempDatabase, "TEMP", "LunaAlias");
  Connect(LunaIniDatabase, "LUNAINI", "LunaAlias");
  Connect(PrevDatabase, "PREV", "LunaAlias");
}
