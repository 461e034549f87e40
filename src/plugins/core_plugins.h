// The core plug-in family: its nine registrations and the plug-in records behind them.
// Their own behaviour (channels, notification, commands, subscribers, loggers, shell
// runs, variables) is not part of this program; the records carry identity, creation,
// close and release.
//
//   plugins::CoreFamilyStart();  // after the network family
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "logging/logger.h"
#include "plugins/create_factory.h"
#include "plugins/plg_base.h"
#include "sync/safe_list.h"
#include "tasks/subscribe_center.h"

namespace plugins {

// "core.iochannel"
class IOChanellPlugin final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "IOChanellPlugin"; }
};

// "core.notify": numbered at creation; its input part is made with it.
class ProjNotifyPlug final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "ProjNotifyPlug"; }
};

// "core.cmd": its input part is made with it.
class CoreCmdCltPlug final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "CoreCmdCltPlug"; }
};

// "core.subscriber": no PlgBase, so no Close; its id goes to its own plugId.
class PlgCoreSubscriber final : public PlugObject, public IGetSubscriber {
 public:
  std::string plugId;
  // Its subscribe center; its own service makes it.
  std::shared_ptr<tasks::SubscribeCenter> subCenter;

  std::string_view TypeName() const override { return "PlgCoreSubscriber"; }
  std::shared_ptr<tasks::SubscribeCenter> GetSubscriber() override { return subCenter; }
};

// "core.subscriber.sync": as PlgCoreSubscriber.
class PlgCoreSyncSubscriber final : public PlugObject, public IGetSubscriber {
 public:
  std::string plugId;
  std::shared_ptr<tasks::SubscribeCenter> subCenter;

  std::string_view TypeName() const override { return "PlgCoreSyncSubscriber"; }
  std::shared_ptr<tasks::SubscribeCenter> GetSubscriber() override { return subCenter; }
};

// "core.sflogger.filelogger": no PlgBase, no id; made without file, configuration or
// writer.
class PlugLocalFileLogger final : public PlugObject {
 public:
  std::string fileName;
  base::Value conf;
  std::shared_ptr<logging::ILogWriter> writer;

  std::string_view TypeName() const override { return "PlugLocalFileLogger"; }
};

// "core.fatal.log": no PlgBase; its id goes to its own plugId.
class PlugFatalFile final : public PlugObject {
 public:
  std::string plugId;

  std::string_view TypeName() const override { return "PlugFatalFile"; }
};

// "core.shellrunner": its id goes to its own plugId.
class ProjShellRunner final : public PlgBase, public IUnSubscribe {
 public:
  std::string plugId;
  // The center it holds; its own service makes it.
  std::shared_ptr<tasks::SubscribeCenter> subCenter;

  std::string_view TypeName() const override { return "ProjShellRunner"; }
  bool UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) override;
};

// "core.app.vars"
class PlgAppVars final : public PlgBase {
 public:
  static constexpr size_t kVarListRoom = 1024;

  std::shared_ptr<syncx::SafeList<base::Value>> varList;

  std::string_view TypeName() const override { return "PlgAppVars"; }
};

base::Result<base::Value> CreateIOChanellPluginFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreateProjNotifyPlugFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreateCoreCmdCltPlugFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgCoreSubscriberFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgCoreSyncSubscriberFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlugLocalFileLoggerFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlugFatalFileFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreateProjShellRunnerFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgAppVarsFunc(const std::vector<base::Value>& args);

// Start function: the nine registrations with the process-wide factory.
void CoreFamilyStart();
// The nine registrations, in order, with `f`.
void RegisterCoreCreates(CreateFactory& f);

}  // namespace plugins
