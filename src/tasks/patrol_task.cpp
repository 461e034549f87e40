#include "tasks/patrol_task.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "base/crash.h"
#include "base/error.h"
#include "base/process.h"
#include "base/sprintf.h"

namespace tasks {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void BadLayout(int64_t kind) {
  throw base::FatalError(base::Sprintf("patrol: command %d does not match its layout", kind));
}

template <class T>
std::shared_ptr<const T> ObjectOrBad(const base::Value& v, int64_t kind) {
  std::shared_ptr<const T> obj = v.ObjectAs<T>();
  if (!obj) BadLayout(kind);
  return obj;
}

// An argument list; an empty value stands for none.
std::vector<base::Value> ArgsOrBad(const base::Value& v, int64_t kind) {
  if (v.IsEmpty()) return {};
  return *ObjectOrBad<std::vector<base::Value>>(v, kind);
}

base::Value FuncValue(PatrolTask::patrolcb cb) {
  return base::Value::Object(std::make_shared<PatrolTask::patrolcb>(std::move(cb)));
}

base::Value ArgsValue(std::vector<base::Value> args) {
  return base::Value::Object(std::make_shared<std::vector<base::Value>>(std::move(args)));
}

std::vector<base::Value> OnceA1Cmd(PatrolTask::OnceFunc fn, base::Value arg) {
  return {kPatrolCmdOnceA1,
          base::Value::Object(std::make_shared<PatrolTask::OnceFunc>(std::move(fn))),
          std::move(arg)};
}

}  // namespace

PatrolTask::PatrolTask() : cmdChan_(kCmdCapacity) {
  lst_.reserve(1024);
}

std::shared_ptr<PatrolTask> NewPatrolTask() {
  return std::make_shared<PatrolTask>();
}

void PatrolTask::CheckStart() {
  int32_t expected = 0;
  if (!startFlag_.compare_exchange_strong(expected, 1)) return;
  stop_.store(false);
  running_.Add(1);
  const bool started = threads_.Start([self = shared_from_this()] {
    struct Leave {
      PatrolTask* p;
      ~Leave() {
        p->startFlag_.store(0);
        p->running_.Done();
      }
    } leave{self.get()};
    self->run();
  });
  if (!started) {
    startFlag_.store(0);
    running_.Done();
  }
}

void PatrolTask::Stop() {
  stop_.store(true);
  if (Started()) cmdChan_.Push({});  // wakes the thread
  running_.Wait();
}

void PatrolTask::PostCmd(std::vector<base::Value> cmd) {
  cmdChan_.Push(std::move(cmd));
}

void PatrolTask::AddTaskOnceA1(OnceFunc fn, base::Value arg) {
  PostCmd(OnceA1Cmd(std::move(fn), std::move(arg)));
}

bool PatrolTask::TryAddTaskOnceA1(OnceFunc fn, base::Value arg) {
  return cmdChan_.TryPush(OnceA1Cmd(std::move(fn), std::move(arg)));
}

void PatrolTask::AddTask(base::Value id, base::Duration minInterval, patrolcb cb,
                         std::vector<base::Value> args) {
  PostCmd({kPatrolCmdSet, std::move(id), minInterval, FuncValue(std::move(cb)),
           ArgsValue(std::move(args))});
}

void PatrolTask::RemoveTask(base::Value id) {
  PostCmd({kPatrolCmdRemove, std::move(id)});
}

void PatrolTask::AddTaskOnce(base::Value id, patrolcb cb, std::vector<base::Value> args) {
  PostCmd({kPatrolCmdOnce, std::move(id), FuncValue(std::move(cb)), ArgsValue(std::move(args))});
}

void PatrolTask::run() {
  Clock::time_point next = Clock::now() + std::chrono::nanoseconds(tick_ns_.load());
  for (;;) {
    if (stop_.load()) return;
    // A due tick goes first, so a steady stream of commands cannot starve the entries.
    if (Clock::now() < next) {
      std::optional<std::vector<base::Value>> cmd = cmdChan_.PopUntil(next);
      if (cmd) {
        execCmd(*cmd);
        continue;
      }
    }
    periodicPass();
    // The timer keeps at most one tick pending: a late pass does not bring a burst.
    next += std::chrono::nanoseconds(tick_ns_.load());
    const Clock::time_point now = Clock::now();
    if (next <= now) next = now + std::chrono::nanoseconds(tick_ns_.load());
  }
}

void PatrolTask::periodicPass() {
  innerDo_flag_ = 1;
  lastDo_t_ = base::Time::Now();
  for (const std::unique_ptr<patrolItem>& item : lst_) checkDo(*item);
  innerDo_flag_ = 0;
}

bool PatrolTask::checkDo(patrolItem& item) {
  try {
    if (!item.lastExec.IsZero() && base::Time::Now().Sub(item.lastExec) < item.minInterval) {
      return false;
    }
    item.cb(item.id, item.args);
    // Counted from the end of the run, so a slow entry still rests its full interval.
    item.lastExec = base::Time::Now();
    return true;
  } catch (...) {
    if (!base::CrashCaptureOn()) throw;
    base::PanicHandler(std::current_exception());
    return false;
  }
}

void PatrolTask::execCmd(const std::vector<base::Value>& cmd) {
  if (cmd.empty() || !cmd[0].IsInteger()) return;
  const int64_t kind = cmd[0].IsSigned() ? cmd[0].AsInt() : static_cast<int64_t>(cmd[0].AsUint());
  switch (kind) {
    case kPatrolCmdSet: {
      if (cmd.size() != 5 || !cmd[2].IsInteger()) BadLayout(kind);
      const base::Duration interval =
          cmd[2].IsSigned() ? cmd[2].AsInt() : static_cast<base::Duration>(cmd[2].AsUint());
      patrolcb cb = *ObjectOrBad<patrolcb>(cmd[3], kind);
      std::vector<base::Value> args = ArgsOrBad(cmd[4], kind);
      for (const std::unique_ptr<patrolItem>& item : lst_) {
        if (item->id == cmd[1]) {
          item->minInterval = interval;
          item->cb = std::move(cb);
          item->args = std::move(args);
          return;
        }
      }
      auto item = std::make_unique<patrolItem>();
      item->id = cmd[1];
      item->minInterval = interval;
      item->cb = std::move(cb);
      item->args = std::move(args);
      lst_.push_back(std::move(item));
      return;
    }
    case kPatrolCmdRemove: {
      if (cmd.size() != 2) BadLayout(kind);
      for (auto it = lst_.begin(); it != lst_.end(); ++it) {
        if ((*it)->id == cmd[1]) {
          lst_.erase(it);
          return;
        }
      }
      return;
    }
    case kPatrolCmdOnce: {
      if (cmd.size() != 4) BadLayout(kind);
      const patrolcb cb = *ObjectOrBad<patrolcb>(cmd[2], kind);
      const std::vector<base::Value> args = ArgsOrBad(cmd[3], kind);
      cb(cmd[1], args);  // unguarded: a fatal error here ends the thread
      return;
    }
    case kPatrolCmdOnceA1: {
      if (cmd.size() != 3) BadLayout(kind);
      const OnceFunc fn = *ObjectOrBad<OnceFunc>(cmd[1], kind);
      fn(cmd[2]);
      return;
    }
    default:
      return;
  }
}

// --- the process-wide instance ----------------------------------------------------------

namespace {

std::atomic<int32_t> g_patrol_create_flag{0};  // never reset
std::atomic<PatrolTask*> g_default_patrol{nullptr};
std::mutex g_patrol_mu;
std::condition_variable g_patrol_cv;

}  // namespace

bool checkDefaultPatrol() {
  if (g_default_patrol.load() != nullptr) return true;
  int32_t expected = 0;
  if (g_patrol_create_flag.compare_exchange_strong(expected, 1)) {
    // Never destroyed: its thread may run until the process ends.
    auto* holder = new std::shared_ptr<PatrolTask>(NewPatrolTask());
    {
      std::lock_guard<std::mutex> lock(g_patrol_mu);
      g_default_patrol.store(holder->get());
    }
    g_patrol_cv.notify_all();
  } else {
    std::unique_lock<std::mutex> lock(g_patrol_mu);
    g_patrol_cv.wait_for(lock, std::chrono::milliseconds(100),
                         [] { return g_default_patrol.load() != nullptr; });
  }
  return g_default_patrol.load() != nullptr;
}

PatrolTask& DefaultPatrolTask() {
  if (!checkDefaultPatrol()) throw base::FatalError(std::string(kDefaultPatrolTaskError));
  return *g_default_patrol.load();
}

}  // namespace tasks
