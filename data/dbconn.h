// The five databases connected at start-up on the default session.
#pragma once

#include "platform/ui/types.h"
#include "platform/db/dbtables.h"

extern TDatabase* FirmaDatabase;    // "FIRMA" on "FirmaAlias"
extern TDatabase* LunaDatabase;     // "LUNA" on "LunaAlias"
extern TDatabase* TempDatabase;     // "TEMP" on "LunaAlias"
extern TDatabase* LunaIniDatabase;  // "LUNAINI" on "LunaAlias"
extern TDatabase* PrevDatabase;     // "PREV" on "LunaAlias"

// Start-up step: creates and connects the five, in order, each after the
// previous one is connected. The first connection starts the engine; a
// missing configuration or alias raises there. The session owns them and
// disconnects them at its end.
void DbconnStartup();
