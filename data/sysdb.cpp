// Record-id counters.
#include "data/sysdb.h"

#include <chrono>
#include <thread>

#include "kit/dialog.h"
#include "platform/ui/forms.h"
#include "platform/rtl/sysutils.h"

TCounterTable* Counters = nullptr;

namespace {
// The unit's module strings and variable; nothing in this program uses them.
std::string ModuleStrings[6];
int32_t ModuleValue = 0;

bool FirstEntryIs(const EDBEngineError& E, uint16_t Code) {
  return E.ErrorCount() > 0 && E.Errors(0).ErrorCode() == Code;
}
bool IsLockConflict(const EDBEngineError& E) { return E.ErrorCount() > 0 && E.Errors(0).Category() == 0x28; }

// Closes the wait window however the call ends.
struct AnuntGuard {
  TFormAnunt* Window = nullptr;
  ~AnuntGuard() { CloseAnunt(Window); }
};
}  // namespace

TCounterTable::TCounterTable(TObject* Owner)
    : TTable(Owner), Tables(1, nullptr), DatabaseNames(1), TableNumbers(1, 0) {}

int32_t IncrementCounter(TTable* T, const std::string& Key) {
  AnuntGuard Wait;
  if (!T->FindKey({TVarRec(Key)})) return 0;
  for (;;) {
    try {
      T->Edit();
      break;
    } catch (const EDBEngineError& E) {
      if (!IsLockConflict(E)) throw;
      if (Wait.Window == nullptr) {
        // The wait may be long: this program's walks alone let others in first.
        HandOverWalksAlone();
        Wait.Window = ShowAnunt("Asteptati un moment");
      }
      // The holder may be another window of this program: its messages are
      // delivered while we wait, so that it can finish and let go.
      if (Application) Application->ProcessMessages();
      // A short pause between tries keeps the wait from spinning a processor.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // 32-bit arithmetic without overflow check: the largest value wraps.
  int32_t V = static_cast<int32_t>(static_cast<uint32_t>(T->Fields(1)->AsInteger()) + 1u);
  if (V < 10) V = 10;
  try {
    T->Fields(1)->SetAsInteger(V);
    T->Post();
  } catch (...) {
    T->Cancel();
    throw;
  }
  return V;
}

int32_t NextId(TCounterTable* Obj, const std::string& KeyIn, const std::string& DatabaseName) {
  std::string Key = UpperCase(KeyIn);
  if (const auto At = Key.find(".DB"); At != std::string::npos) Key.erase(At, 3);
  const std::string Db = UpperCase(DatabaseName);

  int32_t P = 0;
  for (int32_t i = 1; i < Obj->Count && i < static_cast<int32_t>(Obj->DatabaseNames.size()); ++i)
    if (Obj->DatabaseNames[i] == Db) P = i;
  const int32_t N = P > 0 ? Obj->TableNumbers[P] : 0;
  TTable* T = N != 0 ? Obj->Tables[N] : static_cast<TTable*>(Counters);

  if (const int32_t V = IncrementCounter(T, Key); V != 0) return V;

  T->Append();
  try {
    T->Fields(0)->SetAsString(Key);
    T->Fields(1)->SetAsInteger(10);
    T->Post();
    return 10;
  } catch (const EDBEngineError& E) {
    if (!FirstEntryIs(E, 0x2601)) {
      T->Cancel();
      throw;
    }
  }
  // Another user created the row meanwhile: the failed append is dropped
  // and that row counts on.
  T->Cancel();
  return IncrementCounter(T, Key);
}

void SysdbStartup() { ModuleValue = 0; }

void SysdbShutdown() {
  for (std::string& S : ModuleStrings) S.clear();
}
