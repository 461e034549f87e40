// A small TCP server for the source tests: it listens on 127.0.0.1 on a free port and
// serves one connection at a time on its own thread, each with the handler's script for
// that connection's number. Stop() (or the destructor) wakes a handler that waits,
// unblocks the accept and joins the thread.
#pragma once

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "source/internal/io_wait.h"

namespace source::testing {

class TestServer;

// One accepted connection; used on the server's thread only.
class ServerConn {
 public:
  ServerConn(TestServer& server, asio::io_context& io, asio::ip::tcp::socket& sock)
      : server_(server), io_(io), sock_(sock) {}

  // The request head, up to its blank line ("" when the client sent none in time).
  std::string ReadHead() {
    while (pending_.find("\r\n\r\n") == std::string::npos) {
      if (ReadMore(5 * base::kSecond) == 0) return "";
    }
    const size_t end = pending_.find("\r\n\r\n") + 4;
    std::string head = pending_.substr(0, end);
    pending_.erase(0, end);
    return head;
  }
  // Whatever the client sends within `wait` after the head, appended to what came with it.
  std::string ReadFor(base::Duration wait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
    while (std::chrono::steady_clock::now() < until && !Stopping()) ReadMore(wait / 10);
    std::string out = std::move(pending_);
    pending_.clear();
    return out;
  }
  // Reads and drops until the client closes the connection, for at most `wait`.
  void WaitPeerClose(base::Duration wait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
    while (std::chrono::steady_clock::now() < until && !Stopping() && !peer_closed_) {
      ReadMore(50 * base::kMillisecond);
    }
    pending_.clear();
  }
  void Write(std::string_view bytes) {
    asio::error_code ec;
    asio::write(sock_, asio::buffer(bytes.data(), bytes.size()), ec);
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    asio::error_code ec;
    sock_.set_option(asio::socket_base::linger(true, 0), ec);
    sock_.close(ec);
  }
  // Waits up to `d`; true when the server is being stopped.
  bool WaitStop(base::Duration d);
  bool Stopping() const;

 private:
  size_t ReadMore(base::Duration wait) {
    char buf[4096];
    asio::error_code ec;
    const size_t n = internal::ReadSomeFor(
        io_, sock_, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buf), sizeof(buf)), wait, ec);
    pending_.append(buf, n);
    if (ec) peer_closed_ = true;
    return n;
  }

  TestServer& server_;
  asio::io_context& io_;
  asio::ip::tcp::socket& sock_;
  std::string pending_;
  bool peer_closed_ = false;
};

// Start, port and Stop from the test's thread; the handler runs on the server's thread.
class TestServer {
 public:
  using Handler = std::function<void(ServerConn& conn, int index)>;

  explicit TestServer(Handler handler)
      : handler_(std::move(handler)),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() { Stop(); }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  uint16_t port() const { return port_; }
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    // A connection of our own wakes the blocking accept.
    asio::io_context io;
    asio::ip::tcp::socket poke(io);
    asio::error_code ec;
    poke.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    thread_.join();
  }
  int Connections() const {
    std::lock_guard<std::mutex> lock(mu_);
    return connections_;
  }
  // What a handler recorded with Note, in order.
  std::vector<std::string> Notes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return notes_;
  }
  void Note(std::string text) {
    std::lock_guard<std::mutex> lock(mu_);
    notes_.push_back(std::move(text));
  }

 private:
  friend class ServerConn;

  void Serve() {
    for (int index = 0;; ++index) {
      asio::ip::tcp::socket sock(io_);
      asio::error_code ec;
      acceptor_.accept(sock, ec);
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return;
        ++connections_;
      }
      if (ec) continue;
      ServerConn conn(*this, io_, sock);
      handler_(conn, index);
    }
  }

  Handler handler_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;      // signalled when stopping_ is set
  bool stopping_ = false;           // guarded by mu_
  int connections_ = 0;             // guarded by mu_
  std::vector<std::string> notes_;  // guarded by mu_
};

inline bool ServerConn::WaitStop(base::Duration d) {
  std::unique_lock<std::mutex> lock(server_.mu_);
  return server_.cv_.wait_for(lock, std::chrono::nanoseconds(d),
                              [this] { return server_.stopping_; });
}

inline bool ServerConn::Stopping() const {
  std::lock_guard<std::mutex> lock(server_.mu_);
  return server_.stopping_;
}

}  // namespace source::testing
