#include "plugins/plg_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/core_plugins.h"
#include "plugins/inner_ex.h"
#include "plugins/net_plugins.h"
#include "sync/sync_map.h"
#include "tasks/monitor_speed_size_rec.h"
#include "tasks/subscribe_center.h"

namespace plugins {
namespace {

using Calls = std::vector<std::pair<std::string, int>>;

// A subscribe center that records who left which topic.
struct Center {
  std::shared_ptr<tasks::SubscribeCenter> center = tasks::NewSubscribeCenter();
  Calls calls;

  Center() {
    center->OnUnSubChannel = [this](const std::string& t, int n) { calls.emplace_back(t, n); };
  }
  // A part attached to the center (by value) and subscribed to `topic`.
  std::shared_ptr<InnerEx> Subscribed(const std::string& topic) {
    auto ex = NewInnerEx();
    ex->plug = base::Value::Object(center);
    ex->subscribeTopic = topic;
    center->checkGetChannel(topic, true)->listMap.Store(ex->Subscriber(), 1);
    return ex;
  }
  bool Has(const std::string& topic, const std::shared_ptr<InnerEx>& ex) {
    auto ch = center->checkGetChannel(topic, false);
    return ch != nullptr && ch->listMap.Load(ex->Subscriber()).second;
  }
};

TEST(PlgBaseTest, CloseRunsTheCallbacksInOrderThenReleases) {
  PlgNetTcpClt plug;
  plug.PlugId = "clt";
  std::vector<std::string> seen;
  plug.closeEventlist.push_back(
      [&] { seen.push_back("first " + std::to_string(plug.ReleaseFlag)); });
  plug.closeEventlist.push_back(
      [&] { seen.push_back("second " + std::to_string(plug.ReleaseFlag)); });
  EXPECT_FALSE(plug.Close());
  EXPECT_EQ(seen, (std::vector<std::string>{"first 0", "second 0"}));
  EXPECT_EQ(plug.ReleaseFlag, 1);
  EXPECT_EQ(plug.String(), "clt") << "a released plug-in keeps its id";
}

TEST(PlgBaseTest, ReleaseDetachesAndDropsItsParts) {
  Center c;
  PlgNetTcpClt plug;
  auto status_out = std::make_shared<InnerOutput>();
  status_out->plug = "somebody";
  plug.StatusOutputEx = status_out;
  std::shared_ptr<InnerEx> in = c.Subscribed("in");
  std::shared_ptr<InnerEx> out = c.Subscribed("out");
  std::shared_ptr<InnerEx> status = c.Subscribed("status");
  plug.InputEx = in;
  plug.OutputEx = out;
  plug.StatusEx = status;

  plug.Release();

  EXPECT_EQ(plug.ReleaseFlag, 1);
  EXPECT_EQ(plug.StatusOutputEx, nullptr);
  EXPECT_EQ(status_out->ReleaseFlag, 1);
  EXPECT_TRUE(status_out->plug.IsEmpty());
  for (const auto& [name, ex] : {std::pair{"in", in}, std::pair{"out", out}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ex->ReleaseFlag, 1);
    EXPECT_TRUE(ex->plug.IsEmpty());
    EXPECT_TRUE(ex->subscribeTopic.empty());
    EXPECT_FALSE(c.Has(name, ex));
  }
  EXPECT_EQ(plug.InputEx, nullptr);
  EXPECT_EQ(plug.OutputEx, nullptr);
  EXPECT_EQ(c.calls, (Calls{{"in", 0}, {"out", 0}})) << "input before output";

  EXPECT_EQ(plug.StatusEx, status) << "the status part is left alone";
  EXPECT_EQ(status->ReleaseFlag, 0);
  EXPECT_EQ(status->subscribeTopic, "status");
  EXPECT_TRUE(c.Has("status", status));
}

TEST(PlgBaseTest, ReleaseWithoutPartsOnlyMarks) {
  PlgNetTcpClt plug;
  plug.Release();
  EXPECT_EQ(plug.ReleaseFlag, 1);
  plug.Release();
  EXPECT_EQ(plug.ReleaseFlag, 1);
}

class FakeTcpServer final : public ITcpServer {
 public:
  explicit FakeTcpServer(std::vector<std::string>* log) : log_(log) {}
  void DisconnectAll() override { log_->push_back("disconnect all"); }
  void Stop() override { log_->push_back("stop"); }

 private:
  std::vector<std::string>* log_;
};

TEST(PlgNetTCPSvrTest, CloseStopsTheServerThenClosesAsTheBase) {
  for (bool with_server : {true, false}) {
    SCOPED_TRACE(with_server ? "with a server" : "without a server");
    std::vector<std::string> log;
    PlgNetTCPSvr plug;
    if (with_server) plug.tcpsvr = std::make_shared<FakeTcpServer>(&log);
    plug.closeEventlist.push_back([&] { log.push_back("close event"); });
    EXPECT_FALSE(plug.Close());
    const std::vector<std::string> want =
        with_server ? std::vector<std::string>{"disconnect all", "stop", "close event"}
                    : std::vector<std::string>{"close event"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(plug.tcpsvr, nullptr) << "the server is forgotten";
    EXPECT_EQ(plug.ReleaseFlag, 1);
  }
}

TEST(NetHttpPlgCtrlTest, CloseTakesItsHandlersOutOfTheSharedTable) {
  NetFamilyVars();
  HttpServeMux* mux = DefaultServeMux();
  ASSERT_NE(mux, nullptr);
  const std::vector<std::string> own = {"/plug/",       "/sys/cmd", "/sys/reload",
                                        "/plug/status", "/plug/do", "/plug/changed"};
  EXPECT_EQ(NetHttpPlgCtrl::Patterns(), own);
  for (const auto& p : own) mux->Handle(p, "handler");
  mux->Handle("/plgctrl-test/other", "handler");

  NetHttpPlgCtrl plug;
  bool event_ran = false;
  plug.closeEventlist.push_back([&] { event_ran = true; });
  EXPECT_FALSE(plug.Close());
  for (const auto& p : own) EXPECT_FALSE(mux->Has(p)) << p;
  EXPECT_TRUE(mux->Has("/plgctrl-test/other"));
  EXPECT_FALSE(event_ran) << "its own close replaces the base's";
  EXPECT_EQ(plug.ReleaseFlag, 0);
  EXPECT_TRUE(mux->Unregister("/plgctrl-test/other"));
}

TEST(PlgHttpWsServiceTest, CloseTakesItsMonitorsOutOfTheRegistry) {
  auto recv = std::make_shared<tasks::MonitorSpeedSizeRec>();
  auto send = std::make_shared<tasks::MonitorSpeedSizeRec>();
  auto other = std::make_shared<tasks::MonitorSpeedSizeRec>();
  for (const auto& m : {recv, send, other}) AddSpeedMonitor(m);

  PlgHttpWsService plug;
  plug.recvMonitor = recv;
  plug.sendMonitor = send;
  EXPECT_FALSE(plug.Close());
  EXPECT_FALSE(HasSpeedMonitor(recv));
  EXPECT_FALSE(HasSpeedMonitor(send));
  EXPECT_TRUE(HasSpeedMonitor(other));
  EXPECT_EQ(plug.ReleaseFlag, 0) << "its own close replaces the base's";
  RemoveSpeedMonitor(other);

  PlgHttpWsService bare;
  EXPECT_FALSE(bare.Close()) << "no monitors: nothing to take out";
}

TEST(SubscribeCenterHoldersTest, UnsubscribeForwardsToTheHeldCenter) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<IUnSubscribe>(std::shared_ptr<tasks::SubscribeCenter>)> make;
  };
  const Case cases[] = {
      {"ProjWsCltExPlug",
       [](std::shared_ptr<tasks::SubscribeCenter> c) {
         auto p = std::make_shared<ProjWsCltExPlug>();
         p->subCenter = std::move(c);
         return std::shared_ptr<IUnSubscribe>(p);
       }},
      {"PlgHttpWsService",
       [](std::shared_ptr<tasks::SubscribeCenter> c) {
         auto p = std::make_shared<PlgHttpWsService>();
         p->subCenter = std::move(c);
         return std::shared_ptr<IUnSubscribe>(p);
       }},
      {"ProjShellRunner",
       [](std::shared_ptr<tasks::SubscribeCenter> c) {
         auto p = std::make_shared<ProjShellRunner>();
         p->subCenter = std::move(c);
         return std::shared_ptr<IUnSubscribe>(p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Center center;
    std::shared_ptr<InnerEx> ex = center.Subscribed("t");
    std::shared_ptr<IUnSubscribe> holder = c.make(center.center);
    EXPECT_TRUE(holder->UnsubscribeChannel("t", ex->Subscriber()));
    EXPECT_FALSE(center.Has("t", ex));
    EXPECT_FALSE(holder->UnsubscribeChannel("t", ex->Subscriber()));
    EXPECT_FALSE(c.make(nullptr)->UnsubscribeChannel("t", ex->Subscriber()))
        << "no center yet: nothing to leave";
  }
}

TEST(SubscribeCenterHoldersTest, SubscribersAnswerWithTheirCenter) {
  auto center = tasks::NewSubscribeCenter();
  PlgCoreSubscriber a;
  PlgCoreSyncSubscriber b;
  EXPECT_EQ(a.GetSubscriber(), nullptr);
  EXPECT_EQ(b.GetSubscriber(), nullptr);
  a.subCenter = center;
  b.subCenter = center;
  EXPECT_EQ(a.GetSubscriber(), center);
  EXPECT_EQ(b.GetSubscriber(), center);
}

}  // namespace
}  // namespace plugins
