#include "plugins/base_plugins.h"

#include "base/files.h"
#include "base/process.h"

namespace plugins {
namespace {

constexpr int32_t kCycleListMaxSize = 1024;

PlgBaseShared& MutableState() {
  static PlgBaseShared* state = new PlgBaseShared();
  return *state;
}

std::shared_ptr<PlugCycleList> NewCycleList() {
  auto l = std::make_shared<PlugCycleList>();
  l->ConfigMaxSize(kCycleListMaxSize);
  return l;
}

}  // namespace

base::Result<base::Value> CreatePlgFileLoaderFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<PlgFileLoader>();
  p->PlugId = IdFromArgs(args);
  if (p->PlugDNA == 0) p->PlugDNA = NextPlugDNA();
  return {PlugValue(p), base::Error()};
}

const PlgBaseShared& PlgBaseState() {
  return MutableState();
}

void PlgBaseVars() {
  PlgBaseShared& s = MutableState();
  s.plugGroup = PlugGroup();
  s.subscriber = tasks::NewSubscribeCenter();
  s.subscriber->ConfigDispMode(1);
  s.varsList = NewCycleList();
}

void PlgBaseStart() {
  PlgBaseShared& s = MutableState();
  const auto& args = base::ProcessArgs();
  s.exeName = base::PathBase(args.empty() ? std::string() : args.front());
  s.exeDir = base::GetExecuteFileDirectory().value;
  s.startList = NewCycleList();
  RegisterBaseCreates(DefaultCreateFactory());
}

void RegisterBaseCreates(CreateFactory& f) {
  // A duplicate is reported by the factory itself; start-up goes on.
  (void)f.RegisterCreate("plg.fileloader", CreatePlgFileLoaderFunc);
}

syncx::SyncMap& ProcessVars() {
  static syncx::SyncMap* vars = new syncx::SyncMap();
  return *vars;
}

}  // namespace plugins
