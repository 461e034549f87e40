#include "tasks/patrol_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/value.h"
#include "support/output_capture.h"
#include "tasks/test_support.h"
#include "tasks/thread_faults.h"

namespace tasks {
namespace {

using std::chrono::milliseconds;
using test::Gate;
using test::WaitUntil;

// What the entries and commands did, in order, as one text.
class Trail {
 public:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mu_);
    text_ += s;
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  size_t Count(const std::string& s) {
    const std::string t = Text();
    size_t n = 0;
    for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + s.size())) ++n;
    return n;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

PatrolTask::patrolcb Say(Trail* trail, std::string what) {
  return [trail, what](const base::Value&, const std::vector<base::Value>&) { trail->Add(what); };
}

class PatrolTaskTest : public test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    patrol_->ConfigTick(milliseconds(2));
    patrol_->CheckStart();
  }
  void TearDown() override {
    patrol_->Stop();
    InTempDir::TearDown();
  }

  // Puts `mark` into the trail once every command posted before has been executed.
  void Mark(const std::string& mark) {
    patrol_->AddTaskOnceA1([this, mark](const base::Value&) { trail_.Add(mark); }, base::Value());
    ASSERT_TRUE(WaitUntil([&] { return trail_.Text().find(mark) != std::string::npos; }));
  }
  // Waits until `n` more periodic passes (each opened by the "|" entry) have started after
  // `mark`, and returns the trail from the mark on.
  std::string PassesAfter(const std::string& mark, size_t n) {
    std::string tail;
    EXPECT_TRUE(WaitUntil([&] {
      const std::string t = trail_.Text();
      tail = t.substr(t.find(mark));
      size_t bars = 0;
      for (char c : tail) bars += c == '|';
      return bars > n;  // the n-th pass has ended once the next one starts
    }));
    return tail;
  }

  std::shared_ptr<PatrolTask> patrol_ = NewPatrolTask();
  Trail trail_;
};

TEST_F(PatrolTaskTest, AnEntryGetsItsIdAndArgsAndRunsAtTheNextTick) {
  std::atomic<int> runs{0};
  base::Value seen_id;
  std::vector<base::Value> seen_args;
  patrol_->AddTask(int32_t{42}, 0,
                   [&](const base::Value& id, const std::vector<base::Value>& args) {
                     if (runs.load() == 0) {
                       seen_id = id;
                       seen_args = args;
                     }
                     runs.fetch_add(1);
                   },
                   {1, "x"});
  ASSERT_TRUE(WaitUntil([&] { return runs.load() >= 3; })) << "a zero interval runs every pass";
  patrol_->Stop();
  EXPECT_EQ(seen_id, base::Value(int32_t{42}));
  EXPECT_EQ(seen_args, (std::vector<base::Value>{1, "x"}));
}

TEST_F(PatrolTaskTest, ChangingAnEntryKeepsItsPlaceAndItsLastRun) {
  patrol_->AddTask("|", 0, Say(&trail_, "|"));
  patrol_->AddTask("A", base::kHour, Say(&trail_, "A"));
  patrol_->AddTask("B", 0, Say(&trail_, "B"));
  ASSERT_TRUE(WaitUntil([&] { return trail_.Count("|B") >= 1; }));
  EXPECT_NE(trail_.Text().find("|AB"), std::string::npos) << "new entries run at the next pass";

  // Same id, new work, still an hour: its last run stays, so it is not due.
  patrol_->AddTask("A", base::kHour, Say(&trail_, "a"));
  Mark("!");
  EXPECT_EQ(PassesAfter("!", 2).find('a'), std::string::npos);

  // Due at once now; it runs in its old place, before B.
  patrol_->AddTask("A", 0, Say(&trail_, "a"));
  Mark("?");
  const std::string tail = PassesAfter("?", 3);
  EXPECT_NE(tail.find("|aB|aB"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("Ba"), std::string::npos) << tail;
  EXPECT_EQ(trail_.Count("A"), 1u);
}

TEST_F(PatrolTaskTest, RemovingTakesOnlyTheEntryWithAnEqualId) {
  patrol_->AddTask("|", 0, Say(&trail_, "|"));
  patrol_->AddTask(int32_t{1}, 0, Say(&trail_, "1"));
  patrol_->AddTask("b", 0, Say(&trail_, "b"));
  patrol_->AddTask("c", 0, Say(&trail_, "c"));
  patrol_->RemoveTask(int64_t{1});  // another kind of value: not the same id
  patrol_->RemoveTask("zz");
  Mark("!");
  EXPECT_NE(PassesAfter("!", 2).find("|1bc|1bc"), std::string::npos);

  patrol_->RemoveTask("b");
  Mark("?");
  const std::string tail = PassesAfter("?", 3);
  EXPECT_NE(tail.find("|1c|1c"), std::string::npos) << tail;
  EXPECT_EQ(tail.substr(tail.find("|1c")).find('b'), std::string::npos) << tail;
}

TEST_F(PatrolTaskTest, TheIntervalCountsFromTheEndOfARun) {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> runs;
  patrol_->AddTask("slow", 60 * base::kMillisecond,
                   [&](const base::Value&, const std::vector<base::Value>&) {
                     const auto start = Clock::now();
                     std::this_thread::sleep_for(milliseconds(40));  // a long-running entry
                     std::lock_guard<std::mutex> lock(mu);
                     runs.emplace_back(start, Clock::now());
                   });
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mu);
    return runs.size() >= 2;
  }));
  std::lock_guard<std::mutex> lock(mu);
  const auto rest = runs[1].first - runs[0].second;
  // Counted from the start, the second run would begin only about 20 ms after the first ended.
  EXPECT_GE(rest, milliseconds(55));
}

TEST_F(PatrolTaskTest, OnceCommandsRunOnceOnThePatrolThreadInOrder) {
  std::thread::id patrol_thread;
  std::vector<base::Value> once_args;
  base::Value once_id;
  Gate first_started;
  Gate release;
  patrol_->AddTaskOnce("once",
                       [&](const base::Value& id, const std::vector<base::Value>& args) {
                         patrol_thread = std::this_thread::get_id();
                         once_id = id;
                         once_args = args;
                         trail_.Add("10;");
                       },
                       {7});
  patrol_->AddTaskOnceA1(
      [&](const base::Value& arg) {
        EXPECT_EQ(arg, base::Value("first"));
        EXPECT_EQ(std::this_thread::get_id(), patrol_thread);
        trail_.Add("11a-start;");
        first_started.Open();
        release.Wait();
        trail_.Add("11a-end;");
      },
      "first");
  patrol_->AddTaskOnceA1([&](const base::Value&) { trail_.Add("11b;"); }, base::Value());
  ASSERT_TRUE(first_started.Wait());
  release.Open();
  Mark("done;");
  EXPECT_EQ(trail_.Text(), "10;11a-start;11a-end;11b;done;");
  EXPECT_EQ(once_id, base::Value("once"));
  EXPECT_EQ(once_args, (std::vector<base::Value>{7}));
  EXPECT_NE(patrol_thread, std::this_thread::get_id());
}

TEST_F(PatrolTaskTest, EmptyCommandsAndUnknownKindsAreSkipped) {
  patrol_->PostCmd({});
  patrol_->PostCmd({5, "x"});
  patrol_->PostCmd({"not a kind", 1});
  Mark("alive");
  EXPECT_TRUE(patrol_->Started());
  EXPECT_EQ(trail_.Text(), "alive");
}

TEST_F(PatrolTaskTest, CheckStartTwiceStartsOneThread) {
  patrol_->CheckStart();
  patrol_->CheckStart();
  std::mutex mu;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    patrol_->AddTaskOnceA1(
        [&](const base::Value&) {
          std::lock_guard<std::mutex> lock(mu);
          threads.insert(std::this_thread::get_id());
        },
        base::Value());
  }
  Mark("end");
  EXPECT_EQ(threads.size(), 1u);
}

TEST_F(PatrolTaskTest, AFailingEntryIsRecordedAndThePassGoesOn) {
  const support::OutputCapture out(support::OutputCapture::kStdout);
  std::atomic<int> bad_runs{0};
  patrol_->AddTask("bad", base::kHour, [&](const base::Value&, const std::vector<base::Value>&) {
    bad_runs.fetch_add(1);
    throw std::runtime_error("entry failed");
  });
  patrol_->AddTask("good", 0, Say(&trail_, "g"));
  // Its last run never ended normally, so it is due again at every pass.
  ASSERT_TRUE(WaitUntil([&] { return bad_runs.load() >= 2 && trail_.Count("g") >= 2; }));
  EXPECT_TRUE(patrol_->Started());
  EXPECT_TRUE(WaitUntil([&] { return DumpText().find("entry failed") != std::string::npos; }));
  patrol_->Stop();
}

TEST_F(PatrolTaskTest, AFailingCommandEndsTheThreadUntilTheNextCheckStart) {
  struct Case {
    const char* name;
    std::vector<base::Value> cmd;
    std::string dumped;
  };
  const Case cases[] = {
      {"a once function raises",
       {kPatrolCmdOnceA1,
        base::Value::Object(std::make_shared<PatrolTask::OnceFunc>(
            [](const base::Value&) { throw std::runtime_error("once failed"); })),
        base::Value()},
       "once failed"},
      {"a command that does not match its layout",
       {kPatrolCmdSet, "id"},
       "patrol: command 0 does not match its layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::OutputCapture out(support::OutputCapture::kStdout);
    patrol_->CheckStart();
    patrol_->PostCmd(c.cmd);
    ASSERT_TRUE(WaitUntil([&] { return !patrol_->Started(); }));
    std::atomic<bool> ran{false};
    patrol_->AddTaskOnceA1([&](const base::Value&) { ran = true; }, base::Value());
    EXPECT_EQ(patrol_->PendingCmds(), 1u) << "commands wait for the next start";
    patrol_->CheckStart();
    EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return DumpText().find(c.dumped) != std::string::npos; }));
    patrol_->Stop();
  }
}

TEST(PatrolTaskStartTest, ARefusedStartIsUndoneAndTheNextCheckStartTriesAgain) {
  auto patrol = NewPatrolTask();
  patrol->ConfigTick(milliseconds(2));
  patrol->ConfigThreadStart(test::RefusingStarter([](int n) { return n == 1; }));
  testing::internal::CaptureStderr();
  patrol->CheckStart();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(patrol->Started());
  EXPECT_EQ(patrol->thread_start_failures(), 1);
  EXPECT_NE(err.find("PatrolTask: cannot start a thread"), std::string::npos) << err;
  Gate ran;
  patrol->AddTaskOnceA1([&ran](const base::Value&) { ran.Open(); }, base::Value());
  patrol->CheckStart();  // a command queued meanwhile waits for this thread
  EXPECT_TRUE(ran.Wait());
  patrol->Stop();
  EXPECT_FALSE(patrol->Started());
}

TEST(PatrolTaskStartTest, StopReturnsWhenTheThreadNeverStarted) {
  auto patrol = NewPatrolTask();
  patrol->ConfigThreadStart(test::RefusingStarter([](int) { return true; }));
  testing::internal::CaptureStderr();
  patrol->CheckStart();
  testing::internal::GetCapturedStderr();
  auto done = std::make_shared<Gate>();
  std::thread([patrol, done] {
    patrol->Stop();
    done->Open();
  }).detach();
  EXPECT_TRUE(done->Wait());
}

TEST(DefaultPatrolTaskTest, CallersRacingForItGetOneInstance) {
  constexpr int kThreads = 8;
  Gate go;
  std::vector<PatrolTask*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.Wait();
      got[static_cast<size_t>(i)] = &DefaultPatrolTask();
    });
  }
  go.Open();
  for (auto& t : threads) t.join();
  for (PatrolTask* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_TRUE(checkDefaultPatrol());
  EXPECT_EQ(&DefaultPatrolTask(), got[0]);
}

}  // namespace
}  // namespace tasks
