#include "base/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace base {
namespace {

namespace fs = std::filesystem;

// Start-up state is process-wide: put the arguments and the working directory back.
class ProcessStateTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_args_ = ProcessArgs();
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(cwd_);
    std::vector<const char*> argv;
    for (const std::string& a : saved_args_) argv.push_back(a.c_str());
    InitProcessState(static_cast<int>(argv.size()), argv.data());
  }

  std::vector<std::string> saved_args_;
  fs::path cwd_;
};

TEST_F(ProcessStateTest, InitKeepsTheArgumentsAndFixesTheDirectories) {
  const char* argv[] = {"/usr/local/bin/rtcm-analyzer", "-rtcmfile", "a.rtcm"};
  InitProcessState(3, argv);
  EXPECT_EQ(ProcessArgs(),
            (std::vector<std::string>{"/usr/local/bin/rtcm-analyzer", "-rtcmfile", "a.rtcm"}));
  EXPECT_EQ(ExecuteFileDir(), "/usr/local/bin");
  EXPECT_EQ(DumpLogDir(), "log/");  // relative: dumps land below the working directory
}

TEST_F(ProcessStateTest, BareProgramNameGivesTheWorkingDirectory) {
  const char* argv[] = {"rtcm-analyzer"};
  InitProcessState(1, argv);
  EXPECT_EQ(ExecuteFileDir(), fs::current_path().string());
}

TEST_F(ProcessStateTest, ExecuteFileDirIsEmptyWhenItCannotBeWorkedOut) {
  const fs::path gone =
      fs::temp_directory_path() / ("process_test_gone_" + std::to_string(::getpid()));
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);
  const char* argv[] = {"bin/rtcm-analyzer"};
  InitProcessState(1, argv);
  EXPECT_EQ(ExecuteFileDir(), "");
  EXPECT_EQ(DumpLogDir(), "log/");
}

TEST_F(ProcessStateTest, SetProcessArgsReplacesTheWholeList) {
  const char* first[] = {"a", "b", "c"};
  SetProcessArgs(3, first);
  const char* second[] = {"x"};
  SetProcessArgs(1, second);
  EXPECT_EQ(ProcessArgs(), std::vector<std::string>{"x"});
}

TEST(DebugModeTest, HoldsTheLastValueSet) {
  const int saved = DebugMode();
  for (int mode : {1, 0, 7, -1}) {
    SetDebugMode(mode);
    EXPECT_EQ(DebugMode(), mode);
  }
  SetDebugMode(saved);
}

}  // namespace
}  // namespace base
