#include "app/start.h"

#include "logging/app_logger.h"

namespace app {

void StartProjWithoutFataLog() {
  logging::SetAppLogger(logging::CreateAppLogger());
}

}  // namespace app
