// Helpers for the task tests: the shared gate and bounded wait, a debug-mode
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
#include "support/gate.h"

namespace tasks::test {

using support::Gate;
using support::kSafetyTimeout;
using support::WaitUntil;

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
