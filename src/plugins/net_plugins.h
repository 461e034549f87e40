// The network plug-in family: its thirteen registrations and the plug-in records behind
// them. The services themselves (HTTP, WebSocket, TCP) are not part of this program; the
// records carry identity, creation, close and release, and the shared objects their close
// actions reach: the HTTP handler table, the TCP server and the speed-monitor registry.
//
//   plugins::NetFamilyVars();   // the HTTP handler table
//   plugins::NetFamilyStart();  // the registrations, then "startup.cmd-addr"
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "plugins/create_factory.h"
#include "plugins/plg_base.h"
#include "sync/sync_map.h"
#include "tasks/monitor_speed_size_rec.h"
#include "tasks/subscribe_center.h"

namespace plugins {

// The key under which the start-up keeps the command-address function in ProcessVars.
inline constexpr std::string_view kCmdAddrKey = "startup.cmd-addr";
// What is stored under kCmdAddrKey.
using CmdAddrFunc = std::function<std::string()>;
// The process-wide command-address text: empty in this program.
const std::string& CmdAddr();

// The HTTP handler table: URL patterns and their handlers. Shared between threads: the
// table is guarded by mu_.
class HttpServeMux {
 public:
  void Handle(const std::string& pattern, base::Value handler);
  // True when the pattern was there.
  bool Unregister(const std::string& pattern);
  bool Has(const std::string& pattern) const;
  size_t Len() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, base::Value> handlers_;  // guarded by mu_
};

// The shared HTTP handler table, or null before NetFamilyVars made it; never destroyed.
HttpServeMux* DefaultServeMux();

// A running TCP server as its plug-in sees it.
class ITcpServer {
 public:
  virtual ~ITcpServer() = default;
  virtual void DisconnectAll() = 0;
  virtual void Stop() = 0;
};

// The shared registry of speed monitors: address -> MonitorSpeedSizeRec; never destroyed.
syncx::SyncMap& SpeedMonitors();
void AddSpeedMonitor(const std::shared_ptr<tasks::MonitorSpeedSizeRec>& m);
void RemoveSpeedMonitor(const std::shared_ptr<tasks::MonitorSpeedSizeRec>& m);
bool HasSpeedMonitor(const std::shared_ptr<tasks::MonitorSpeedSizeRec>& m);

// --- the plug-in records, in registration order ---

// "net.wsclt.ex": its id goes to its own plugId.
class ProjWsCltExPlug final : public PlgBase, public IUnSubscribe {
 public:
  std::string plugId;
  int wssubtag = 0;
  // The center it holds; its own service makes it.
  std::shared_ptr<tasks::SubscribeCenter> subCenter;

  std::string_view TypeName() const override { return "ProjWsCltExPlug"; }
  bool UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) override;
};

// "net.ws.serv": no PlgBase, so no Close; its id goes to its own plugId.
class PlgHttpWsServ final : public PlugObject {
 public:
  std::string plugId;

  std::string_view TypeName() const override { return "PlgHttpWsServ"; }
};

// "net.ws.service": Close only takes its monitors out of the shared registry.
class PlgHttpWsService final : public PlgBase, public IUnSubscribe {
 public:
  std::shared_ptr<tasks::SubscribeCenter> subCenter;
  std::shared_ptr<tasks::MonitorSpeedSizeRec> recvMonitor;
  std::shared_ptr<tasks::MonitorSpeedSizeRec> sendMonitor;

  std::string_view TypeName() const override { return "PlgHttpWsService"; }
  bool UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) override;
  base::Error Close() override;
};

// "net.wsclt.test"
class ProjWsCltTestPlug final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "ProjWsCltTestPlug"; }
};

// "net.http.filesvr"
class NetHttpFileSvrPlugin final : public PlgBase {
 public:
  bool listfiles = false;
  bool allowcross = false;

  std::string_view TypeName() const override { return "NetHttpFileSvrPlugin"; }
};

// "net.http.fileupload" and "http.cmd.upload": made without an id.
class NetHttpUploadPlg final : public PlgBase {
 public:
  static constexpr int64_t kDefaultMaxSize = 209715200;  // 200 MiB

  int def_existsflag = 0;
  int64_t max_size = 0;

  std::string_view TypeName() const override { return "NetHttpUploadPlg"; }
};

// "net.http.plgctrl": made without an id; Close takes its handlers out of the shared HTTP
// handler table.
class NetHttpPlgCtrl final : public PlgBase {
 public:
  // The patterns it serves.
  static const std::vector<std::string>& Patterns();

  std::string_view TypeName() const override { return "NetHttpPlgCtrl"; }
  base::Error Close() override;
};

// "net.http.cmd.clt"
class PlgCmdHttpClt final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "PlgCmdHttpClt"; }
};

// "net.http.cache.clt"
class PlgCacheHttpClt final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "PlgCacheHttpClt"; }
};

// "net.http.clt.notify"
class PlgHttpCltNotify final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "PlgHttpCltNotify"; }
};

// "net.tcpsvr": RealPlg is the object itself; Close stops its server first.
class PlgNetTCPSvr final : public PlgBase {
 public:
  // The running server; its own service starts it.
  std::shared_ptr<ITcpServer> tcpsvr;

  std::string_view TypeName() const override { return "PlgNetTCPSvr"; }
  // Disconnects every client, stops the server and forgets it, then PlgBase::Close.
  base::Error Close() override;
};

// "net.tcpclt.raw"
class PlgNetTcpClt final : public PlgBase {
 public:
  std::string_view TypeName() const override { return "PlgNetTcpClt"; }
};

base::Result<base::Value> CreateProjWsCltExPlugFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgHttpWsServFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgHttpWsServiceFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreateProjWsCltTestPlugFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreateNetHttpFileSvrPluginFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreateNetHttpUploadPlgFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreateNetHttpPlgCtrlFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgCmdHttpCltFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgCacheHttpCltFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgHttpCltNotifyFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgNetTCPSvrFunc(const std::vector<base::Value>& args);
base::Result<base::Value> CreatePlgNetTcpCltFunc(const std::vector<base::Value>& args);

// Variables: the shared HTTP handler table, made empty.
void NetFamilyVars();
// Start function: the thirteen registrations with the process-wide factory, then the
// command-address function stored under kCmdAddrKey in ProcessVars.
void NetFamilyStart();
// The thirteen registrations, in order, with `f`.
void RegisterNetCreates(CreateFactory& f);

}  // namespace plugins
