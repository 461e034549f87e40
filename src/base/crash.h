// Crash capture: a fatal error (an exception) that escapes a library thread is written with
// the thread's stack trace into a dump file under the dump directory and on the console,
// and ends only that thread; the process goes on.
//
//   base::StartGuarded([] { WriterLoop(); });          // detached, captured on the way out
//   try { Work(); } catch (...) { base::PanicHandler(std::current_exception()); }
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "base/error.h"

namespace base {

// Starts `f` on a new thread and returns at once; the thread is joined at exit once its
// work is done. An exception escaping `f` goes
// to PanicHandler (CrashCaptureOn being on) and the thread then ends normally. `f` itself
// is destroyed after the capture, so whatever it owns (a count a closer waits on, say) is
// released only once the dump is written.
void StartGuarded(std::function<void()> f);

// As StartGuarded, but the thread is the caller's to join (or detach).
std::thread StartGuardedThread(std::function<void()> f);

// Runs `f` on the calling thread with the same capture around it.
void RunGuarded(const std::function<void()>& f);

// Records a caught fatal error: dump file "<DumpLogDir><program>-<pid>-<n>-<yyyymmdd>-dump.log"
// with the error, a separator and the stack trace, plus console lines. Nothing happens for
// a null `caught`. When the file cannot be opened, three lines go to standard error
// instead. Never throws.
void PanicHandler(std::exception_ptr caught);

// The caught value's printed form: the exception's message.
std::string CaughtText(const std::exception_ptr& caught);

// The calling thread's stack trace, one frame a line with function, file and line.
std::string CallStackText();

// The trace a dump shows for `caught`: for a FatalError the stack where it was made, for
// anything else the calling thread's stack.
std::string CaughtTraceText(const std::exception_ptr& caught);

// From now on SIGSEGV, SIGBUS, SIGFPE and SIGABRT write a dump (the signal, a separator
// and the frames, named like the other dumps) and its name on standard error, then end
// the process as the signal does. Call on the main thread after InitProcessState.
void InstallCrashSignalDumps();

// A positive id of the calling thread, never reused within the process.
Result<uint64_t> TaskThreadId();

// Gives standard error back from a fatal-record file. We never open one, so there is
// nothing to undo; the exit hook still calls it so the order of its steps stays visible.
void DeferFatalRec();

}  // namespace base
