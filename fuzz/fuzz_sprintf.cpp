// printf-style formatting: a format text and a list of values of every kind, all taken
// from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sprintf.h"
#include "base/time.h"
#include "base/value.h"

namespace {

struct Named {
  std::string name;
  std::string String() const { return name; }
};

base::Value TakeValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 16)) {
    case 0:
      return base::Value();
    case 1:
      return base::Value(in.ConsumeBool());
    case 2:
      return base::Value(in.ConsumeIntegral<int8_t>());
    case 3:
      return base::Value(in.ConsumeIntegral<int16_t>());
    case 4:
      return base::Value(in.ConsumeIntegral<int32_t>());
    case 5:
      return base::Value(in.ConsumeIntegral<int64_t>());
    case 6:
      return base::Value(in.ConsumeIntegral<uint8_t>());
    case 7:
      return base::Value(in.ConsumeIntegral<uint16_t>());
    case 8:
      return base::Value(in.ConsumeIntegral<uint32_t>());
    case 9:
      return base::Value(in.ConsumeIntegral<uint64_t>());
    case 10:
      return base::Value(in.ConsumeFloatingPoint<float>());
    case 11:
      return base::Value(in.ConsumeFloatingPoint<double>());
    case 12:
      return base::Value(in.ConsumeRandomLengthString(64));
    case 13:
      return base::Value(
          base::Time::FromUnix(in.ConsumeIntegralInRange<int64_t>(-62135596800, 253402300799),
                               in.ConsumeIntegralInRange<int64_t>(0, 999999999),
                               in.ConsumeBool() ? base::Zone::kUTC : base::Zone::kLocal));
    case 14:
      return base::Value(base::Error::New(in.ConsumeRandomLengthString(32)));
    case 15:
      return base::Value(reinterpret_cast<const void*>(in.ConsumeIntegral<uintptr_t>()));
    default:
      return base::Value::Object(std::make_shared<Named>(Named{in.ConsumeRandomLengthString(16)}));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string format = in.ConsumeRandomLengthString(256);
  std::vector<base::Value> args;
  const int n = in.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < n; ++i) args.push_back(TakeValue(in));
  base::SprintfValues(format, args);
  base::SprintValues(args);
  return 0;
}
