// Duration texts, strict and lenient. A strictly parsed duration must print to a text
// that parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/time_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  base::ParseDuration(text);
  const auto strict = base::ParseDurationText(text);
  if (strict.err.Ok()) {
    const auto again = base::ParseDurationText(base::FormatDuration(strict.value));
    if (!again.err.Ok() || again.value != strict.value) __builtin_trap();
  }
  return 0;
}
