// The plug-in base's start-up: the shared objects plug-ins rely on (the "plugs" group, a
// subscribe center on the default executor, two bounded lists, the program's name and
// directory) and the registration of "plg.fileloader".
//
//   plugins::PlgBaseVars();   // first, before any other plug-in family
//   plugins::PlgBaseStart();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "plugins/create_factory.h"
#include "plugins/plg_base.h"
#include "sync/sync_cycle_list.h"
#include "sync/sync_map.h"
#include "tasks/subscribe_center.h"

namespace plugins {

class PlgFileLoader final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "PlgFileLoader"; }
};

base::Result<base::Value> CreatePlgFileLoaderFunc(const std::vector<base::Value>& args);

// A bounded list of argument lists.
using PlugCycleList = syncx::SyncCycleList<std::vector<base::Value>>;

// Written on the main thread during start-up, only read afterwards.
struct PlgBaseShared {
  std::shared_ptr<syncx::GSyncMapGroup> plugGroup;     // "plugs"
  std::shared_ptr<tasks::SubscribeCenter> subscriber;  // dispatch mode 1
  std::shared_ptr<PlugCycleList> varsList;             // made with the variables
  std::shared_ptr<PlugCycleList> startList;            // made by the start function
  std::string exeName;                                 // base name of the program
  std::string exeDir;                                  // the program's directory
};

const PlgBaseShared& PlgBaseState();

// Variables: the "plugs" group, the subscribe center (which starts DefaultWorkers) and the
// first bounded list.
void PlgBaseVars();
// Start function: the program's name and directory, the second bounded list, and
// "plg.fileloader" registered with the process-wide factory.
void PlgBaseStart();
// Registers the base's create functions ("plg.fileloader") with `f`.
void RegisterBaseCreates(CreateFactory& f);

// A process-wide concurrent map of start-up values ("startup.cmd-addr"); never destroyed.
syncx::SyncMap& ProcessVars();

}  // namespace plugins
