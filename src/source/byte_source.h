// The one interface every live source has: Read waits a bounded time for bytes, and what
// happens around the bytes (connected, lost, outage start and end) is told through an
// event callback on the reading thread, before the bytes that follow it.
//
//   auto src = source::OpenSource(spec, opts, [](const source::SourceEvent& e) { Log(e.text); });
//   while (src.value->Read(buf, 500 * base::kMillisecond).status != source::ReadStatus::kEnd) ...
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace source {

enum class ReadStatus : uint8_t {
  kData,  // `n` bytes were read
  kIdle,  // nothing within the wait; call again
  kEnd,   // the source is finished (end of input, cancelled, or a read error in `err`)
};

struct ReadResult {
  ReadStatus status = ReadStatus::kIdle;
  size_t n = 0;
  base::Error err;  // with kEnd only: why the source ended, when not a normal end
};

enum class EventKind : uint8_t {
  kConnected,     // a network source is connected (again)
  kDisconnected,  // a network source lost or failed to make its connection; retry follows
  kOutageStart,   // no byte for the stall timeout, or the connection is gone
  kOutageEnd,     // bytes flow again; `duration` is the silence from the last byte
  kRestarted,     // a followed file was truncated or replaced and is read from its start
};

struct SourceEvent {
  EventKind kind = EventKind::kConnected;
  std::string text;             // one line, with the source shown without its password
  base::Duration duration = 0;  // kOutageEnd: length of the outage; kDisconnected: retry wait
};

using EventFunc = std::function<void(const SourceEvent&)>;

struct SourceCounters {
  int64_t bytes = 0;
  int64_t reconnects = 0;       // connections made after the first one
  int64_t failed_connects = 0;  // attempts that ended in an error
  int64_t outages = 0;
  bool connected = false;  // local sources: true while they are open
};

// Read, Name and Counters are called by one thread; Cancel from any thread.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits at most about `max_wait` (a connection attempt may take its own time-out).
  virtual ReadResult Read(std::span<uint8_t> buf, base::Duration max_wait) = 0;
  // Makes a waiting Read, and every later one, return kEnd soon.
  virtual void Cancel() = 0;
  // The source as it may be shown: the password as "***".
  virtual const std::string& Name() const = 0;
  virtual SourceCounters Counters() const = 0;
};

// Silence watch shared by all sources: an outage starts once no byte came for the stall
// timeout or the connection was lost, and ends at the next byte. Used by one thread.
class OutageTracker {
 public:
  OutageTracker(base::Duration timeout, base::Duration now) : timeout_(timeout), last_data_(now) {}
  // Bytes arrived: the outage length (from the last byte before it) when one ends.
  bool Data(base::Duration now, base::Duration* outage_length);
  // Nothing arrived yet; true once, when the silence reaches the timeout.
  bool Silence(base::Duration now);
  // The connection is gone; true when this starts an outage.
  bool Lost();
  bool InOutage() const { return in_outage_; }
  base::Duration Silent(base::Duration now) const { return now - last_data_; }
  base::Duration timeout() const { return timeout_; }

 private:
  base::Duration timeout_;
  base::Duration last_data_;
  bool in_outage_ = false;
};

}  // namespace source
