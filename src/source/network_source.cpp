#include "source/network_source.h"

#include <algorithm>

#include "base/sprintf.h"
#include "source/internal/source_base.h"
#include "source/internal/tcp_stream.h"

namespace source {
namespace {

// Used by the reading thread; Cancel from any thread.
class ReconnectingSource final : public internal::SourceBase {
 public:
  ReconnectingSource(std::string name, std::unique_ptr<Connector> connector,
                     const NetworkOptions& options, EventFunc on_event)
      : SourceBase(std::move(name), options.clock, options.stall_timeout, std::move(on_event)),
        connector_(std::move(connector)),
        backoff_(options.backoff) {}

  ~ReconnectingSource() override { connector_->Close(); }

  ReadResult Read(std::span<uint8_t> buf, base::Duration max_wait) override;

  void Cancel() override {
    cancel_.Cancel();
    connector_->Cancel();
  }

 private:
  // The connection is gone or never came: outage, retry time, events.
  void Lost(base::Duration now, const std::string& why, bool attempt_failed);

  std::unique_ptr<Connector> connector_;
  Backoff backoff_;
  bool open_ = false;
  bool ever_connected_ = false;
  base::Duration retry_at_ = 0;
  // The connection's last byte, or its start: silence on this connection is measured
  // from here, so that each new connection that stays silent is dropped in its turn.
  base::Duration heard_at_ = 0;
};

void ReconnectingSource::Lost(base::Duration now, const std::string& why, bool attempt_failed) {
  connector_->Close();
  open_ = false;
  counters_.connected = false;
  if (attempt_failed) ++counters_.failed_connects;
  NoteLost(why);
  const base::Duration wait = backoff_.NextDelay();
  retry_at_ = now + wait;
  Emit(EventKind::kDisconnected,
       base::Sprintf("%s: %s; retrying in %s", name_, why, internal::Secs(wait)), wait);
}

ReadResult ReconnectingSource::Read(std::span<uint8_t> buf, base::Duration max_wait) {
  const base::Duration deadline = clock_.Now() + max_wait;
  while (!cancel_.Cancelled()) {
    base::Duration now = clock_.Now();
    if (!open_) {
      if (now < retry_at_) {
        clock_.Sleep(std::min(retry_at_, deadline) - now, cancel_);
        if (clock_.Now() >= deadline && clock_.Now() < retry_at_) return {ReadStatus::kIdle, 0, {}};
        continue;
      }
      const base::Error err = connector_->Open();
      if (cancel_.Cancelled()) break;
      now = clock_.Now();
      if (err) {
        Lost(now, err.Message(), true);
        continue;
      }
      open_ = true;
      counters_.connected = true;
      if (ever_connected_) ++counters_.reconnects;
      ever_connected_ = true;
      backoff_.Connected(now);
      heard_at_ = now;
      Emit(EventKind::kConnected, base::Sprintf("%s: connected", name_));
    }
    const base::Duration stall = outage_.timeout();
    base::Duration wait = deadline - now;
    if (stall > 0) wait = std::min(wait, heard_at_ + stall - now);
    const base::Result<size_t> r = connector_->ReadSome(buf, std::max<base::Duration>(wait, 0));
    if (cancel_.Cancelled()) break;
    now = clock_.Now();
    if (r.err) {
      Lost(now, r.err.Message(), false);
      continue;
    }
    if (r.value > 0) {
      heard_at_ = now;
      NoteData(r.value, now);
      backoff_.GoodData(now);
      return {ReadStatus::kData, r.value, {}};
    }
    if (stall > 0 && now - heard_at_ >= stall) {
      // The outage is told once; the silent connection is dropped every time.
      NoteSilence(now);
      Lost(now, base::Sprintf("no data for %s", internal::Secs(stall)), false);
      continue;
    }
    if (now >= deadline) return {ReadStatus::kIdle, 0, {}};
  }
  connector_->Close();
  counters_.connected = false;
  return {ReadStatus::kEnd, 0, {}};
}

class TcpConnector final : public Connector {
 public:
  TcpConnector(const SourceSpec& spec, base::Duration timeout)
      : host_(spec.host), port_(spec.port), timeout_(timeout) {}
  base::Error Open() override { return stream_.Connect(host_, port_, timeout_); }
  base::Result<size_t> ReadSome(std::span<uint8_t> buf, base::Duration wait) override {
    return stream_.ReadSome(buf, wait);
  }
  void Close() override { stream_.Close(); }
  void Cancel() override { stream_.Cancel(); }

 private:
  std::string host_;
  uint16_t port_;
  base::Duration timeout_;
  internal::TcpStream stream_;
};

}  // namespace

std::unique_ptr<ByteSource> NewReconnectingSource(std::string name,
                                                  std::unique_ptr<Connector> connector,
                                                  const NetworkOptions& options,
                                                  EventFunc on_event) {
  return std::make_unique<ReconnectingSource>(std::move(name), std::move(connector), options,
                                              std::move(on_event));
}

std::unique_ptr<Connector> NewTcpConnector(const SourceSpec& spec, base::Duration connect_timeout) {
  return std::make_unique<TcpConnector>(spec, connect_timeout);
}

}  // namespace source
