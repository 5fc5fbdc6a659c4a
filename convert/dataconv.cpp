#include "convert/dataconv.h"

#include <algorithm>
#include <vector>

#include "convert/digits.h"
#include "data/aliaspath.h"
#include "data/stable.h"
#include "data/tabtools.h"
#include "kit/mbuttons.h"
#include "kit/progres.h"
#include "kit/romdlg.h"
#include "platform/base/scopeguard.h"
#include "platform/rtl/sysutils.h"

TForm1* Form1 = nullptr;

namespace {

// A stored day number 0, read as days from 30 December 1899.
constexpr double kDayZero = -693594.0;

// Directory entries of Dir whose attributes include the directory bit, as
// the class library's search with every attribute finds them.
template <class Proc>
void ForEachDirectory(const std::string& Dir, Proc&& Add) {
  TSearchRec F;
  if (FindFirst(Dir + PathDelim + "*.*", faAnyFile, F) == 0) {
    struct Closer {
      TSearchRec& F;
      ~Closer() { FindClose(F); }
    } closer{F};
    do {
      if (F.Attr & faDirectory) Add(F.Name);
    } while (FindNext(F) == 0);
  }
}

// Firm and month names in the user locale's case-insensitive order; names
// that differ only in letter case are all kept (on this system they are
// different directories), in a fixed order among themselves.
void SortNames(TStringList* List) {
  List->CustomSort([](TStringList* L, int A, int B) {
    const std::string a = L->Strings(A), b = L->Strings(B);
    const int byText = AnsiCompareText(a, b);
    return byText != 0 ? byText : CompareStr(a, b);
  });
}

// The files of Dir that belong to one of Tables (any extension), by name.
// Two names that differ only in letter case would be one table on the system
// the data comes from; here the engine would open one of them and leave the
// other, so the run stops and names both.
void CheckCaseClashes(const std::string& Dir, std::initializer_list<const char*> Tables) {
  std::vector<std::string> names;
  TSearchRec F;
  if (FindFirst(Dir + PathDelim + "*.*", faAnyFile, F) == 0) {
    do {
      if (F.Attr & faDirectory) continue;
      const std::string Base = F.Name.substr(0, F.Name.find('.'));
      for (const char* T : Tables)
        if (SameText(Base, T)) names.push_back(F.Name);
    } while (FindNext(F) == 0);
    FindClose(F);
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j)
      if (SameText(names[i], names[j])) throw Exception(CaseClashText(Dir, names[i], names[j]));
}

}  // namespace

std::string CaseClashText(const std::string& Dir, const std::string& Name1, const std::string& Name2) {
  return "Directorul " + Dir + " contine doua fisiere ale caror nume difera doar prin litere mari si mici: " + Name1 +
         " si " + Name2 + ". Pastrati unul singur si porniti din nou conversia.";
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

TConversionRun::TConversionRun(std::string DataRoot) : DataRoot(std::move(DataRoot)) {
  FirmList = new TStringList();
  MonthList = new TStringList();
}

TConversionRun::~TConversionRun() {
  delete MonthList;
  delete FirmList;
}

void TConversionRun::Execute() {
  try {
    ListFirmDirs();
    const int count = FirmList->Count();
    for (int i = 0; i < count; ++i) ProcessFirm(ConcatPath(DataRoot, FirmList->Strings(i)));
  } catch (...) {
    CloseProgres();
    throw;
  }
  CloseProgres();
}

void TConversionRun::ListFirmDirs() {
  ForEachDirectory(DataRoot, [&](const std::string& Name) {
    if (Name != "." && Name != "..") FirmList->Add(Name);
  });
  SortNames(FirmList);
}

void TConversionRun::ProcessFirm(const std::string& FirmDir) {
  FirmDir_ = FirmDir;
  CheckCaseClashes(FirmDir, {"LunaIni"});
  if (FileExists(ConcatPath(FirmDir, "LunaIni.DB"))) {
    TMTable* T = OpenMTable("LunaIni", FirmDir);
    try {
      StartYear = T->Fields(0)->AsInteger();
      StartMonth = T->Fields(1)->AsInteger();
    } catch (...) {
      CloseMTable(T);
      throw;
    }
    CloseMTable(T);
    // The stock table is repaired in the month before the firm's start month.
    if (StartMonth == 1) {
      StartYear = StartYear - 1;
      StartMonth = 12;
    } else {
      StartMonth = StartMonth - 1;
    }
  } else {
    StartYear = 0;
    StartMonth = 0;
  }

  MonthList->Clear();
  ForEachDirectory(FirmDir, [&](const std::string& Name) { MonthList->Add(Name); });
  SortNames(MonthList);
  FilterMonthDirs();

  const int count = MonthList->Count();
  for (int i = 0; i < count; ++i) {
    const std::string M = MonthList->Strings(i);
    CheckCaseClashes(ConcatPath(FirmDir, M), {"COMAND", "INTRARI", "IESIRI", "COMPENS", "REGULAR", "TRANSF", "TREZOR",
                                              "INTRARI1", "DVI1", "IESIRI1", "LIVRARE1", "SURSA1", "STOC"});
    for (const char* T : {"COMAND", "INTRARI", "IESIRI", "COMPENS", "REGULAR", "TRANSF", "TREZOR"})
      FixDateField(T, M, "DataCuplaj");
    for (const char* T : {"INTRARI1", "DVI1", "IESIRI1"}) FixCertificateSign(T, M);
    for (const char* T : {"LIVRARE1", "SURSA1", "INTRARI1"}) FixDateField(T, M, "TG");
    const int32_t Year = StrToInt(M.substr(0, 4));
    const int32_t Month = StrToInt(M.size() > 5 ? M.substr(5, 2) : std::string());
    if (Year == StartYear && Month == StartMonth) FixDateField("STOC", M, "TG");
  }
}

void TConversionRun::FilterMonthDirs() {
  for (int i = MonthList->Count() - 1; i >= 0; --i) {
    const std::string Name = MonthList->Strings(i);
    const auto P = Name.find('_');
    if (P == std::string::npos) {
      MonthList->Delete(i);
      continue;
    }
    const std::string Left = Name.substr(0, P), Right = Name.substr(P + 1);
    if (IsAllDigits(Left) && IsAllDigits(Right)) {
      // A validity test only: a part beyond 32 bits ends the run here.
      StrToInt(Left);
      StrToInt(Right);
    } else {
      MonthList->Delete(i);
    }
  }
}

namespace {

// Whether Field is one of the fields of Table's primary key.
bool IsKeyField(TMTable& Table, const std::string& Field) {
  TIndexDefs* Defs = Table.IndexDefs();
  Defs->Update();
  for (int i = 0; i < Defs->Count(); ++i) {
    const TIndexDef* Def = Defs->Items(i);
    if (!Def->Options().Contains(ixPrimary)) continue;
    const std::string& Names = Def->Fields();
    for (size_t Start = 0; Start <= Names.size();) {
      size_t End = Names.find(';', Start);
      if (End == std::string::npos) End = Names.size();
      if (SameText(Names.substr(Start, End - Start), Field)) return true;
      Start = End + 1;
    }
  }
  return false;
}

// Raises the engine's error when Result, the result code of a look-up of the
// repaired record's place in T, is not DBIERR_NONE.
void CheckEngineResult(DBIResult Result, const TMTable& T) {
  if (Result != DBIERR_NONE)
    throw EDBEngineError(Result, "The repaired record of " + T.TableFileName() + " cannot be found.");
}

// Posts the current record's repair of a key field. The post may move the
// record to its new key's place and the cursor with it (while the table is
// the run's alone, the move waits for the walk's end). Leaves the cursor on
// the record that followed the repaired one before the post, found by its
// key; false when there was none.
bool PostKeyRepair(TMTable& T) {
  std::vector<uint8_t> Follower;
  const DBIResult Peek = DbiGetNextRecordBytes(T.Handle(), Follower);
  if (Peek != dbcode::kNoCurrentRecord) CheckEngineResult(Peek, T);
  T.Post();
  if (Peek == dbcode::kNoCurrentRecord) return false;
  const DBIResult Moved = DbiSetToFollower(T.Handle(), Follower);
  if (Moved == dbcode::kNoCurrentRecord) return false;
  CheckEngineResult(Moved, T);
  T.Resync(TResyncMode{});
  return true;
}

}  // namespace

template <class Repair>
void TConversionRun::WalkTable(const std::string& Table, const std::string& Month, const std::string& Field,
                               Repair&& RepairRecord) {
  if (!DirectoryExists(FirmDir_)) return;
  const std::string MonthDir = ConcatPath(FirmDir_, Month);
  if (!FileExists(ConcatPath(MonthDir, Table + ".DB"))) return;
  ShowProgres("Conversie in directorul " + FirmDir_);
  MProgres->NiceButton1->SetVisible(false);
  MProgres->SetHeight(140);
  TMTable* T = OpenMTable(Table, MonthDir);
  T->SetWalkAlone(true);  // posts a window at a time while nobody else has the table open
  try {
    const int32_t N = T->RecordCount();
    ProgresMessage(Month + " - " + Table + " ...", 0, N);
    // A repair of a key field moves its record; the walk goes on with the
    // record that followed it, so one run repairs every record (a moved one
    // may come round again, already repaired).
    const bool KeyRepair = IsKeyField(*T, Field);
    T->First();
    int32_t I = 0;
    while (!T->Eof()) {
      ++I;
      ProgresStep(std::min(I, N));
      RepairRecord(*T);
      if (KeyRepair && T->State() == dsEdit && T->Modified()) {
        if (!PostKeyRepair(*T)) break;
        continue;
      }
      T->Next();  // posts the record when the repair changed it
    }
  } catch (...) {
    CloseMTable(T);
    throw;
  }
  CloseMTable(T);
}

void TConversionRun::FixDateField(const std::string& Table, const std::string& Month, const std::string& Field) {
  WalkTable(Table, Month, Field, [&](TMTable& T) {
    if (T.FieldByName(Field)->AsFloat() == kDayZero) {
      T.Edit();
      T.FieldByName(Field)->SetAsFloat(0);
    }
  });
}

void TConversionRun::FixCertificateSign(const std::string& Table, const std::string& Month) {
  WalkTable(Table, Month, "NrCertif", [&](TMTable& T) {
    const std::string S = T.FieldByName("TipLinie")->AsString();
    if (S.empty() || (S[0] != 'G' && S[0] != 'T')) return;
    if (!T.FieldByName("NrCertif")->AsString().empty()) return;
    T.Edit();
    T.FieldByName("NrCertif")->SetAsString(T.FieldByName("Cant")->AsFloat() >= 0 ? "+" : "-");
  });
}

// ---------------------------------------------------------------------------
// The main window
// ---------------------------------------------------------------------------

std::string DataRootNotConfiguredText() {
  return std::string("Directorul de date nu este configurat: aliasul \"") + kDataRootAlias +
         "\" lipseste sau nu are parametrul PATH.\rConversia nu a fost pornita.";
}

std::string DataRootMissingText(const std::string& DataRoot) {
  return std::string("Directorul de date \"") + DataRoot + "\" (aliasul \"" + kDataRootAlias +
         "\") nu exista.\rConversia nu a fost pornita.";
}

void TForm1::Publish(TClassBuilder<TForm1>& c) {
  c.Field("NiceButton1", &TForm1::NiceButton1);
  c.Field("NiceButton2", &TForm1::NiceButton2);
  c.Method("FormCreate", &TForm1::FormCreate);
  c.Method("NiceButton1Click", &TForm1::NiceButton1Click);
  c.Method("NiceButton2Click", &TForm1::NiceButton2Click);
}

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {}

void TForm1::FormCreate(TObject*) { Application->OnActivate = [this](TObject* Sender) { AppActivate(Sender); }; }

void TForm1::AppActivate(TObject*) {}

void TForm1::NiceButton1Click(TObject*) {
  // The progress routines let clicks through during a run; a second run
  // inside the first would work on the same tables.
  if (Converting_) return;
  const std::string DataRoot = GetAliasPath(kDataRootAlias);
  if (DataRoot.empty()) {
    MessageDialog(DataRootNotConfiguredText(), "", mtError, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
    return;
  }
  if (!DirectoryExists(DataRoot)) {
    MessageDialog(DataRootMissingText(DataRoot), "", mtError, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
    return;
  }
  Converting_ = true;
  base::ScopeExit done([this] { Converting_ = false; });
  TConversionRun(DataRoot).Execute();
}

void TForm1::NiceButton2Click(TObject*) { Close(); }
