#include "plugins/net_plugins.h"

#include <atomic>
#include <utility>

#include "plugins/base_plugins.h"

namespace plugins {
namespace {

std::atomic<HttpServeMux*> g_serve_mux{nullptr};

base::Value MonitorKey(const std::shared_ptr<tasks::MonitorSpeedSizeRec>& m) {
  return base::Value(static_cast<const void*>(m.get()));
}

template <class T>
base::Result<base::Value> Made(const std::shared_ptr<T>& p) {
  return {PlugValue(p), base::Error()};
}

// Plug-ins whose id goes into PlgBase.
template <class T>
base::Result<base::Value> MakeWithId(const std::vector<base::Value>& args) {
  auto p = std::make_shared<T>();
  p->PlugId = IdFromArgs(args);
  return Made(p);
}

bool Forward(const std::shared_ptr<tasks::SubscribeCenter>& center, const std::string& topic,
             const base::Value& subscriber) {
  return center != nullptr && center->UnsubscribeChannel(topic, subscriber);
}

}  // namespace

const std::string& CmdAddr() {
  static const std::string* addr = new std::string();
  return *addr;
}

// --- HttpServeMux ---

void HttpServeMux::Handle(const std::string& pattern, base::Value handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[pattern] = std::move(handler);
}

bool HttpServeMux::Unregister(const std::string& pattern) {
  std::lock_guard<std::mutex> lock(mu_);
  return handlers_.erase(pattern) > 0;
}

bool HttpServeMux::Has(const std::string& pattern) const {
  std::lock_guard<std::mutex> lock(mu_);
  return handlers_.count(pattern) > 0;
}

size_t HttpServeMux::Len() const {
  std::lock_guard<std::mutex> lock(mu_);
  return handlers_.size();
}

HttpServeMux* DefaultServeMux() {
  return g_serve_mux.load(std::memory_order_acquire);
}

// --- speed monitors ---

syncx::SyncMap& SpeedMonitors() {
  static syncx::SyncMap* monitors = new syncx::SyncMap();
  return *monitors;
}

void AddSpeedMonitor(const std::shared_ptr<tasks::MonitorSpeedSizeRec>& m) {
  if (m != nullptr) SpeedMonitors().Store(MonitorKey(m), base::Value::Object(m));
}

void RemoveSpeedMonitor(const std::shared_ptr<tasks::MonitorSpeedSizeRec>& m) {
  if (m != nullptr) SpeedMonitors().Remove(MonitorKey(m));
}

bool HasSpeedMonitor(const std::shared_ptr<tasks::MonitorSpeedSizeRec>& m) {
  return m != nullptr && SpeedMonitors().Load(MonitorKey(m)).second;
}

// --- records ---

bool ProjWsCltExPlug::UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) {
  return Forward(subCenter, topic, subscriber);
}

bool PlgHttpWsService::UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) {
  return Forward(subCenter, topic, subscriber);
}

base::Error PlgHttpWsService::Close() {
  RemoveSpeedMonitor(recvMonitor);
  RemoveSpeedMonitor(sendMonitor);
  return base::Error();
}

const std::vector<std::string>& NetHttpPlgCtrl::Patterns() {
  static const auto* patterns = new std::vector<std::string>{
      "/plug/", "/sys/cmd", "/sys/reload", "/plug/status", "/plug/do", "/plug/changed"};
  return *patterns;
}

base::Error NetHttpPlgCtrl::Close() {
  if (HttpServeMux* mux = DefaultServeMux()) {
    for (const std::string& p : Patterns()) (void)mux->Unregister(p);
  }
  return base::Error();
}

base::Error PlgNetTCPSvr::Close() {
  if (tcpsvr != nullptr) {
    tcpsvr->DisconnectAll();
    tcpsvr->Stop();
    tcpsvr.reset();
  }
  return PlgBase::Close();
}

// --- create functions ---

base::Result<base::Value> CreateProjWsCltExPlugFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<ProjWsCltExPlug>();
  p->plugId = IdFromArgs(args);
  p->wssubtag = 1;
  return Made(p);
}

base::Result<base::Value> CreatePlgHttpWsServFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<PlgHttpWsServ>();
  p->plugId = IdFromArgs(args);
  return Made(p);
}

base::Result<base::Value> CreatePlgHttpWsServiceFunc(const std::vector<base::Value>& args) {
  return MakeWithId<PlgHttpWsService>(args);
}

base::Result<base::Value> CreateProjWsCltTestPlugFunc(const std::vector<base::Value>& args) {
  return MakeWithId<ProjWsCltTestPlug>(args);
}

base::Result<base::Value> CreateNetHttpFileSvrPluginFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<NetHttpFileSvrPlugin>();
  p->PlugId = IdFromArgs(args);
  p->listfiles = true;
  p->allowcross = true;
  return Made(p);
}

base::Result<base::Value> CreateNetHttpUploadPlgFunc(const std::vector<base::Value>&) {
  auto p = std::make_shared<NetHttpUploadPlg>();
  p->def_existsflag = 1;
  p->max_size = NetHttpUploadPlg::kDefaultMaxSize;
  return Made(p);
}

base::Result<base::Value> CreateNetHttpPlgCtrlFunc(const std::vector<base::Value>&) {
  return Made(std::make_shared<NetHttpPlgCtrl>());
}

base::Result<base::Value> CreatePlgCmdHttpCltFunc(const std::vector<base::Value>& args) {
  return MakeWithId<PlgCmdHttpClt>(args);
}

base::Result<base::Value> CreatePlgCacheHttpCltFunc(const std::vector<base::Value>& args) {
  return MakeWithId<PlgCacheHttpClt>(args);
}

base::Result<base::Value> CreatePlgHttpCltNotifyFunc(const std::vector<base::Value>& args) {
  return MakeWithId<PlgHttpCltNotify>(args);
}

base::Result<base::Value> CreatePlgNetTCPSvrFunc(const std::vector<base::Value>& args) {
  auto p = std::make_shared<PlgNetTCPSvr>();
  p->PlugId = IdFromArgs(args);
  p->RealPlg = p;
  return Made(p);
}

base::Result<base::Value> CreatePlgNetTcpCltFunc(const std::vector<base::Value>& args) {
  return MakeWithId<PlgNetTcpClt>(args);
}

// --- start-up ---

void NetFamilyVars() {
  // Made once; never destroyed, as plug-ins may close at any time.
  if (g_serve_mux.load(std::memory_order_acquire) != nullptr) return;
  auto* mux = new HttpServeMux();
  HttpServeMux* expected = nullptr;
  if (!g_serve_mux.compare_exchange_strong(expected, mux, std::memory_order_acq_rel)) delete mux;
}

void NetFamilyStart() {
  RegisterNetCreates(DefaultCreateFactory());
  auto fn = std::make_shared<CmdAddrFunc>([] { return CmdAddr(); });
  ProcessVars().Store(std::string(kCmdAddrKey), base::Value::Object(fn));
}

void RegisterNetCreates(CreateFactory& f) {
  // Duplicates are reported by the factory itself; start-up goes on.
  (void)f.RegisterCreate("net.wsclt.ex", CreateProjWsCltExPlugFunc);
  (void)f.RegisterCreate("net.ws.serv", CreatePlgHttpWsServFunc);
  (void)f.RegisterCreate("net.ws.service", CreatePlgHttpWsServiceFunc);
  (void)f.RegisterCreate("net.wsclt.test", CreateProjWsCltTestPlugFunc);
  (void)f.RegisterCreate("net.http.filesvr", CreateNetHttpFileSvrPluginFunc);
  (void)f.RegisterCreate("net.http.fileupload", CreateNetHttpUploadPlgFunc);
  (void)f.RegisterCreate("http.cmd.upload", CreateNetHttpUploadPlgFunc);
  (void)f.RegisterCreate("net.http.plgctrl", CreateNetHttpPlgCtrlFunc);
  (void)f.RegisterCreate("net.http.cmd.clt", CreatePlgCmdHttpCltFunc);
  (void)f.RegisterCreate("net.http.cache.clt", CreatePlgCacheHttpCltFunc);
  (void)f.RegisterCreate("net.http.clt.notify", CreatePlgHttpCltNotifyFunc);
  (void)f.RegisterCreate("net.tcpsvr", CreatePlgNetTCPSvrFunc);
  (void)f.RegisterCreate("net.tcpclt.raw", CreatePlgNetTcpCltFunc);
}

}  // namespace plugins
