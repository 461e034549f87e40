// Log record templates: a fuzzed template over a record whose fields come from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "logging/format_log_record.h"
#include "logging/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  logging::LogRecord rec;
  // Levels outside 0..7 are a caller's bug and throw only when %L asks for the name.
  rec.Level = in.ConsumeIntegralInRange<logging::LogLevel>(-1, 8);
  rec.Created = base::Time::FromUnix(in.ConsumeIntegralInRange<int64_t>(-62135596800, 253402300799),
                                     in.ConsumeIntegralInRange<int64_t>(0, 999999999),
                                     in.ConsumeBool() ? base::Zone::kUTC : base::Zone::kLocal);
  rec.Source = in.ConsumeRandomLengthString(64);
  rec.Typestr = in.ConsumeRandomLengthString(32);
  rec.Msg = in.ConsumeRandomLengthString(128);
  const std::string format = in.ConsumeRemainingBytesAsString();
  try {
    logging::FormatLogRecord(format, rec);
  } catch (const base::FatalError&) {
    if (rec.Level >= 0 && rec.Level <= 7) __builtin_trap();
  }
  return 0;
}
