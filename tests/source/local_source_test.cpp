// Standard input (through a pipe or a redirected file) and followed files.
#include "source/local_source.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace source {
namespace {

using ::testing::HasSubstr;

struct Got {
  ReadStatus status = ReadStatus::kIdle;
  std::string bytes;
};

Got ReadOnce(ByteSource& src, base::Duration wait) {
  std::vector<uint8_t> buf(4096);
  const ReadResult r = src.Read(buf, wait);
  EXPECT_FALSE(r.err) << r.err.Message();
  return {r.status, std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.n))};
}

void Append(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST(DescriptorSourceTest, ReadsAPipeToItsEndAndReportsAStallInBetween) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The first bytes wait in the pipe, so no slow thread start looks like a stall.
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(::write(fds[1], "def", 3), 3);
    ::close(fds[1]);
  });
  std::vector<SourceEvent> events;
  LocalOptions opts;
  opts.stall_timeout = 150 * base::kMillisecond;
  auto src =
      NewDescriptorSource(fds[0], "-", opts, [&](const SourceEvent& e) { events.push_back(e); });
  std::string bytes;
  Got g;
  for (int guard = 0; guard < 200 && g.status != ReadStatus::kEnd; ++guard) {
    g = ReadOnce(*src, 50 * base::kMillisecond);
    bytes += g.bytes;
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(g.status, ReadStatus::kEnd);
  EXPECT_EQ(bytes, "abcdef");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::kOutageStart);
  EXPECT_EQ(events[0].text, "-: outage start: no data for 0.15 s");
  EXPECT_EQ(events[1].kind, EventKind::kOutageEnd);
  EXPECT_GE(events[1].duration, 350 * base::kMillisecond);
  EXPECT_EQ(src->Counters().bytes, 6);
  EXPECT_EQ(src->Counters().outages, 1);
}

TEST(DescriptorSourceTest, ReadsARedirectedRegularFile) {
  support::TempDir dir;
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  support::WriteFile(dir / "in.bin", content);
  const int fd = ::open((dir / "in.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto src = NewDescriptorSource(fd, "-", LocalOptions{}, nullptr);
  std::string bytes;
  Got g;
  for (int guard = 0; guard < 100 && g.status != ReadStatus::kEnd; ++guard) {
    g = ReadOnce(*src, base::kSecond);
    bytes += g.bytes;
  }
  src.reset();
  EXPECT_EQ(::close(fd), 0) << "the source leaves the descriptor open";
  EXPECT_EQ(bytes, content);
}

TEST(DescriptorSourceTest, CancelEndsAWaitingRead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto src = NewDescriptorSource(fds[0], "-", LocalOptions{}, nullptr);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    src->Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const Got g = ReadOnce(*src, 10 * base::kSecond);
  stopper.join();
  EXPECT_EQ(g.status, ReadStatus::kEnd);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::close(fds[0]);
  ::close(fds[1]);
}

// The followed file runs on a manual clock: its polls take no time.
class FileSourceTest : public ::testing::Test {
 protected:
  std::unique_ptr<ByteSource> Open(bool follow) {
    LocalOptions opts;
    opts.follow = follow;
    opts.clock = &clock_;
    base::Result<std::unique_ptr<ByteSource>> r =
        NewFileSource(path_, opts, [this](const SourceEvent& e) { events_.push_back(e); });
    EXPECT_FALSE(r.err) << r.err.Message();
    return std::move(r.value);
  }

  support::TempDir dir_;
  std::string path_ = dir_ / "live.rtcm3";
  ManualClock clock_;
  std::vector<SourceEvent> events_;
};

TEST_F(FileSourceTest, WithoutFollowEndsAtTheEnd) {
  support::WriteFile(path_, "abc");
  auto src = Open(false);
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "abc");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).status, ReadStatus::kEnd);
  EXPECT_EQ(ReadOnce(*src, base::kSecond).status, ReadStatus::kEnd);
}

TEST_F(FileSourceTest, FollowsGrowthTruncationAndReplacement) {
  support::WriteFile(path_, "ab");
  auto src = Open(true);
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "ab");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).status, ReadStatus::kIdle);

  Append(path_, "cd");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "cd");

  // Cut short in place: read again from the start.
  support::WriteFile(path_, "X");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "X");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].kind, EventKind::kRestarted);
  EXPECT_THAT(events_[0].text,
              HasSubstr("file truncated; reading it from its start (4 bytes read"));

  // Rotated: the rest of the old file first, then the new file from its start.
  Append(path_, "yz");
  std::filesystem::rename(path_, path_ + ".1");
  support::WriteFile(path_, "new!");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "yz");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "new!");
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_THAT(events_[1].text, HasSubstr("file replaced"));

  // Moved away and not replaced: keep waiting on the file we have.
  std::filesystem::rename(path_, path_ + ".2");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).status, ReadStatus::kIdle);
  Append(path_ + ".2", "more");
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "more");
  EXPECT_EQ(src->Counters().bytes, 2 + 2 + 1 + 2 + 4 + 4);
}

TEST_F(FileSourceTest, ASilentFileIsAnOutageUntilItGrows) {
  support::WriteFile(path_, "a");
  auto src = Open(true);
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "a");
  EXPECT_EQ(ReadOnce(*src, 12 * base::kSecond).status, ReadStatus::kIdle);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].kind, EventKind::kOutageStart);
  Append(path_, "b");
  clock_.Advance(3 * base::kSecond);
  EXPECT_EQ(ReadOnce(*src, base::kSecond).bytes, "b");
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].kind, EventKind::kOutageEnd);
  EXPECT_EQ(events_[1].duration, 15 * base::kSecond);
}

TEST_F(FileSourceTest, AMissingFileIsAnErrorAtOnce) {
  const base::Result<std::unique_ptr<ByteSource>> r = NewFileSource(path_, LocalOptions{}, nullptr);
  ASSERT_TRUE(r.err);
  EXPECT_THAT(r.err.Message(), HasSubstr("open " + path_));
  EXPECT_TRUE(NewFileSource(dir_.path().string(), LocalOptions{}, nullptr).err) << "a directory";
}

}  // namespace
}  // namespace source
