// Counts heap allocations made through operator new, so benchmarks can show that a hot
// path does not allocate.
//
//   const uint64_t before = bench::AllocCount();
//   Work();
//   const uint64_t allocs = bench::AllocCount() - before;
#pragma once

#include <cstdint>

namespace bench {

uint64_t AllocCount();

}  // namespace bench
