// The watch command's monitoring page: GET /metrics answers with the page the owner last
// published, from a thread of its own; anything else is 404.
//
//   inspect::MetricsServer server;
//   if (base::Error e = server.Start("127.0.0.1", 9101)) Fail(e);
//   server.Publish(report::MetricsText(totals, source));
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace inspect {

// Where to listen, from "[ADDR:]PORT" (IPv6 addresses in brackets); 127.0.0.1 by default.
struct ListenAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
};
base::Result<ListenAddress> ParseListenAddress(const std::string& text);

// Publish from any thread; Start and Stop from the owner's.
class MetricsServer final {
 public:
  MetricsServer();
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds (port 0: a free one) and serves until Stop.
  base::Error Start(const ListenAddress& at);
  uint16_t port() const { return port_; }
  void Publish(std::string page);
  void Stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::string page_;  // guarded by mu_
};

}  // namespace inspect
