// The grouped executor under load: many posters over many groups while idle channels
// are cleaned up all the time, in each work type, for a fixed time; and Stop racing with
// posts, round after round on one restarted executor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/value.h"
#include "tasks/multi_group_task.h"
#include "tasks/thread_faults.h"

namespace tasks {
namespace {

constexpr auto kRunFor = std::chrono::milliseconds(1500);
constexpr auto kSafetyNet = std::chrono::seconds(30);  // only keeps a broken build from hanging
constexpr int kGroups = 48;
constexpr int kPosters = 8;

struct Mode {
  const char* name;
  uint8_t type;
  friend void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }
};

// Per (group, poster): the sequence numbers accepted, and those that ran, in order.
struct Ledger {
  std::mutex mu;
  std::map<std::pair<int, int>, std::vector<int>> accepted, ran;
  std::vector<std::atomic<int>> inside = std::vector<std::atomic<int>>(kGroups);
  std::atomic<int> overlaps{0};
  std::atomic<int64_t> ran_count{0};
};

class ExecutorStressTest : public ::testing::TestWithParam<Mode> {};

TEST_P(ExecutorStressTest, EveryAcceptedTaskRunsOnceInItsGroupsOrderWhileChannelsAreCleanedUp) {
  auto ex = NewMultiGroupTask();
  ex->workType.store(GetParam().type);
  ex->ConfigMinWork(2);
  ex->ConfigMaxWork(8);
  // Channels idle for a millisecond are cleaned up, and the check runs often.
  ex->free_channel_timeout_secs.store(0.001);
  ex->ConfigIdleWait(std::chrono::microseconds(200));
  ex->ConfigChannelMaxQueueSize(64);  // small queues: some posts are refused
  ex->Start();

  Ledger ledger;
  std::atomic<int64_t> accepted_count{0}, refused_count{0};
  const auto until = std::chrono::steady_clock::now() + kRunFor;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      std::mt19937 rng(static_cast<unsigned>(p) + 1);
      std::vector<int> next(kGroups, 0);
      while (std::chrono::steady_clock::now() < until) {
        const int g = static_cast<int>(rng() % kGroups);
        const int seq = next[static_cast<size_t>(g)]++;
        const base::Error err = ex->PostTaskArgs(
            g,
            [&ledger](MultiGroupTaskRec& rec) {
              const int group = static_cast<int>(rec.Args[0].AsInt());
              if (ledger.inside[static_cast<size_t>(group)].fetch_add(1) != 0) {
                ledger.overlaps.fetch_add(1);
              }
              {
                std::lock_guard<std::mutex> lock(ledger.mu);
                ledger.ran[{group, static_cast<int>(rec.Args[1].AsInt())}].push_back(
                    static_cast<int>(rec.Args[2].AsInt()));
              }
              ledger.inside[static_cast<size_t>(group)].fetch_sub(1);
              ledger.ran_count.fetch_add(1);
            },
            {g, p, seq});
        if (err.Ok()) {
          accepted_count.fetch_add(1);
          std::lock_guard<std::mutex> lock(ledger.mu);
          ledger.accepted[{g, p}].push_back(seq);
        } else {
          refused_count.fetch_add(1);
        }
        // Now and then a pause long enough for idle channels to be cleaned up.
        if (rng() % 512 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  for (auto& t : posters) t.join();
  const auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
  while (ledger.ran_count.load() < accepted_count.load() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Let a late duplicate show up before the books are compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ex->Stop();

  std::lock_guard<std::mutex> lock(ledger.mu);
  EXPECT_GT(accepted_count.load(), 0);
  EXPECT_EQ(ledger.ran_count.load(), accepted_count.load());
  EXPECT_EQ(ex->pushfailcnt(), refused_count.load());
  EXPECT_EQ(ledger.overlaps.load(), 0);
  EXPECT_EQ(ledger.ran.size(), ledger.accepted.size());
  for (const auto& [key, seqs] : ledger.accepted) {
    EXPECT_EQ(ledger.ran[key], seqs) << "group " << key.first << ", poster " << key.second;
  }
  RecordProperty("accepted", std::to_string(accepted_count.load()));
  RecordProperty("refused", std::to_string(refused_count.load()));
}

INSTANTIATE_TEST_SUITE_P(AllWorkTypes, ExecutorStressTest,
                         ::testing::Values(Mode{"worker", kWorkTypeWorker},
                                           Mode{"scan", kWorkTypeScan},
                                           Mode{"pool", kWorkTypePool}),
                         [](const auto& p) { return std::string(p.param.name); });

class StopRaceStressTest : public ::testing::TestWithParam<Mode> {};

TEST_P(StopRaceStressTest, EveryPostIsRefusedOrRunsBeforeStopReturnsAcrossRestarts) {
  auto ex = NewMultiGroupTask();
  ex->workType.store(GetParam().type);
  ex->ConfigMinWork(2);
  ex->ConfigMaxWork(8);
  ex->config_grow_work_if_task_num.store(1);
  ex->free_channel_timeout_secs.store(0.001);  // channels cleaned up between rounds too
  ex->ConfigIdleWait(std::chrono::microseconds(200));
  const test::StopRaceTally t = test::RaceStopWithPosts(*ex, 100'000, kRunFor, kPosters);
  EXPECT_GT(t.rounds, 1);
  EXPECT_EQ(t.rounds_losing, 0) << t.lost << " tasks not run at Stop in " << t.rounds << " rounds";
  EXPECT_EQ(t.never_ran, 0);
  EXPECT_EQ(t.late_starts, 0);
  EXPECT_EQ(t.other_refusals, 0);
  RecordProperty("rounds", std::to_string(t.rounds));
  RecordProperty("accepted", std::to_string(t.accepted));
}

INSTANTIATE_TEST_SUITE_P(RunEverythingAtStop, StopRaceStressTest,
                         ::testing::Values(Mode{"worker", kWorkTypeWorker},
                                           Mode{"pool", kWorkTypePool}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tasks
