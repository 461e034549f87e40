// Runs the real program with its standard output on a full disk or closed: the output
// that is lost must show in the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

struct Result {
  int status = -1;
  std::string err;
};

// `redirect` is the shell's redirection of standard output.
Result RunInspect(const std::string& args, const std::string& redirect) {
  const support::TempDir dir("inspect_e2e");
  const std::string err_file = dir / "err.txt";
  const std::string cmd =
      "'" RTCM_INSPECT_BIN "' " + args + " " + redirect + " 2>'" + err_file + "'";
  const int rc = std::system(cmd.c_str());
  Result r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = support::ReadFile(err_file);
  return r;
}

TEST(InspectE2ETest, OutputThatCannotBeWrittenExitsOneWithTheReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::string sample = "'" RTCM_EXAMPLES_DIR "/sample.rtcm3'";
  struct Case {
    std::string args;
    std::string redirect;
    std::string want_err;
  };
  const std::string full = "rtcm-inspect: cannot write the output: No space left on device\n";
  const Case cases[] = {
      {"frames " + sample, ">/dev/full", full},
      {"epochs " + sample, ">/dev/full", full},
      {"report " + sample + " -json", ">/dev/full", full},
      {"report " + sample, ">/dev/full", full},
      {"-version", ">/dev/full", full},
      {"frames " + sample, ">&-", "rtcm-inspect: cannot write the output: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.redirect);
    const Result r = RunInspect(c.args, c.redirect);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.want_err);
  }
}

}  // namespace
