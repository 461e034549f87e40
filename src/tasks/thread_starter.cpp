#include "tasks/thread_starter.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "base/crash.h"
#include "base/sprintf.h"
#include "base/time_text.h"

namespace tasks {

ThreadStartFn DefaultThreadStart() {
  return [](std::function<void()> body) { base::StartGuarded(std::move(body)); };
}

ThreadStarter::ThreadStarter(std::string owner)
    : owner_(std::move(owner)), fn_(DefaultThreadStart()) {}

void ThreadStarter::Set(ThreadStartFn fn) {
  std::lock_guard<std::mutex> lock(mu_);
  fn_ = std::move(fn);
}

ThreadStartFn ThreadStarter::Get() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fn_;
}

bool ThreadStarter::Start(std::function<void()> body) {
  const ThreadStartFn start = Get();
  try {
    start(std::move(body));
    return true;
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown error");
  }
  return false;
}

void ThreadStarter::report(const std::string& cause) {
  failures_.fetch_add(1);
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++unreported_;
    const auto now = std::chrono::steady_clock::now();
    if (reported_ && now - last_report_ < kReportEvery) return;
    line = base::Sprintf("[%s]%s: cannot start a thread (%d since the last notice): %s\n",
                         base::NowString(), owner_, unreported_, cause);
    unreported_ = 0;
    last_report_ = now;
    reported_ = true;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tasks
