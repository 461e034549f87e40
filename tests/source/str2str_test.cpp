// Against a real caster and TCP server: Debian rtklib's str2str relays what the test
// writes to its standard input. The bytes received must be the recording's bytes; a
// server stopped and started again must show as an outage and a reconnect.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "source/ntrip.h"
#include "source/open_source.h"
#include "str2str.h"
#include "support/temp_dir.h"

namespace source {
namespace {

using testing::ChildProcess;
using testing::FreePort;
using ::testing::HasSubstr;
using testing::HaveStr2str;
using testing::StartStr2str;

class Str2strTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveStr2str()) GTEST_SKIP() << "str2str not installed (Debian package rtklib)";
    const std::string data = RTCM_SHARED_DATA_DIR;
    if (!std::filesystem::exists(data + "/javad_msm4_20110115.rtcm3")) {
      GTEST_SKIP() << "shared recordings not found in " << data;
    }
    first_ = support::ReadFile(data + "/javad_msm4_20110115.rtcm3");
    second_ = support::ReadFile(data + "/ntrip_msm5_20230216.rtcm3");
    port_ = FreePort();
  }

  std::unique_ptr<ChildProcess> StartServer(const std::string& out) {
    return StartStr2str(out, port_, dir_ / "str2str.log");
  }

  std::unique_ptr<ByteSource> Open(const std::string& text) {
    const base::Result<SourceSpec> spec = ParseSource(text, std::nullopt);
    EXPECT_FALSE(spec.err) << spec.err.Message();
    SourceOptions o;
    o.stall_timeout = 5 * base::kSecond;
    o.connect_timeout = 3 * base::kSecond;
    o.backoff.first = 100 * base::kMillisecond;
    o.backoff.max = 400 * base::kMillisecond;
    base::Result<std::unique_ptr<ByteSource>> src =
        OpenSource(spec.value, o, [this](const SourceEvent& e) { events_.push_back(e); });
    EXPECT_FALSE(src.err) << src.err.Message();
    return std::move(src.value);
  }

  size_t Count(EventKind kind) const {
    return static_cast<size_t>(std::count_if(events_.begin(), events_.end(),
                                             [&](const SourceEvent& e) { return e.kind == kind; }));
  }

  // Reads until `want` more bytes came or `kind` was seen `count` times, for at most 15 s.
  std::string ReadUntil(ByteSource& src, size_t want, EventKind kind = EventKind::kConnected,
                        size_t count = 0) {
    std::string got;
    std::vector<uint8_t> buf(4096);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      if (want > 0 && got.size() >= want) break;
      if (count > 0 && Count(kind) >= count) break;
      const ReadResult r = src.Read(buf, 50 * base::kMillisecond);
      if (r.status == ReadStatus::kEnd) break;
      got.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.n));
    }
    return got;
  }

  // Connects, relays `first_`, stops and restarts the server, relays `second_`.
  void RelayStopAndRestart(const std::string& out, const std::string& source_text) {
    auto server = StartServer(out);
    auto src = Open(source_text);
    (void)ReadUntil(*src, 0, EventKind::kConnected, 1);
    ASSERT_EQ(Count(EventKind::kConnected), 1u);
    // str2str takes a new client on its next cycle; bytes before that are not for us.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The source stamps the last byte when its reader took it, which may be before this
    // test saw it: the outage is bounded from before the first half was sent.
    const auto fed_at = std::chrono::steady_clock::now();
    std::thread feeder([&] { server->Feed(first_); });
    const std::string got = ReadUntil(*src, first_.size());
    feeder.join();
    EXPECT_EQ(got.size(), first_.size());
    EXPECT_TRUE(got == first_) << "the bytes received differ from the recording";

    server->Stop();
    (void)ReadUntil(*src, 0, EventKind::kDisconnected, 2);  // lost, then refused at least once
    EXPECT_EQ(Count(EventKind::kOutageStart), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server = StartServer(out);
    (void)ReadUntil(*src, 0, EventKind::kConnected, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(server->Feed(second_));
    const std::string again = ReadUntil(*src, second_.size());
    const auto outage = std::chrono::steady_clock::now() - fed_at;
    EXPECT_TRUE(again == second_) << again.size() << " bytes after the restart";

    ASSERT_EQ(Count(EventKind::kOutageEnd), 1u);
    const auto end = std::find_if(events_.begin(), events_.end(), [](const SourceEvent& e) {
      return e.kind == EventKind::kOutageEnd;
    });
    EXPECT_GE(end->duration, 1000 * base::kMillisecond);
    EXPECT_LE(end->duration, std::chrono::duration_cast<std::chrono::nanoseconds>(outage).count());
    EXPECT_THAT(end->text, HasSubstr("outage end after"));
    const SourceCounters c = src->Counters();
    EXPECT_EQ(c.reconnects, 1);
    EXPECT_GE(c.failed_connects, 1);
    EXPECT_EQ(c.outages, 1);
    EXPECT_EQ(c.bytes, static_cast<int64_t>(first_.size() + second_.size()));
    for (const SourceEvent& e : events_) EXPECT_THAT(e.text, ::testing::Not(HasSubstr("s3cret")));
  }

  support::TempDir dir_;
  std::string first_;
  std::string second_;
  uint16_t port_ = 0;
  std::vector<SourceEvent> events_;
};

TEST_F(Str2strTest, TcpServerRelaysTheRecordingAndComesBackAfterARestart) {
  RelayStopAndRestart("tcpsvr://:" + std::to_string(port_),
                      "tcp://127.0.0.1:" + std::to_string(port_));
}

TEST_F(Str2strTest, NtripCasterRelaysTheRecordingAndComesBackAfterARestart) {
  RelayStopAndRestart("ntripc://bob:s3cret@:" + std::to_string(port_) + "/MOUNT",
                      "ntrip://bob:s3cret@127.0.0.1:" + std::to_string(port_) + "/MOUNT");
}

TEST_F(Str2strTest, NtripCasterRefusesAWrongPasswordAndListsItsMountpoint) {
  auto server = StartServer("ntripc://bob:s3cret@:" + std::to_string(port_) + "/MOUNT");
  auto src = Open("ntrip://bob:wrong@127.0.0.1:" + std::to_string(port_) + "/MOUNT");
  (void)ReadUntil(*src, 0, EventKind::kDisconnected, 1);
  ASSERT_GE(Count(EventKind::kDisconnected), 1u);
  EXPECT_THAT(events_[1].text,
              HasSubstr("ntrip://bob:***@127.0.0.1:" + std::to_string(port_) +
                        "/MOUNT: 401 Unauthorized: the caster refused the user or password"));

  // A mountpoint it does not have: the source table comes back instead.
  auto other = Open("ntrip://bob:s3cret@127.0.0.1:" + std::to_string(port_) + "/NOPE");
  (void)ReadUntil(*other, 0, EventKind::kDisconnected, 2);
  EXPECT_THAT(events_.back().text, HasSubstr("no mountpoint \"NOPE\": it sent its source table"));

  const base::Result<SourceSpec> spec =
      ParseSource("ntrip://127.0.0.1:" + std::to_string(port_) + "/", std::nullopt);
  const base::Result<std::string> table = FetchSourceTable(spec.value, NtripOptions{});
  ASSERT_FALSE(table.err) << table.err.Message();
  EXPECT_THAT(table.value, HasSubstr("STR;MOUNT;"));
  EXPECT_TRUE(table.value.ends_with("ENDSOURCETABLE\r\n"));
}

}  // namespace
}  // namespace source
