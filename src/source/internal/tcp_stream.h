// A TCP client connection with a time limit on every call, for the network sources.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace source::internal {

// Used by one thread; Cancel from any thread.
class TcpStream {
 public:
  TcpStream();
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Resolves the host and connects to the first address that answers; any connection
  // open before is closed first.
  base::Error Connect(const std::string& host, uint16_t port, base::Duration timeout);
  // Some bytes (at least one), 0 when none came within `timeout`, or an error: the
  // server closed or reset the connection, or it was cancelled.
  base::Result<size_t> ReadSome(std::span<uint8_t> buf, base::Duration timeout);
  base::Error WriteAll(std::span<const uint8_t> data, base::Duration timeout);
  void Close();
  // Closes the connection from any thread; every later call fails at once.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

 private:
  void CancelOps();

  asio::io_context io_;  // first: destroyed after the objects that use it
  asio::ip::tcp::resolver resolver_;
  asio::ip::tcp::socket socket_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace source::internal
