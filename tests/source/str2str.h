// What the tests that run Debian rtklib's str2str share: whether it is installed, a free
// port for it (it takes no port 0) and its start, until it listens.
#pragma once

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "source/child_process.h"

namespace source::testing {

inline bool HaveStr2str() {
  return std::system("command -v str2str > /dev/null 2>&1") == 0;
}

// A port nobody listens on now.
inline uint16_t FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// True once something accepts connections on the port of 127.0.0.1, within 5 s.
inline bool WaitListening(uint16_t port) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    asio::error_code ec;
    s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// str2str with `out` as its output, relaying its standard input, once it listens on
// `port`; its messages go to `log`.
inline std::unique_ptr<ChildProcess> StartStr2str(const std::string& out, uint16_t port,
                                                  const std::string& log) {
  auto p = std::make_unique<ChildProcess>(std::vector<std::string>{"str2str", "-out", out}, log);
  EXPECT_TRUE(p->running());
  EXPECT_TRUE(WaitListening(port)) << "str2str did not listen on " << port;
  return p;
}

}  // namespace source::testing
