// printf-style formatting over Values, and the plain join of values.
//
// Verbs: %v (default form), %d, %s, %q, %f/%F, %e/%E, %g/%G, %x/%X, %o, %b, %c, %t, %p,
// %%; flags "+- #0", width and precision (digits or '*'). A verb that does not fit its
// argument prints "%!d(string=abc)", a missing argument "%!d(MISSING)", surplus
// arguments "%!(EXTRA int64=1)".
//
//   std::string s = base::Sprintf("%s:%.4d", "file.cpp", 7);  // "file.cpp:0007"
//   std::string j = base::Sprint("a", 1, 2, "b");             // "a1 2b"
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/value.h"

namespace base {

void AppendSprintfValues(std::string& out, std::string_view format, std::span<const Value> args);
std::string SprintfValues(std::string_view format, std::span<const Value> args);
// Default forms joined, with one blank between two neighbours only when neither is text.
std::string SprintValues(std::span<const Value> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return SprintfValues(format, {});
  } else {
    const Value values[] = {Value(args)...};
    return SprintfValues(format, values);
  }
}

template <class... Args>
std::string Sprint(const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return std::string();
  } else {
    const Value values[] = {Value(args)...};
    return SprintValues(values);
  }
}

// Text in double quotes with backslashes, quotes and control characters escaped (`%q`).
std::string Quote(std::string_view text);
// Shortest text that reads back as the same double, in the default float form (`%v`).
std::string FormatFloatDefault(double v, bool is_float32);

}  // namespace base
