// Diagnostic trace.
#include "data/debug.h"

#include "kit/romdlg.h"
#include "platform/db/dbtables.h"
#include "platform/rtl/sysutils.h"

bool TraceOn = true;
bool ReopenEachLine = true;
TextFile TraceFile;
int32_t TraceDepth = 0;

namespace {
// The unit's one string variable; nothing reads it, the shutdown clears it.
std::string DebugText;

std::string Repeat(const char* Piece, int32_t Times) {
  std::string s;
  for (int32_t i = 0; i < Times; ++i) s += Piece;
  return s;
}

// Copies of the indent piece for level d: 1 + d from level 1 on, else 1.
int32_t Copies(int32_t d) { return d >= 1 ? 1 + d : 1; }

std::string MarkedLine(int32_t d, const char* Marker, const std::string& Text) {
  if (d == 0) return " " + Text;
  return Repeat(" |", Copies(d)) + Marker + Text;
}

void ShowBox(const std::string& Msg, int32_t Code, bool Traced) {
  HandOverWalksAlone();  // the box waits for its answer: this program's walks alone let others in first
  MessageDialog(Msg + "\r" + IntToStr(Code), "", mtWarning, taCenter, TMsgDlgButtons{mbOK}, mbOK, 0);
  if (Traced && TraceOn) TraceLog(Msg + " / " + IntToStr(Code));
}
}  // namespace

void TraceEnter(const std::string& Text) {
  if (!TraceOn) return;
  TraceLine(MarkedLine(TraceDepth, "======> ", Text));
  ++TraceDepth;
}

void TraceLeave(const std::string& Text) {
  if (!TraceOn) return;
  --TraceDepth;
  TraceLine(MarkedLine(TraceDepth, "<------ ", Text));
}

void TraceLog(const std::string& Text) {
  if (!TraceOn) return;
  TraceLine(Repeat("  ", Copies(TraceDepth)) + "        " + Text);
}

void TraceLine(const std::string& Text) {
  IOResult();  // a result left by someone else must not count as ours
  if (ReopenEachLine) {
    {
      TIOChecksOff Off;
      Append(TraceFile);
    }
    if (IOResult() != 0) {
      TraceOn = false;
      ShowBox("eroare SCRIERE debug", 0, false);
      return;
    }
  }
  {
    TIOChecksOff Off;
    Writeln(TraceFile, Text);
  }
  if (IOResult() != 0) {
    // The file stays open and tracing stays on: the next line tries again.
    ShowBox("eroare debug", 0, false);
    return;
  }
  if (ReopenEachLine) CloseFile(TraceFile);  // a failure here raises to the caller
}

void ErrorBox(const std::string& Msg, int32_t Code) { ShowBox(Msg, Code, true); }

void DebugShutdown() { DebugText.clear(); }
