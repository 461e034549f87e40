// Process-wide start-up state: the command-line arguments, the crash-dump directory, the
// program's directory, the crash-capture switch and the debug mode.
//
// Everything here except DebugMode is written once on the main thread during start-up,
// before other threads exist, and only read afterwards.
//
//   int main(int argc, char** argv) { base::InitProcessState(argc, argv); ... }
#pragma once

#include <string>
#include <vector>

namespace base {

// Keeps the arguments; the first is the program's path as started.
void SetProcessArgs(int argc, const char* const* argv);
const std::vector<std::string>& ProcessArgs();

// Directory of crash dumps, relative to the working directory: "log" and the platform's
// path separator ("/" here; the system was first written for a backslash).
const std::string& DumpLogDir();

// The program's absolute directory (GetCurrentDirectory), fixed by InitProcessState;
// empty when it could not be worked out.
const std::string& ExecuteFileDir();

// On from the start and never changed: library threads run crash capture on their way out.
constexpr bool CrashCaptureOn() {
  return true;
}

// Process-wide debug switch; 1 turns on the executor's call-stack and trace records.
int DebugMode();
void SetDebugMode(int mode);

// From this call on, an interrupt or termination request (SIGINT, SIGTERM) no longer ends
// the process at once: it is only noted, so the program can write out what it holds and
// then end with EndBySignal.
void CatchStopSignals();
// The stop signal noted so far; 0 for none.
int CaughtStopSignal();
// Ends the process as `sig` does by default (the status a shell reports for it).
[[noreturn]] void EndBySignal(int sig);

// The library's own start-up, in order: the dump directory, the arguments, then the
// program's directory. The logger and the object factory are set up by their owners.
void InitProcessState(int argc, const char* const* argv);

}  // namespace base
