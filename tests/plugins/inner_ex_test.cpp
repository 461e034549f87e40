#include "plugins/inner_ex.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/sprintf.h"
#include "plugins/net_plugins.h"
#include "plugins/plug_object.h"
#include "sync/sync_map.h"
#include "tasks/subscribe_center.h"

namespace plugins {
namespace {

// A plug-in that leaves subscriptions itself, recording each request.
class Leaver final : public PlugObject, public IUnSubscribe {
 public:
  std::vector<std::pair<std::string, base::Value>> calls;
  bool answer = true;

  std::string_view TypeName() const override { return "Leaver"; }
  bool UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) override {
    calls.emplace_back(topic, subscriber);
    return answer;
  }
};

// A plug-in that has a subscribe center.
class Holder final : public PlugObject, public IGetSubscriber {
 public:
  std::shared_ptr<tasks::SubscribeCenter> center;

  std::string_view TypeName() const override { return "Holder"; }
  std::shared_ptr<tasks::SubscribeCenter> GetSubscriber() override { return center; }
};

// A plug-in with no way to leave a subscription.
class Mute final : public PlugObject {
 public:
  std::string_view TypeName() const override { return "Mute"; }
};

// Puts an ObjPojo into the process-wide "plugs" group for the test's lifetime.
class PlugEntry {
 public:
  PlugEntry(std::string id, base::Value obj) : id_(std::move(id)) {
    auto pojo = std::make_shared<syncx::ObjPojo>();
    pojo->id = id_;
    pojo->objtype = "test";
    pojo->obj = std::move(obj);
    PlugGroup()->storeMap.Store(id_, base::Value::Object(pojo));
  }
  ~PlugEntry() { PlugGroup()->storeMap.Remove(id_); }
  PlugEntry(const PlugEntry&) = delete;
  PlugEntry& operator=(const PlugEntry&) = delete;

 private:
  std::string id_;
};

TEST(InnerExTest, CheckGetPlug) {
  auto leaver = std::make_shared<Leaver>();
  const base::Value leaver_v = PlugValue(leaver);
  PlugEntry found("inner-ex-test.found", leaver_v);
  PlugEntry empty("inner-ex-test.empty", base::Value());
  struct Case {
    const char* name;
    base::Value plug;
    std::string plugID;
    base::Value want;
  };
  const Case cases[] = {
      {"plug already set", "set", "inner-ex-test.found", "set"},
      {"found by id", {}, "inner-ex-test.found", leaver_v},
      {"id not in the group", {}, "inner-ex-test.absent", {}},
      {"entry without an object", {}, "inner-ex-test.empty", {}},
      {"no id", {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ex = NewInnerEx();
    ex->plug = c.plug;
    ex->plugID = c.plugID;
    EXPECT_EQ(ex->checkGetPlug(), c.want);
    EXPECT_EQ(ex->plug, c.want) << "a found plug-in is remembered";
  }
}

TEST(InnerExTest, AnotherKindOfValueUnderTheIdIsFatal) {
  PlugGroup()->storeMap.Store("inner-ex-test.bad", 42);
  auto ex = NewInnerEx();
  ex->plugID = "inner-ex-test.bad";
  EXPECT_THROW((void)ex->checkGetPlug(), base::FatalError);
  PlugGroup()->storeMap.Remove("inner-ex-test.bad");
}

// What each way of leaving does; `via_id` finds the plug-in through the "plugs" group.
TEST(InnerExTest, UnSubscribePre) {
  enum Kind { kLeaver, kHolder, kHolderWithoutCenter, kCenter, kMute, kNothing };
  struct Case {
    const char* name;
    Kind kind;
    std::string topic;
    bool via_id;
    bool want_left;  // the topic is forgotten and the subscription gone
  };
  const Case cases[] = {
      {"empty topic", kLeaver, "", false, false},
      {"plug-in not found", kNothing, "t", false, false},
      {"plug-in that leaves itself", kLeaver, "t", false, true},
      {"found by id, leaves itself", kLeaver, "t", true, true},
      {"plug-in with a center", kHolder, "t", false, true},
      {"plug-in without a center yet", kHolderWithoutCenter, "t", false, false},
      {"a subscribe center itself", kCenter, "t", false, true},
      {"found by id, a subscribe center", kCenter, "t", true, true},
      {"plug-in with no way to leave", kMute, "t", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ex = NewInnerEx();
    ex->subscribeTopic = c.topic;
    auto center = tasks::NewSubscribeCenter();
    int hook_calls = 0;
    center->OnUnSubChannel = [&](const std::string&, int) { ++hook_calls; };
    center->checkGetChannel("t", true)->listMap.Store(ex->Subscriber(), 1);
    auto leaver = std::make_shared<Leaver>();
    auto holder = std::make_shared<Holder>();
    base::Value target;
    switch (c.kind) {
      case kLeaver:
        target = PlugValue(leaver);
        break;
      case kHolder:
        holder->center = center;
        target = PlugValue(holder);
        break;
      case kHolderWithoutCenter:
        target = PlugValue(holder);
        break;
      case kCenter:
        target = base::Value::Object(center);
        break;
      case kMute:
        target = PlugValue(std::make_shared<Mute>());
        break;
      case kNothing:
        ex->plugID = "inner-ex-test.nobody";
        break;
    }
    std::unique_ptr<PlugEntry> entry;
    if (c.via_id) {
      entry = std::make_unique<PlugEntry>("inner-ex-test.target", target);
      ex->plugID = "inner-ex-test.target";
    } else {
      ex->plug = target;
    }

    ex->UnSubscribePre();

    EXPECT_EQ(ex->subscribeTopic, c.want_left ? "" : c.topic);
    EXPECT_EQ(ex->plug, target) << "the plug-in is kept, found or given";
    if (c.kind == kLeaver && c.want_left) {
      ASSERT_EQ(leaver->calls.size(), 1u);
      EXPECT_EQ(leaver->calls[0].first, "t");
      EXPECT_EQ(leaver->calls[0].second, ex->Subscriber()) << "the part itself subscribed";
    } else {
      EXPECT_TRUE(leaver->calls.empty());
    }
    const bool through_center = c.want_left && (c.kind == kHolder || c.kind == kCenter);
    EXPECT_EQ(hook_calls, through_center ? 1 : 0);
    EXPECT_EQ(center->checkGetChannel("t", false)->listMap.Load(ex->Subscriber()).second,
              !through_center);
  }
}

TEST(InnerExTest, TopicIsForgottenEvenWhenThePluginFindsNoSubscription) {
  auto leaver = std::make_shared<Leaver>();
  leaver->answer = false;
  auto ex = NewInnerEx();
  ex->plug = PlugValue(leaver);
  ex->subscribeTopic = "t";
  ex->UnSubscribePre();
  EXPECT_EQ(leaver->calls.size(), 1u);
  EXPECT_EQ(ex->subscribeTopic, "");
}

TEST(InnerExTest, ResetLeavesThenForgetsThePlugin) {
  auto leaver = std::make_shared<Leaver>();
  auto ex = NewInnerEx();
  ex->plug = PlugValue(leaver);
  ex->plugID = "id";
  ex->subscribeTopic = "t";
  ex->Reset();
  EXPECT_EQ(leaver->calls.size(), 1u);
  EXPECT_EQ(ex->subscribeTopic, "");
  EXPECT_TRUE(ex->plug.IsEmpty());
  EXPECT_EQ(ex->plugID, "");

  auto quiet = NewInnerEx();
  quiet->plug = PlugValue(leaver);
  quiet->plugID = "id";
  quiet->Reset();
  EXPECT_EQ(leaver->calls.size(), 1u) << "no topic: nothing to leave";
  EXPECT_TRUE(quiet->plug.IsEmpty());
  EXPECT_EQ(quiet->plugID, "");
}

TEST(InnerExTest, String) {
  auto tcp = std::make_shared<PlgNetTCPSvr>();
  tcp->PlugId = "a";
  auto ws = std::make_shared<PlgHttpWsServ>();
  struct Case {
    const char* name;
    base::Value owner;
    std::string want;  // empty: the address form
  };
  const Case cases[] = {
      {"plug-in owner", PlugValue(tcp), "a(PlgNetTCPSvr)-InnerEx"},
      {"owner without PlgBase", PlugValue(ws),
       base::Sprintf("&PlgHttpWsServ@%p(PlgHttpWsServ)-InnerEx",
                     static_cast<const void*>(ws.get()))},
      {"text owner", "x", "x(string)-InnerEx"},
      {"no owner", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ex = NewInnerEx();
    ex->ownerPlug = c.owner;
    const std::string want =
        c.want.empty() ? base::Sprintf("%p-InnerEx", static_cast<const void*>(ex.get())) : c.want;
    EXPECT_EQ(ex->String(), want);
  }
}

}  // namespace
}  // namespace plugins
