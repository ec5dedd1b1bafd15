// Diagnostic log and byte trace of the main program and the command-line tool.
//
// Nothing is written unless debug mode is on (the "-debug" option of Marvolen, "--debug" of
// marvolen-cli). Every DebugLog call writes its text to standard output and appends it to
// "debugmarvolenconfig.log" in the log folder with one write. The folders are made and the file
// opened at the first line; it stays open until debug mode or the folders change.
// The trace functions keep a pending list of up to 17 entries and are for the thread that owns
// the link only; they have no lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace marvolen {

// Process-wide folders and flags, set once at start-up.
struct ProcessFolders {
  std::string programFolder;  // folder of the executable, ending in '/'
  std::string dataFolder;     // $XDG_DATA_HOME/Ardentel/ (or ~/.local/share/Ardentel/)
};

// Fills ProgramFolder and DataFolder from the running executable and the environment.
void InitProcessFolders();
const std::string& ProgramFolder();
const std::string& DataFolder();
// Tests and tools may point the folders elsewhere.
void SetProgramFolder(const std::string& folder);
void SetDataFolder(const std::string& folder);

void SetDebugMode(bool on);
bool DebugMode();
// Where the console copy of the log goes: standard output by default; the command-line tool
// sends it to standard error so that results on standard output stay clean.
void SetDebugConsole(std::FILE* stream);

// Full path of the main log file, in DataFolder.
std::string DebugLogPath();

// Writes text unchanged (callers add their own line ends) when debug mode is on.
void DebugLog(const std::string& text);
// printf-style convenience over DebugLog.
void DebugLogF(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum TraceKind : int {
  TraceReceived = 0,
  TraceSent = 1,
  TraceFlush = 2,
  TraceEndOfReply = 3,
};

// Flushes pending trace entries, then writes one time-stamped heading line.
void TraceHeader(const std::string& text);
// Kinds 0/1 add a byte (masked: its two hex digits are written as "**"); 2 flushes; 3 flushes
// and marks the end of a received frame with " ...".
void TraceByte(std::uint8_t value, int kind, bool masked = false);

}  // namespace marvolen
