#include "inspect/metrics_server.h"

#include <httplib.h>

#include <charconv>
#include <chrono>

namespace inspect {

base::Result<ListenAddress> ParseListenAddress(const std::string& text) {
  ListenAddress a;
  std::string port = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    a.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']') {
      a.host = a.host.substr(1, a.host.size() - 2);
    }
    if (a.host.empty()) return {a, base::Error::New("no address before \":\" in \"" + text + "\"")};
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return {a, base::Error::New("not a port: \"" + port + "\"")};
  }
  a.port = static_cast<uint16_t>(value);
  return {a, {}};
}

MetricsServer::MetricsServer() : server_(std::make_unique<httplib::Server>()) {
  server_->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    res.set_content(page_, "text/plain; version=0.0.4; charset=utf-8");
  });
}

MetricsServer::~MetricsServer() {
  Stop();
}

base::Error MetricsServer::Start(const ListenAddress& at) {
  const int port = at.port == 0 ? server_->bind_to_any_port(at.host)
                                : (server_->bind_to_port(at.host, at.port) ? at.port : -1);
  if (port <= 0) {
    return base::Error::New("cannot listen on " + at.host + ":" + std::to_string(at.port));
  }
  port_ = static_cast<uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be missed: wait for it, a bounded time.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return base::Error();
}

void MetricsServer::Publish(std::string page) {
  std::lock_guard<std::mutex> lock(mu_);
  page_ = std::move(page);
}

void MetricsServer::Stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

}  // namespace inspect
