#include "base/crash.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <boost/stacktrace.hpp>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "base/sprintf.h"
#include "base/time.h"

namespace base {
namespace {

std::atomic<int32_t> g_dump_count{0};

// --- platform: process id and the dump file -------------------------------------------

int ProcessId() {
  return static_cast<int>(::getpid());
}

// Opens for appending, creating it with mode 0660 (before the umask); -1 and the error
// text on failure.
int OpenAppend(const std::string& path, std::string* err) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = "open " + path + ": " + std::error_code(errno, std::generic_category()).message();
  }
  return fd;
}

// Write errors on the dump file are ignored: there is nowhere left to report them.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// ---------------------------------------------------------------------------------------

void Print(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

std::string DumpFileName() {
  const std::vector<std::string>& args = ProcessArgs();
  const std::string program = ExtractFileNameWithOutPathAndExt(args.empty() ? "" : args[0]);
  const int32_t n = g_dump_count.fetch_add(1, std::memory_order_relaxed) + 1;
  const CivilTime day = Time::Now().Civil();
  const std::string date = Sprintf("%04d%02d%02d", day.year, day.month, day.day);
  return Sprintf("%s%s-%d-%d-%s-dump.log", DumpLogDir(), program, ProcessId(), n, date);
}

}  // namespace

std::string CaughtText(const std::exception_ptr& caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::string CallStackText() {
  return boost::stacktrace::to_string(boost::stacktrace::stacktrace());
}

void PanicHandler(std::exception_ptr caught) {
  if (!caught) return;
  try {
    const std::string value = CaughtText(caught);
    const std::string name = DumpFileName();
    (void)ForceCreatePath(DumpLogDir());

    std::string open_err;
    const int fd = OpenAppend(name, &open_err);
    if (fd < 0) {
      Print(stderr, "存储异常文件失败: " + open_err + "\n");
      Print(stderr, "捕捉到的异常: " + value + "\n");
      Print(stderr, "异常堆栈信息: " + CallStackText() + "\n");
      return;
    }
    Print(stdout, "存储异常到文件:  " + name + "\n");
    WriteAll(fd, value + "\r\n");
    WriteAll(fd, "========\r\n");
    Print(stdout, "has error\n" + value + "\ndebug stack output:\n");
    WriteAll(fd, CallStackText());
    Print(stdout, CallStackText() + "\n");
    ::close(fd);
  } catch (...) {
    // Out of memory while reporting: the thread must still end normally.
  }
}

void RunGuarded(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    if (!CrashCaptureOn()) throw;
    PanicHandler(std::current_exception());
  }
}

void StartGuarded(std::function<void()> f) {
  std::thread([f = std::move(f)]() mutable {
    // Moved to a local so it dies at the end of this scope, after the capture.
    const std::function<void()> body = std::move(f);
    RunGuarded(body);
  }).detach();
}

Result<uint64_t> TaskThreadId() {
  static std::atomic<uint64_t> next{0};
  thread_local const uint64_t id = next.fetch_add(1, std::memory_order_relaxed) + 1;
  return {id, Error()};
}

void DeferFatalRec() {}

}  // namespace base
