// Error values and fatal errors.
//
// Outside input that is wrong is expected: functions return an `Error` (empty on success)
// or a `Result<T>`. A programming error is a `FatalError` exception, caught by crash
// capture at the top of a guarded thread.
//
//   base::Error err = DoSomething();
//   if (err) std::cerr << err.Message();
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace base {

class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  static Error New(std::string message) {
    Error e;
    e.message_ = std::move(message);
    return e;
  }

  // True when this holds a failure, like comparing an error against "none".
  explicit operator bool() const { return message_.has_value(); }
  bool Ok() const { return !message_.has_value(); }
  // The failure's text; empty for success.
  const std::string& Message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::optional<std::string> message_;
};

// A value beside an error, for functions that return both.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

// The call stack where a fatal error was made, kept with the error (crash.cpp).
struct ErrorTrace;

// A programming error: a broken invariant, an out-of-range read, a misuse of an API. It
// takes the call stack where it is made, so a crash dump shows where it happened even
// after the stack has been unwound.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& what);
  explicit FatalError(const char* what);

  // That stack, one frame a line from the place of the error outwards, with function,
  // file and line where the build's debug information gives them.
  std::string TraceText() const;

 private:
  std::shared_ptr<const ErrorTrace> trace_;
};

// A field read past the end of a buffer.
class OutOfRangeError : public FatalError {
 public:
  using FatalError::FatalError;
};

}  // namespace base
