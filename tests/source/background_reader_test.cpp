#include "source/background_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "source/clock.h"

namespace source {
namespace {

using namespace std::chrono_literals;

struct Step {
  enum Kind { kEvent, kData, kStuck, kEnd } kind;
  std::string text;  // the event's text, the bytes, or the end's error
};

// Reads follow a script: an event is told and the read goes on to the next step, as a
// real source tells an event before the bytes after it; kStuck waits until cancelled, as
// a connection attempt may; an exhausted script is idle.
class ScriptedSource final : public ByteSource {
 public:
  explicit ScriptedSource(std::deque<Step> steps) : steps_(std::move(steps)) {}
  void SetEvents(EventFunc f) { on_event_ = std::move(f); }

  ReadResult Read(std::span<uint8_t> buf, base::Duration wait) override {
    ++reads_;
    while (!steps_.empty()) {
      const Step s = steps_.front();
      steps_.pop_front();
      switch (s.kind) {
        case Step::kEvent:
          on_event_(SourceEvent{EventKind::kConnected, s.text, 0});
          continue;
        case Step::kData:
          std::copy(s.text.begin(), s.text.end(), buf.begin());
          return {ReadStatus::kData, s.text.size(), {}};
        case Step::kStuck:
          cancel_.WaitFor(20 * base::kSecond);
          return {ReadStatus::kEnd, 0, base::Error::New("cancelled")};
        case Step::kEnd:
          return {ReadStatus::kEnd, 0, base::Error::New(s.text)};
      }
    }
    if (repeat_.empty()) {
      cancel_.WaitFor(wait);
      if (cancel_.Cancelled()) return {ReadStatus::kEnd, 0, {}};
      return {ReadStatus::kIdle, 0, {}};
    }
    if (cancel_.Cancelled()) return {ReadStatus::kEnd, 0, {}};
    std::copy(repeat_.begin(), repeat_.end(), buf.begin());
    return {ReadStatus::kData, repeat_.size(), {}};
  }
  void Cancel() override { cancel_.Cancel(); }
  const std::string& Name() const override { return name_; }
  SourceCounters Counters() const override { return {}; }

  // After the script: these bytes on every read, without end.
  void RepeatForever(std::string bytes) { repeat_ = std::move(bytes); }
  int Reads() const { return reads_.load(); }

 private:
  std::deque<Step> steps_;
  std::string repeat_;
  EventFunc on_event_;
  Canceller cancel_;
  std::string name_ = "scripted";
  std::atomic<int> reads_{0};
};

// "e:TEXT", "d:BYTES" or "end:ERROR" for each item.
std::string Describe(const ReadItem& item) {
  switch (item.kind) {
    case ReadItem::Kind::kEvent:
      return "e:" + item.event.text;
    case ReadItem::Kind::kData:
      return "d:" + std::string(item.data.begin(), item.data.end());
    case ReadItem::Kind::kEnd:
      return "end:" + item.err.Message();
  }
  return "?";
}

TEST(BackgroundReaderTest, KeepsEventsAndBytesInOrderUpToTheEnd) {
  ScriptedSource src({{Step::kEvent, "connected"},
                      {Step::kData, "ab"},
                      {Step::kEvent, "outage start"},
                      {Step::kEvent, "connected"},
                      {Step::kData, "cd"},
                      {Step::kEnd, "read failed"}});
  BackgroundReader reader;
  src.SetEvents(reader.Events());
  reader.Start(src);
  std::vector<std::string> got;
  for (int guard = 0; guard < 20; ++guard) {
    const std::optional<ReadItem> item = reader.Next(2 * base::kSecond);
    ASSERT_TRUE(item.has_value()) << "nothing within 2 s after " << got.size() << " items";
    got.push_back(Describe(*item));
    if (item->kind == ReadItem::Kind::kEnd) break;
  }
  reader.Stop();
  EXPECT_EQ(got, (std::vector<std::string>{"e:connected", "d:ab", "e:outage start", "e:connected",
                                           "d:cd", "end:read failed"}));
}

TEST(BackgroundReaderTest, ItsOwnerWaitsNoLongerThanAskedWhileTheSourceIsStuck) {
  ScriptedSource src({{Step::kData, "a"}, {Step::kStuck, ""}});
  BackgroundReader reader;
  src.SetEvents(reader.Events());
  reader.Start(src);
  const std::optional<ReadItem> first = reader.Next(2 * base::kSecond);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(Describe(*first), "d:a");
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader.Next(100 * base::kMillisecond).has_value());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 90ms);
    EXPECT_LT(took, 600ms);
  }
  // Stop cancels the stuck read: the source's end is still there to take.
  const auto start = std::chrono::steady_clock::now();
  reader.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  const std::optional<ReadItem> end = reader.Next(0);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(Describe(*end), "end:cancelled");
}

TEST(BackgroundReaderTest, StopsReadingWhileItsQueueIsFull) {
  ScriptedSource src({});
  src.RepeatForever("abcd");
  BackgroundReader reader(10);  // a fourth block of 4 bytes waits for room
  src.SetEvents(reader.Events());
  reader.Start(src);
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(src.Reads(), 4) << "the reader went on reading with its queue full";
  // Taking makes room, and reading goes on.
  size_t taken = 0;
  for (int i = 0; i < 10; ++i) {
    const std::optional<ReadItem> item = reader.Next(2 * base::kSecond);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(Describe(*item), "d:abcd");
    taken += item->data.size();
  }
  EXPECT_EQ(taken, 40u);
  EXPECT_GE(src.Reads(), 10);
  const auto start = std::chrono::steady_clock::now();
  reader.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "a reader waiting for room must stop";
}

}  // namespace
}  // namespace source
