// Diagnostic trace: a text file with one line per traced event, indented by
// the nesting level of matched TraceEnter and TraceLeave calls.
#pragma once
#include <cstdint>
#include <string>

#include "platform/rtl/system.h"

// Lines are written only while True; a failed open of the trace file turns
// it off for the rest of the run.
extern bool TraceOn;
// While True the file is opened for appending before each line and closed
// after it; while False each line goes to the file already open.
extern bool ReopenEachLine;
// The trace file. Binding it to a name (and opening it when ReopenEachLine is
// False) is up to the code that wants a trace; this program never binds it.
extern TextFile TraceFile;
// The nesting level.
extern int32_t TraceDepth;

// A line with the enter marker, then one level deeper.
void TraceEnter(const std::string& Text);
// One level up, then a line with the leave marker.
void TraceLeave(const std::string& Text);
// An indented line without marker.
void TraceLog(const std::string& Text);
// Writes Text as one line; a failed open shows "eroare SCRIERE debug" and
// turns tracing off, a failed write shows "eroare debug". A failed close
// raises EInOutError to the caller.
void TraceLine(const std::string& Text);
// A warning box with the message and the number on its second line, traced
// while tracing is on.
void ErrorBox(const std::string& Msg, int32_t Code);

// Shutdown step of the unit.
void DebugShutdown();
