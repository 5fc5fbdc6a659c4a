#pragma once
// The converter's main window and one conversion of the whole data root:
// the walk over firm and month directories and the two table repairs.
#include <string>

#include "platform/rtl/classes.h"
#include "platform/ui/forms.h"

class TNiceButton;
class TStringList;

// One conversion of the data root DataRoot: lists the firm directories,
// works out each firm's stock month from its LunaIni.DB, lists and filters
// the month directories and repairs their tables in a fixed order. Firm and
// month directories whose names differ only in letter case are all visited;
// two files of one table whose names differ so stop the run. Nothing
// is caught: an error ends the run after the table being worked on has been
// closed; the progress window is closed at the end in every case.
class TConversionRun {
 public:
  explicit TConversionRun(std::string DataRoot);
  virtual ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  void Execute();

 protected:
  // The repairs of one table of month directory Month of the current firm.
  virtual void FixDateField(const std::string& Table, const std::string& Month, const std::string& Field);
  virtual void FixCertificateSign(const std::string& Table, const std::string& Month);
  // The firm directory being worked on.
  const std::string& FirmDir() const { return FirmDir_; }

 private:
  void ListFirmDirs();
  void ProcessFirm(const std::string& FirmDir);
  void FilterMonthDirs();
  // Shows the table's progress, opens it and walks it, calling Repair on
  // every record; returns without a word when the table's file is missing.
  // Field is the field the repair changes.
  template <class Repair>
  void WalkTable(const std::string& Table, const std::string& Month, const std::string& Field,
                 Repair&& RepairRecord);

  std::string DataRoot;
  TStringList* FirmList = nullptr;
  TStringList* MonthList = nullptr;
  std::string FirmDir_;
  int32_t StartYear = 0;
  int32_t StartMonth = 0;
};

// The alias whose PATH is the data root.
inline constexpr const char* kDataRootAlias = "DARVEL";

// What the user is told when that alias is missing or has no PATH.
std::string DataRootNotConfiguredText();
// What the user is told when the alias's PATH names no directory.
std::string DataRootMissingText(const std::string& DataRoot);
// The error that stops a run at two files of one table in directory Dir
// whose names differ only in letter case.
std::string CaseClashText(const std::string& Dir, const std::string& Name1, const std::string& Name2);

class TForm1 : public TForm {
  DC_CLASS(TForm1, TForm)

 public:
  explicit TForm1(TComponent* AOwner);

  TNiceButton* NiceButton1 = nullptr;  // "&Start conversie"
  TNiceButton* NiceButton2 = nullptr;  // "I&esire"

  void FormCreate(TObject* Sender);
  void NiceButton1Click(TObject* Sender);
  void NiceButton2Click(TObject* Sender);

  // True while a conversion runs (a second press of the start button is ignored meanwhile).
  bool Converting() const { return Converting_; }

 private:
  static void Publish(TClassBuilder<TForm1>& c);
  void AppActivate(TObject* Sender);
  bool Converting_ = false;
};

extern TForm1* Form1;
