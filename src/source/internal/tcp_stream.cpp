#include "source/internal/tcp_stream.h"

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "base/sprintf.h"
#include "source/internal/io_wait.h"

namespace source::internal {
namespace {

base::Error CancelledError() {
  return base::Error::New("cancelled");
}

std::string Seconds(base::Duration d) {
  return base::Sprintf("%g s", static_cast<double>(d) / static_cast<double>(base::kSecond));
}

base::Error StreamError(const asio::error_code& ec) {
  if (ec == asio::error::eof) return base::Error::New("connection closed by the server");
  if (ec == asio::error::connection_reset)
    return base::Error::New("connection reset by the server");
  return base::Error::New(ec.message());
}

}  // namespace

TcpStream::TcpStream() : resolver_(io_), socket_(io_) {}

TcpStream::~TcpStream() {
  Close();
}

void TcpStream::CancelOps() {
  asio::error_code ignored;
  resolver_.cancel();
  socket_.cancel(ignored);
}

void TcpStream::Close() {
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void TcpStream::Cancel() {
  cancelled_.store(true);
  // The socket belongs to the reading thread: it is closed there, by the next run.
  asio::post(io_, [this] {
    CancelOps();
    Close();
  });
}

base::Error TcpStream::Connect(const std::string& host, uint16_t port, base::Duration timeout) {
  if (cancelled_.load()) return CancelledError();
  Close();
  bool done = false;
  asio::error_code ec;
  asio::ip::tcp::resolver::results_type endpoints;
  resolver_.async_resolve(host, std::to_string(port), asio::ip::tcp::resolver::numeric_service,
                          [&](const asio::error_code& e, asio::ip::tcp::resolver::results_type r) {
                            ec = e;
                            endpoints = std::move(r);
                            done = true;
                          });
  // One limit for the name and the connection: what the resolver used is not given again.
  const auto start = std::chrono::steady_clock::now();
  if (!RunUntil(io_, done, timeout, [this] { CancelOps(); })) {
    return base::Error::New(
        base::Sprintf("cannot resolve host %q: no answer within %s", host, Seconds(timeout)));
  }
  const base::Duration left =
      timeout - std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
  if (cancelled_.load()) return CancelledError();
  if (ec) return base::Error::New(base::Sprintf("cannot resolve host %q: %s", host, ec.message()));

  done = false;
  asio::async_connect(socket_, endpoints,
                      [&](const asio::error_code& e, const asio::ip::tcp::endpoint&) {
                        ec = e;
                        done = true;
                      });
  if (!RunUntil(io_, done, std::max<base::Duration>(left, 0), [this] { CancelOps(); }) ||
      ec == asio::error::operation_aborted) {
    Close();
    if (cancelled_.load()) return CancelledError();
    return base::Error::New(base::Sprintf("connect: no answer within %s", Seconds(timeout)));
  }
  if (cancelled_.load()) return CancelledError();
  if (ec) {
    Close();
    return base::Error::New("connect: " + ec.message());
  }
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  socket_.set_option(asio::socket_base::keep_alive(true), ignored);
  return base::Error();
}

base::Result<size_t> TcpStream::ReadSome(std::span<uint8_t> buf, base::Duration timeout) {
  if (cancelled_.load()) return {0, CancelledError()};
  asio::error_code ec;
  const size_t n = ReadSomeFor(io_, socket_, buf, timeout, ec);
  if (cancelled_.load()) return {0, CancelledError()};
  if (ec) return {0, StreamError(ec)};
  return {n, base::Error()};
}

base::Error TcpStream::WriteAll(std::span<const uint8_t> data, base::Duration timeout) {
  if (cancelled_.load()) return CancelledError();
  bool done = false;
  asio::error_code ec;
  asio::async_write(socket_, asio::buffer(data.data(), data.size()),
                    [&](const asio::error_code& e, size_t) {
                      ec = e;
                      done = true;
                    });
  if (!RunUntil(io_, done, timeout, [this] { CancelOps(); })) {
    return base::Error::New(base::Sprintf("send: not done within %s", Seconds(timeout)));
  }
  if (cancelled_.load()) return CancelledError();
  if (ec) return StreamError(ec);
  return base::Error();
}

}  // namespace source::internal
