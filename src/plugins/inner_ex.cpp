#include "plugins/inner_ex.h"

#include "base/sprintf.h"
#include "plugins/plug_object.h"
#include "sync/sync_map.h"
#include "tasks/subscribe_center.h"

namespace plugins {

base::Value InnerEx::checkGetPlug() {
  if (!plug.IsEmpty()) return plug;
  std::shared_ptr<syncx::ObjPojo> pojo = syncx::FindObjPojoByGroup(*PlugGroup(), plugID);
  if (pojo == nullptr || pojo->GetObject().IsEmpty()) return base::Value();
  plug = pojo->GetObject();
  return plug;
}

void InnerEx::UnSubscribePre() {
  if (subscribeTopic.empty()) return;
  const base::Value p = checkGetPlug();
  if (p.IsEmpty()) return;
  const base::Value me = Subscriber();
  if (auto u = PlugAs<IUnSubscribe>(p)) {
    (void)u->UnsubscribeChannel(subscribeTopic, me);
  } else if (auto g = PlugAs<IGetSubscriber>(p)) {
    std::shared_ptr<tasks::SubscribeCenter> center = g->GetSubscriber();
    // No center yet means no subscription to leave: keep the topic.
    if (center == nullptr) return;
    (void)center->UnsubscribeChannel(subscribeTopic, me);
  } else if (auto center = syncx::MapObject<tasks::SubscribeCenter>(p)) {
    (void)center->UnsubscribeChannel(subscribeTopic, me);
  } else {
    return;
  }
  subscribeTopic.clear();
}

void InnerEx::Reset() {
  UnSubscribePre();
  plug = base::Value();
  plugID.clear();
}

std::string InnerEx::String() const {
  if (ownerPlug.IsEmpty()) return base::Sprintf("%p-InnerEx", static_cast<const void*>(this));
  const auto owner = PlugAs<PlugObject>(ownerPlug);
  const std::string type = owner != nullptr ? std::string(owner->TypeName()) : ownerPlug.TypeName();
  return base::Sprintf("%v(%s)-InnerEx", ownerPlug, type);
}

base::Value InnerEx::Subscriber() {
  return base::Value::Object(shared_from_this());
}

std::shared_ptr<InnerEx> NewInnerEx() {
  return std::make_shared<InnerEx>();
}

}  // namespace plugins
