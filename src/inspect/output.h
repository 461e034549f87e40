// Standard output that may fail (a full disk, a closed pipe): the program notices, says
// so once and ends with exit status 1.
//
//   if (!inspect::Flushed(out)) return inspect::WriteError(err);
#pragma once

#include <iosfwd>

namespace inspect {

// Flushes `out`; false when it failed now or before. errno is cleared first, so that
// WriteError right after names this failure's reason.
bool Flushed(std::ostream& out);

// "rtcm-inspect: cannot write the output: REASON" on `err` (REASON from errno, when set);
// returns 1, the exit status.
int WriteError(std::ostream& err);

}  // namespace inspect
