// The one platform question rtcm-inspect asks: whether standard error is a terminal.
#pragma once

namespace inspect {

bool StderrIsTerminal();

}  // namespace inspect
