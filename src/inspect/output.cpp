#include "inspect/output.h"

#include <cerrno>
#include <ostream>
#include <system_error>

#include "qc/thresholds.h"

namespace inspect {

bool Flushed(std::ostream& out) {
  if (!out) return false;
  errno = 0;
  out.flush();
  return static_cast<bool>(out);
}

// `errno` is read right after the stream turned bad: it still holds the failed write's.
int WriteError(std::ostream& err) {
  const int code = errno;
  err << "rtcm-inspect: cannot write the output";
  if (code != 0) err << ": " << std::error_code(code, std::generic_category()).message();
  err << '\n';
  return qc::kExitFailed;
}

}  // namespace inspect
