#include "inspect/terminal.h"

#include <unistd.h>

namespace inspect {

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace inspect
