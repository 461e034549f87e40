#include "tasks/multi_group_task.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "base/crash.h"
#include "base/process.h"
#include "base/sprintf.h"
#include "base/time_text.h"
#include "tasks/patrol_task.h"

namespace tasks {
namespace {

void WriteStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int64_t UnixNs(base::Time t) {
  return t.UnixSeconds() * base::kSecond + t.Nanosecond();
}

// Runs `f` when the scope ends, however it ends.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;
  ~OnExit() { f_(); }

 private:
  F f_;
};

}  // namespace

MultiGroupTask::MultiGroupTask()
    : channelPool_([this] {
        channelPool_newN_.fetch_add(1);
        return std::unique_ptr<Channel>(onNewChannel());
      }) {}

MultiGroupTask::~MultiGroupTask() {
  // No thread of ours is left (they hold the executor alive): the live channels are ours.
  std::vector<ChannelRef> refs;
  channelMap_.Snapshot(refs);
  for (const ChannelRef& ref : refs) delete ref.ch;
}

std::shared_ptr<MultiGroupTask> NewMultiGroupTask() {
  return std::make_shared<MultiGroupTask>();
}

MultiGroupTask::Channel* MultiGroupTask::onNewChannel() {
  return new Channel(channel_max_queue_size.load(), base::DebugMode() == 1);
}

std::string MultiGroupTask::latestcleanupmsg() const {
  std::lock_guard<std::mutex> lock(msg_mu_);
  return latestcleanupmsg_;
}

std::string MultiGroupTask::warnmsg() const {
  std::lock_guard<std::mutex> lock(msg_mu_);
  return warnmsg_;
}

base::Time MultiGroupTask::last_free_channel_t() const {
  const int64_t ns = last_free_channel_ns_.load();
  if (ns == INT64_MIN) return base::Time();
  return base::Time::FromUnix(ns / base::kSecond, ns % base::kSecond, base::Zone::kLocal);
}

std::shared_ptr<TaskPool> MultiGroupTask::taskPool() const {
  std::lock_guard<std::mutex> lock(pool_mu_);
  return taskPool_;
}

// --- posting ------------------------------------------------------------------------------

base::Error MultiGroupTask::PostTaskArgs(const base::Value& groupID,
                                         std::function<void(MultiGroupTaskRec&)> cb,
                                         std::vector<base::Value> args) {
  auto rec = std::make_shared<MultiGroupTaskRec>();
  rec->Args = std::move(args);
  rec->Cb = std::move(cb);
  return PostTask(groupID, std::move(rec));
}

base::Error MultiGroupTask::PostTask(const base::Value& groupID, TaskRecPtr rec) {
  return postTask(groupID, std::move(rec), true);
}

MultiGroupTask::ChannelRef MultiGroupTask::channelFor(const base::Value& groupID) {
  // A live group's channel is found without touching the pool.
  if (std::optional<ChannelRef> found = channelMap_.Load(groupID)) return *found;
  Channel* fresh = channelPool_.Get();
  fresh->in_pool.store(false);
  int32_t work_max = 1;
  if (std::optional<int32_t> v = config_channel_max_work_num_.Load(groupID)) {
    work_max = *v < 0 ? 1 : *v;
  }
  fresh->prepare(groupID, work_max);
  auto [got, loaded] = channelMap_.LoadOrStore(groupID, ChannelRef{fresh, fresh->generation()});
  if (loaded) {
    releaseChannel(*fresh);
  } else {
    channel_size_.fetch_add(1);
    map_version_.fetch_add(1);  // after the insert: a walker that sees it sees the channel
  }
  return got;
}

base::Error MultiGroupTask::postTask(const base::Value& groupID, TaskRecPtr rec,
                                     bool capture_stack) {
  if (isTerminated_.load() == 1) return base::Error::New(std::string(kErrStoppedPush));
  if (groupID.IsFloat() && std::isnan(groupID.AsFloat())) {
    return base::Error::New(std::string(kErrNaNGroup));
  }
  if (capture_stack && base::DebugMode() == 1) rec->CallStack = CapturedStack::Capture(true);
  rec->groupID = groupID;

  // Counted before the second look at the stop flag: whoever takes the last look at the
  // queues for Stop waits until no post is in flight, so a post that saw the executor
  // running has queued its task by then.
  posting_.fetch_add(1);
  OnExit landed([this] { posting_.fetch_sub(1); });
  if (isTerminated_.load() == 1) return base::Error::New(std::string(kErrStoppedPush));

  std::shared_ptr<ChannelQueue> announce;
  if (workType.load() == kWorkTypePool) {
    {
      std::lock_guard<std::mutex> lock(pool_mu_);
      announce = postTaskChan_;
    }
    if (started_.load() == 0 || !announce) {
      return base::Error::New(std::string(kErrStoppedPush));
    }
  }
  Monitor_push->Delta(1);
  for (;;) {
    ChannelRef ref = channelFor(groupID);
    Channel& ch = *ref.ch;
    const int32_t queued = taskcnt_.fetch_add(1) + 1;
    bool stale = false;
    if (base::Error err = ch.pushFor(rec, groupID, &ref.gen, &stale)) {
      taskcnt_.fetch_sub(1);
      if (stale) {
        // The clean-up took the channel after we looked it up: the group gets a fresh one
        // once the old one is out of the map.
        std::this_thread::yield();
        continue;
      }
      pushfailcnt_.fetch_add(1);
      return err;
    }
    if (announce) {
      announce->Push(&ch);
      return base::Error();
    }
    // A held channel is drained by its holder, which looks again after each release.
    if (ch.hasRoomForWorker()) wakeOne();
    if (workType.load() == kWorkTypeWorker && FixedWorker.load() == 0) {
      const int32_t grow_at = config_grow_work_if_task_num.load();
      // A request the patrol thread would drop (the channel is held, or no worker may be
      // added) is not sent at all.
      if (grow_at > 0 && queued > grow_at && ch.needWorker() &&
          worker_num_.load() < config_max_work_num.load()) {
        requestGrow(ch);
      }
    }
    return base::Error();
  }
}

void MultiGroupTask::releaseChannel(Channel& ch) {
  const int32_t work = ch.task_current_work_cnt();
  const int32_t queued = ch.queue_size();
  if (work != 0 || queued != 0) {
    WriteStderr(
        base::Sprintf("[BUG][%s]releaseChannel[%s] err: task_current_work_cnt(%d), task-size:%d",
                      base::NowString(), ch.IDText(), work, queued));
  }
  bool expected = false;
  if (ch.in_pool.compare_exchange_strong(expected, true)) channelPool_.Put(&ch);
}

void MultiGroupTask::requestGrow(Channel& ch) {
  if (ch.grow_pending.exchange(true)) return;
  PatrolTask::OnceFunc fn = [self = shared_from_this(), chp = &ch](const base::Value&) {
    chp->grow_pending.store(false);
    if (chp->needWorker()) self->checkGrowWork();
  };
  // Posting never waits on the patrol thread: when its queue is full a short thread of
  // our own waits instead.
  if (checkDefaultPatrol() && DefaultPatrolTask().TryAddTaskOnceA1(fn, base::Value())) return;
  if (!threads_.Start(
          [fn = std::move(fn)] { DefaultPatrolTask().AddTaskOnceA1(fn, base::Value()); })) {
    ch.grow_pending.store(false);  // the request is lost: the next post may ask again
  }
}

// --- waiting for work --------------------------------------------------------------------

void MultiGroupTask::wakeOne() {
  work_seq_.fetch_add(1);
  // One wake in flight is enough: the woken thread passes it on when it claims work and
  // more is queued.
  if (sleepers_.load() > 0 && !wake_pending_.exchange(true)) {
    // Taking the lock once orders us after a waiter's predicate check; notifying outside
    // it spares the woken thread a fight for the lock.
    { std::lock_guard<std::mutex> lock(idle_mu_); }
    idle_cv_.notify_one();
  }
}

void MultiGroupTask::wakeAll() {
  work_seq_.fetch_add(1);
  { std::lock_guard<std::mutex> lock(idle_mu_); }
  idle_cv_.notify_all();
}

void MultiGroupTask::waitWork(uint64_t seen) {
  {
    std::unique_lock<std::mutex> lock(idle_mu_);
    sleepers_.fetch_add(1);
    idle_cv_.wait_for(lock, idleWait(),
                      [&] { return work_seq_.load() != seen || isTerminated_.load() == 1; });
    sleepers_.fetch_sub(1);
  }
  wake_pending_.store(false);
}

void MultiGroupTask::passWakeOn(const Channel& claimed) {
  // Tasks queued beyond the claimed channel's own: somebody else may take them.
  if (taskcnt_.load() > claimed.queue_size()) wakeOne();
}

// --- start and stop ----------------------------------------------------------------------

void MultiGroupTask::Start() {
  const uint8_t type = workType.load();
  if (type == kWorkTypePool) {
    isTerminated_.store(0);
    startPool();
    return;
  }
  if (type != kWorkTypeWorker) {
    isTerminated_.store(0);
    startScan();
    return;
  }
  PatrolTask& patrol = DefaultPatrolTask();
  patrol.CheckStart();
  isTerminated_.store(0);
  // A minimum above the maximum could never be reached.
  if (config_min_work_num.load() > config_max_work_num.load()) {
    config_min_work_num.store(config_max_work_num.load());
  }
  while (worker_num_.load() < config_min_work_num.load() && checkGrowWork()) {
  }
}

void MultiGroupTask::Stop() {
  isTerminated_.store(1);
  std::shared_ptr<ChannelQueue> q;
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    q = std::exchange(postTaskChan_, nullptr);
  }
  if (q) q->Push(nullptr);
  wakeAll();
  closeWg_.Wait();
  while (posting_.load() != 0) std::this_thread::yield();
  // Scan mode leaves unclaimed channels' tasks for the next Start.
  if (workType.load() != kWorkTypeScan) drainAfterStop();
}

void MultiGroupTask::drainAfterStop() {
  // Normally empty: only a failed thread start or pool tasks dropped unstarted leave work.
  std::vector<ChannelRef> refs;
  channelMap_.Snapshot(refs);
  for (const ChannelRef& ref : refs) recheckAfterRelease(*ref.ch);
}

// --- worker mode -------------------------------------------------------------------------

bool MultiGroupTask::checkGrowWork() {
  if (worker_num_.fetch_add(1) + 1 > config_max_work_num.load()) {
    worker_num_.fetch_sub(1);
    return false;
  }
  // Counted before the thread exists and before the stop check, so Stop either waits for
  // the worker or the worker is never started.
  closeWg_.Add(1);
  if (isTerminated_.load() == 1 ||
      !threads_.Start([self = shared_from_this()] { self->doWorker(); })) {
    worker_num_.fetch_sub(1);
    closeWg_.Done();
    return false;
  }
  return true;
}

bool MultiGroupTask::tryRetireWorker() {
  // The test and the decrement are one step: retirement never goes below the minimum.
  int32_t n = worker_num_.load();
  while (n > config_min_work_num.load()) {
    if (worker_num_.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

void MultiGroupTask::refreshSnapshot(ChannelSnapshot& snap) const {
  // Read before the copy: a change made during the copy shows as a newer version next time.
  const uint64_t version = map_version_.load();
  if (snap.owner == this && snap.version == version) return;
  channelMap_.Snapshot(snap.refs);
  snap.owner = this;
  snap.version = version;
}

bool MultiGroupTask::removeChannel(const base::Value& key, const ChannelRef& ref) {
  if (!channelMap_.CompareAndDelete(key, ref)) return false;
  channel_size_.fetch_sub(1);
  map_version_.fetch_add(1);
  return true;
}

MultiGroupTask::Channel* MultiGroupTask::PickChannel() {
  // The map changes only when a group comes or goes, so each worker keeps its copy until
  // then. A stale copy is harmless: a channel gone back to the pool has nothing to claim.
  thread_local ChannelSnapshot snap;
  refreshSnapshot(snap);
  const size_t n = snap.refs.size();
  // Each worker starts where it left off, so they do not all queue up on the first channels.
  const size_t start = n == 0 ? 0 : snap.next_start++ % n;
  for (size_t i = 0; i < n; ++i) {
    Channel* ch = snap.refs[(start + i) % n].ch;
    if (ch->tryBeginWork()) return ch;
  }
  return nullptr;
}

void MultiGroupTask::doWorker() {
  const uint64_t id = base::TaskThreadId().value;
  bool retired = false;
  OnExit leave([this, &retired] {
    if (!retired) worker_num_.fetch_sub(1);
    closeWg_.Done();
  });
  int idle = 0;
  for (;;) {
    const uint64_t seen = work_seq_.load();
    // Read before looking: once stopped with no post in flight, every accepted task is
    // queued, so finding nothing to claim means nothing is left for this worker.
    const bool last_look = isTerminated_.load() == 1 && posting_.load() == 0;
    if (Channel* ch = PickChannel()) {
      passWakeOn(*ch);
      ch->last_thread_id.store(id);
      ch->set_last_exec_start_T(base::Time::Now());
      {
        OnExit release([ch] { ch->endWork(); });
        doChannelWork(*ch);
      }
      idle = 0;
      continue;
    }
    if (last_look) return;
    if (isTerminated_.load() == 1) {
      std::this_thread::yield();  // a post that got in before the stop is still landing
      continue;
    }
    ++idle;
    if (idle % 10 == 0) {
      if (FixedWorker.load() == 0 && tryRetireWorker()) {
        retired = true;
        return;
      }
      doIdle();
    }
    waitWork(seen);
  }
}

// --- scan mode ---------------------------------------------------------------------------

void MultiGroupTask::startScan() {
  int32_t expected = 0;
  if (!started_.compare_exchange_strong(expected, 1)) return;
  closeWg_.Add(1);
  if (!threads_.Start([self = shared_from_this()] { self->scanDispatcher(); })) {
    started_.store(0);
    closeWg_.Done();
  }
}

void MultiGroupTask::scanDispatcher() {
  OnExit leave([this] {
    started_.store(0);
    closeWg_.Done();
  });
  int idle = 0;  // never reset: every 10th empty pass cleans up
  ChannelSnapshot snap;
  while (isTerminated_.load() == 0) {
    const uint64_t seen = work_seq_.load();
    refreshSnapshot(snap);
    int launched = 0;
    for (const ChannelRef& ref : snap.refs) {
      Channel* ch = ref.ch;
      if (!ch->tryBeginWork()) continue;
      if (worker_num_.fetch_add(1) + 1 < config_max_work_num.load()) {
        closeWg_.Add(1);
        if (threads_.Start([self = shared_from_this(), ch] { self->innerDoWork(*ch); })) {
          ++launched;
          continue;
        }
        closeWg_.Done();  // not started: the channel is given back and tried again later
      }
      worker_num_.fetch_sub(1);
      ch->endWork();
      break;
    }
    if (launched > 0) {
      std::this_thread::yield();
      continue;
    }
    ++idle;
    if (idle % 10 == 0) doIdle();
    waitWork(seen);
  }
}

void MultiGroupTask::innerDoWork(Channel& ch) {
  const uint64_t id = base::DebugMode() == 1 ? base::TaskThreadId().value : 0;
  OnExit leave([this, &ch] {
    worker_num_.fetch_sub(1);
    ch.endWork();
    // Tasks that came after the last Pop, or a free slot: the dispatcher looks again now.
    wakeOne();
    closeWg_.Done();
  });
  ch.last_thread_id.store(id);
  ch.set_last_exec_start_T(base::Time::Now());
  doChannelWork(ch);
}

// --- pool mode ---------------------------------------------------------------------------

void MultiGroupTask::startPool() {
  int32_t expected = 0;
  if (!started_.compare_exchange_strong(expected, 1)) return;
  closeWg_.Add(1);
  const int32_t cap = channel_max_queue_size.load();
  auto q = std::make_shared<ChannelQueue>(cap > 0 ? static_cast<size_t>(cap) : 1);
  std::shared_ptr<TaskPool> pool = NewTaskPool(cap);
  pool->WorkMin.store(config_min_work_num.load());
  pool->WorkMax.store(config_max_work_num.load());
  pool->ConfigThreadStart(threads_.Get());
  pool->RunMinWorkers();
  if (!threads_.Start([self = shared_from_this(), q, pool] { self->poolDispatcher(q, pool); })) {
    pool->Close();
    started_.store(0);
    closeWg_.Done();
    return;
  }
  // Published before Start returns, so a post right after Start finds them.
  std::lock_guard<std::mutex> lock(pool_mu_);
  postTaskChan_ = q;
  taskPool_ = pool;
}

namespace {

// A channel claim handed to the pool with a task. The pool drops tasks it has not started
// when it closes: the claim is then given back, so the channel is not held for ever.
class PoolClaim {
 public:
  explicit PoolClaim(multi_group_task_channel* ch) : ch_(ch) {}
  PoolClaim(const PoolClaim&) = delete;
  PoolClaim& operator=(const PoolClaim&) = delete;
  ~PoolClaim() {
    if (!taken_) ch_->endWork();
  }
  // The running task takes over the claim.
  multi_group_task_channel& Take() {
    taken_ = true;
    return *ch_;
  }

 private:
  multi_group_task_channel* ch_;
  bool taken_ = false;  // by the one task that holds the claim
};

}  // namespace

void MultiGroupTask::poolDispatcher(const std::shared_ptr<ChannelQueue>& q,
                                    const std::shared_ptr<TaskPool>& pool) {
  OnExit leave([this, &q, &pool] { endPool(*q, *pool); });
  int idle = 0;
  for (;;) {
    std::optional<Channel*> item = q->PopFor(idleWait());
    if (item) {
      Channel* ch = *item;
      if (ch == nullptr) return;  // Stop
      // A channel still held drops its announcement: the holder re-checks after release.
      if (ch->tryBeginWork()) {
        auto claim = std::make_shared<PoolClaim>(ch);
        pool->PostTask(
            [self = shared_from_this(), claim](TaskWorker& w, const std::vector<base::Value>&) {
              self->poolRun(w, claim->Take());
            });
      }
      idle = 0;
      continue;
    }
    ++idle;
    if (idle % 10 == 0) doIdle();
  }
}

void MultiGroupTask::endPool(ChannelQueue& q, TaskPool& pool) {
  pool.Close();
  // A post that got in before the stop may wait for room to announce: make room until none
  // is in flight. Stop runs what their announcements would have started.
  while (posting_.load() != 0) {
    if (!q.TryPop()) std::this_thread::yield();
  }
  started_.store(0);
  closeWg_.Done();
}

void MultiGroupTask::poolRun(const TaskWorker& worker, Channel& ch) {
  worker_num_.fetch_add(1);
  closeWg_.Add(1);
  OnExit leave([this] {
    worker_num_.fetch_sub(1);
    closeWg_.Done();
  });
  ch.set_last_exec_start_T(base::Time::Now());
  ch.last_thread_id.store(worker.ThreadId);
  {
    OnExit release([&ch] { ch.endWork(); });
    doChannelWork(ch);
  }
  recheckAfterRelease(ch);
}

void MultiGroupTask::recheckAfterRelease(Channel& ch) {
  // A task posted after the last Pop but before the release had its announcement dropped
  // (the channel was still held): take the channel again rather than leave that task
  // waiting for the group's next post.
  while (ch.tryBeginWork()) {
    OnExit release([&ch] { ch.endWork(); });
    doChannelWork(ch);
  }
}

// --- the run loop and the clean-up ------------------------------------------------------

void MultiGroupTask::doChannelWork(Channel& ch) {
  ch.task_current_busy_cnt.fetch_add(1);
  OnExit leave([&ch] { ch.task_current_busy_cnt.fetch_sub(1); });
  // Ends only on an empty queue: one claim drains whatever is posted while it runs.
  while (TaskRecPtr rec = ch.Pop()) {
    taskcnt_.fetch_sub(1);
    popcnt_.fetch_add(1);
    if (isTerminated_.load() == 1) rec->err = base::Error::New(std::string(kErrWorkStopped));
    rec->CallBack();
  }
}

void MultiGroupTask::doIdle() {
  const double timeout = free_channel_timeout_secs.load();
  if (!(timeout > 0)) return;
  int32_t expected = 0;
  if (!free_channel_flag_.compare_exchange_strong(expected, 1)) return;
  OnExit leave([this] { free_channel_flag_.store(0); });
  const int64_t last = last_free_channel_ns_.load();
  const int64_t now = UnixNs(base::Time::Now());
  if (last == INT64_MIN ||
      static_cast<double>(now - last) / static_cast<double>(base::kSecond) > timeout) {
    cleanup(timeout);
    last_free_channel_ns_.store(UnixNs(base::Time::Now()));
  }
}

void MultiGroupTask::cleanup(double timeout_secs) {
  std::vector<ChannelRef> snapshot;
  channelMap_.Snapshot(snapshot);
  int n = 0;
  for (const ChannelRef& ref : snapshot) {
    Channel& ch = *ref.ch;
    if (!ch.tryMarkCleanup(timeout_secs)) continue;
    // Only the clean-up removes entries; the entry is still this channel.
    if (!removeChannel(ch.id, ref)) continue;
    if (const int32_t left = ch.queue_size(); left > 0) {
      const std::string text = base::Sprintf("[BUG][%s][%s]清理完后,队列中居然还有任务:%d\n",
                                             base::NowString(), base::Sprintf("%p", ch.id), left);
      {
        std::lock_guard<std::mutex> lock(msg_mu_);
        warnmsg_ = text;
      }
      WriteStderr(text);
      doFatalCb(ch, base::Error::New(text));
    }
    releaseChannel(ch);
    ++n;
  }
  if (n > 0) {
    std::string msg = base::Sprintf("[%s]清理[%d]没有使用的通道", base::NowString(), n);
    std::lock_guard<std::mutex> lock(msg_mu_);
    latestcleanupmsg_ = std::move(msg);
  }
}

void MultiGroupTask::doFatalCb(Channel& ch, const base::Error& err) {
  while (TaskRecPtr rec = ch.Pop()) {
    taskcnt_.fetch_sub(1);
    popcnt_.fetch_add(1);
    if (OnFatalCallBack) {
      OnFatalCallBack(*this, rec, err);
      continue;
    }
    // Nobody to hand it to: back to its group, which gets a fresh channel. When that is
    // refused too, the task runs now with the refusal in err rather than vanish.
    if (base::Error again = postTask(rec->groupID, rec, false)) {
      rec->err = again;
      rec->CallBack();
    }
  }
}

// --- the process-wide executor -----------------------------------------------------------

namespace {

std::atomic<int32_t> g_workers_create_flag{0};  // never reset
std::atomic<MultiGroupTask*> g_default_workers{nullptr};
std::mutex g_workers_mu;
std::condition_variable g_workers_cv;

}  // namespace

bool checkDefaultWorkers() {
  if (g_default_workers.load() != nullptr) return true;
  int32_t expected = 0;
  if (g_workers_create_flag.compare_exchange_strong(expected, 1)) {
    // Never destroyed: its dispatcher runs until the process ends.
    auto* holder = new std::shared_ptr<MultiGroupTask>(NewMultiGroupTask());
    MultiGroupTask& ex = **holder;
    // Set up before anyone else can see it: a post must never meet the worker-mode default.
    ex.ConfigMaxWork(128);
    ex.ConfigMinWork(20);
    ex.ConfigChannelMaxQueueSize(8192);
    ex.workType.store(kWorkTypeScan);
    ex.Start();
    {
      std::lock_guard<std::mutex> lock(g_workers_mu);
      g_default_workers.store(&ex);
    }
    g_workers_cv.notify_all();
  } else {
    std::unique_lock<std::mutex> lock(g_workers_mu);
    g_workers_cv.wait_for(lock, std::chrono::milliseconds(100),
                          [] { return g_default_workers.load() != nullptr; });
  }
  return g_default_workers.load() != nullptr;
}

MultiGroupTask& DefaultWorkers() {
  if (!checkDefaultWorkers()) throw base::FatalError(std::string(kDefaultWorkersError));
  return *g_default_workers.load();
}

}  // namespace tasks
