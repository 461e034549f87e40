// Blocking calls with a time limit on top of Asio's asynchronous ones: start the
// operation, run the context until its handler has run or the limit passes, and on
// time-out cancel it and let its handler run before the buffers it uses go away.
#pragma once

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "base/error.h"
#include "base/time.h"

namespace source::internal {

// True when `done` was set in time; false after a time-out, once `cancel_op` has been
// called and the handlers have run (so `done` is set when they had work to finish).
inline bool RunUntil(asio::io_context& io, const bool& done, base::Duration timeout,
                     const std::function<void()>& cancel_op) {
  io.restart();
  io.poll();  // an operation that completes at once does so even with no time left
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout);
  while (!done) {
    if (io.run_one_until(deadline) == 0 &&
        (io.stopped() || std::chrono::steady_clock::now() >= deadline)) {
      break;
    }
  }
  if (done) return true;
  cancel_op();
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  return false;
}

// One read of at most `buf.size()` bytes from an Asio stream within `timeout`: the bytes
// read (0 after a time-out) and the stream's error code (eof at the end of the input).
// Bytes that arrive together with a cancellation are kept: they are part of the stream.
template <class Stream>
size_t ReadSomeFor(asio::io_context& io, Stream& stream, std::span<uint8_t> buf,
                   base::Duration timeout, asio::error_code& ec) {
  bool done = false;
  size_t n = 0;
  ec.clear();
  stream.async_read_some(asio::buffer(buf.data(), buf.size()),
                         [&](const asio::error_code& e, size_t got) {
                           ec = e;
                           n = got;
                           done = true;
                         });
  RunUntil(io, done, timeout, [&stream] {
    asio::error_code ignored;
    stream.cancel(ignored);
  });
  if (n > 0 || ec == asio::error::operation_aborted) ec.clear();
  return n;
}

}  // namespace source::internal
