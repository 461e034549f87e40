#include "plugins/core_plugins.h"

#include "plugins/inner_ex.h"

namespace plugins {
namespace {

template <class T>
base::Result<base::Value> Made(const std::shared_ptr<T>& p) {
  return {PlugValue(p), base::Error()};
}

// Plug-ins whose id goes to their own plugId.
template <class T>
base::Result<base::Value> MakeWithOwnId(const std::vector<base::Value>& args) {
  auto p = std::make_shared<T>();
  p->plugId = IdFromArgs(args);
  return Made(p);
}

}  // namespace

bool ProjShellRunner::UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) {
  return subCenter != nullptr && subCenter->UnsubscribeChannel(topic, subscriber);
}

base::Result<base::Value> CreateIOChanellPluginFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<IOChanellPlugin>();
  p->PlugId = IdFromArgs(args);
  return Made(p);
}

base::Result<base::Value> CreateProjNotifyPlugFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<ProjNotifyPlug>();
  p->PlugId = IdFromArgs(args);
  if (p->PlugDNA == 0) p->PlugDNA = NextPlugDNA();
  p->InputEx = NewInnerEx();
  return Made(p);
}

base::Result<base::Value> CreateCoreCmdCltPlugFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<CoreCmdCltPlug>();
  p->PlugId = IdFromArgs(args);
  p->InputEx = NewInnerEx();
  return Made(p);
}

base::Result<base::Value> CreatePlgCoreSubscriberFunc(const std::vector<base::Value>& args) {
  return MakeWithOwnId<PlgCoreSubscriber>(args);
}

base::Result<base::Value> CreatePlgCoreSyncSubscriberFunc(const std::vector<base::Value>& args) {
  return MakeWithOwnId<PlgCoreSyncSubscriber>(args);
}

base::Result<base::Value> CreatePlugLocalFileLoggerFunc(const std::vector<base::Value>&) {
  return Made(std::make_shared<PlugLocalFileLogger>());
}

base::Result<base::Value> CreatePlugFatalFileFunc(const std::vector<base::Value>& args) {
  return MakeWithOwnId<PlugFatalFile>(args);
}

base::Result<base::Value> CreateProjShellRunnerFunc(const std::vector<base::Value>& args) {
  return MakeWithOwnId<ProjShellRunner>(args);
}

base::Result<base::Value> CreatePlgAppVarsFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<PlgAppVars>();
  p->PlugId = IdFromArgs(args);
  p->varList = std::make_shared<syncx::SafeList<base::Value>>(PlgAppVars::kVarListRoom);
  return Made(p);
}

void CoreFamilyStart() {
  RegisterCoreCreates(DefaultCreateFactory());
}

void RegisterCoreCreates(CreateFactory& f) {
  // Duplicates are reported by the factory itself; start-up goes on.
  (void)f.RegisterCreate("core.iochannel", CreateIOChanellPluginFunc);
  (void)f.RegisterCreate("core.notify", CreateProjNotifyPlugFunc);
  (void)f.RegisterCreate("core.cmd", CreateCoreCmdCltPlugFunc);
  (void)f.RegisterCreate("core.subscriber", CreatePlgCoreSubscriberFunc);
  (void)f.RegisterCreate("core.subscriber.sync", CreatePlgCoreSyncSubscriberFunc);
  (void)f.RegisterCreate("core.sflogger.filelogger", CreatePlugLocalFileLoggerFunc);
  (void)f.RegisterCreate("core.fatal.log", CreatePlugFatalFileFunc);
  (void)f.RegisterCreate("core.shellrunner", CreateProjShellRunnerFunc);
  (void)f.RegisterCreate("core.app.vars", CreatePlgAppVarsFunc);
}

}  // namespace plugins
