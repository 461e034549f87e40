// Reads a source on a thread of its own, so that its owner only ever waits on a queue
// with a time limit: a connection attempt, a caster's slow answer or a silent stream holds
// up that thread, never the owner's reports. Events and bytes come out in the order the
// source gave them.
//
//   source::BackgroundReader reader;
//   auto src = source::OpenSource(spec, opts, reader.Events());
//   reader.Start(*src.value);
//   while (auto item = reader.Next(200 * base::kMillisecond)) ...
//   reader.Stop();
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "source/byte_source.h"

namespace source {

struct ReadItem {
  enum class Kind : uint8_t {
    kEvent,  // `event`
    kData,   // `data`
    kEnd,    // the source is finished; `err` says why when not a normal end
  };
  Kind kind = Kind::kData;
  SourceEvent event;
  std::vector<uint8_t> data;
  base::Error err;
};

// Events, Start, Next and Stop from the owner's thread; the callback Events returns is
// called on the reading thread.
class BackgroundReader final {
 public:
  // The reading thread waits while this many bytes are queued and not yet taken.
  explicit BackgroundReader(size_t max_queued = 4 * 1024 * 1024) : max_queued_(max_queued) {}
  ~BackgroundReader() { Stop(); }
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;

  // The event callback to open the source with; it must not outlive this reader.
  EventFunc Events();
  // Starts reading `src`, which must stay until Stop has returned.
  void Start(ByteSource& src);
  // The next item, waiting at most `wait` for one.
  std::optional<ReadItem> Next(base::Duration wait);
  // Cancels the source and waits for the thread; what was queued may still be taken.
  void Stop();

 private:
  void Push(ReadItem item);
  void Run(ByteSource& src);

  const size_t max_queued_;
  ByteSource* src_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;  // signalled on every push, take and stop, under mu_
  std::deque<ReadItem> queue_;  // guarded by mu_
  size_t queued_bytes_ = 0;     // guarded by mu_
  bool stopping_ = false;       // guarded by mu_
};

}  // namespace source
