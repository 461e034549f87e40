#include "base/process.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"

namespace base {
namespace {

std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}

std::string MakeDumpLogDir() {
  return std::string("log") + static_cast<char>(std::filesystem::path::preferred_separator);
}

std::string& DumpDir() {
  static std::string dir = MakeDumpLogDir();
  return dir;
}

std::string& ExecDir() {
  static std::string dir;
  return dir;
}

std::atomic<int> g_debug_mode{0};

}  // namespace

void SetProcessArgs(int argc, const char* const* argv) {
  std::vector<std::string>& args = Args();
  args.clear();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

const std::vector<std::string>& ProcessArgs() {
  return Args();
}

const std::string& DumpLogDir() {
  return DumpDir();
}

const std::string& ExecuteFileDir() {
  return ExecDir();
}

int DebugMode() {
  return g_debug_mode.load(std::memory_order_relaxed);
}

void SetDebugMode(int mode) {
  g_debug_mode.store(mode, std::memory_order_relaxed);
}

void InitProcessState(int argc, const char* const* argv) {
  // Step 1 (the fallback logger is installed by the logging library itself).
  DumpDir() = MakeDumpLogDir();
  SetProcessArgs(argc, argv);
  // Step 2: the error is dropped, the directory then stays empty.
  ExecDir() = GetCurrentDirectory().value;
  DumpDir() = MakeDumpLogDir();
}

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void NoteStopSignal(int sig) {
  g_stop_signal = sig;
}

}  // namespace

void CatchStopSignals() {
  std::signal(SIGINT, NoteStopSignal);
  std::signal(SIGTERM, NoteStopSignal);
}

int CaughtStopSignal() {
  return g_stop_signal;
}

void EndBySignal(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);  // not reached for a signal whose default ends the process
}

}  // namespace base
