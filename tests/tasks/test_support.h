// Helpers for the task tests: a one-shot gate, a bounded wait on a condition, a debug-mode
// switch that restores itself, and a fixture that keeps crash dumps out of the build tree.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "base/process.h"

namespace tasks::test {

// Only keeps a broken build from hanging the run; never part of what is tested.
inline constexpr std::chrono::seconds kSafetyTimeout{20};

// Opened once; every waiter then passes.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kSafetyTimeout, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mu_);
    return open_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Polls a condition that no one signals (an atomic count, say) until it holds.
template <class F>
bool WaitUntil(F cond) {
  const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ScopedDebugMode {
 public:
  explicit ScopedDebugMode(int mode) : saved_(base::DebugMode()) { base::SetDebugMode(mode); }
  ~ScopedDebugMode() { base::SetDebugMode(saved_); }
  ScopedDebugMode(const ScopedDebugMode&) = delete;
  ScopedDebugMode& operator=(const ScopedDebugMode&) = delete;

 private:
  int saved_;
};

// Runs each test in a fresh working directory, so crash dumps land in a log/ that is
// removed afterwards; counts the dumps written.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("tasks-test-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  int DumpCount() const {
    if (!std::filesystem::is_directory(dir_ / "log")) return 0;
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "log")) {
      (void)e;
      ++n;
    }
    return n;
  }

  // Every dump written so far, concatenated.
  std::string DumpText() const {
    std::string all;
    if (!std::filesystem::is_directory(dir_ / "log")) return all;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "log")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

  std::filesystem::path old_cwd_;
  std::filesystem::path dir_;
};

}  // namespace tasks::test
