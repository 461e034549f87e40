// Network sources: a connector knows how to open one connection and read its payload
// (raw TCP, or an NTRIP request first); the reconnecting source around it turns lost
// connections, failed attempts and stalls into events and tries again with back-off.
//
//   auto src = source::NewReconnectingSource(spec.Display(), source::NewTcpConnector(spec, t),
//                                            opts, on_event);
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "source/backoff.h"
#include "source/byte_source.h"
#include "source/clock.h"
#include "source/source_spec.h"

namespace source {

// One stream's connections, opened again after each loss. Used by the reading thread;
// Cancel from any thread.
class Connector {
 public:
  virtual ~Connector() = default;
  // Opens a connection; the error says why not, without the password.
  virtual base::Error Open() = 0;
  // Payload bytes, 0 when none came within `wait`, or an error when the connection is
  // lost (it is then closed).
  virtual base::Result<size_t> ReadSome(std::span<uint8_t> buf, base::Duration wait) = 0;
  virtual void Close() = 0;
  virtual void Cancel() = 0;
};

struct NetworkOptions {
  base::Duration stall_timeout = 10 * base::kSecond;  // no byte this long: an outage
  BackoffPolicy backoff;
  Clock* clock = nullptr;  // null: the real clock
};

std::unique_ptr<ByteSource> NewReconnectingSource(std::string name,
                                                  std::unique_ptr<Connector> connector,
                                                  const NetworkOptions& options,
                                                  EventFunc on_event);

// Raw TCP: the payload is every byte the server sends.
std::unique_ptr<Connector> NewTcpConnector(const SourceSpec& spec, base::Duration connect_timeout);

}  // namespace source
