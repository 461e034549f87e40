#include "app/startup.h"

#include "base/crash.h"
#include "base/process.h"
#include "logging/logger.h"
#include "plugins/base_plugins.h"
#include "plugins/core_plugins.h"
#include "plugins/create_factory.h"
#include "plugins/net_plugins.h"

namespace app {

void StartUpProcess(int argc, const char* const* argv) {
  // The library first: the fallback logger, the dump and program directories, the empty
  // factory. Every package after it may log and register.
  (void)logging::GlobalLogger();
  base::InitProcessState(argc, argv);
  // A crash in our own code leaves a dump beside the others, not just a core or nothing.
  base::InstallCrashSignalDumps();
  (void)plugins::DefaultCreateFactory();
  // The plug-in base before the families: their plug-ins rely on its shared objects.
  plugins::PlgBaseVars();
  plugins::PlgBaseStart();
  plugins::NetFamilyVars();
  plugins::NetFamilyStart();
  plugins::CoreFamilyStart();
}

}  // namespace app
