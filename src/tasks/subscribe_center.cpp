#include "tasks/subscribe_center.h"

#include "base/error.h"
#include "base/sprintf.h"

namespace tasks {

bool subscribeChannel::removeSubscriber(const base::Value& subscriber) {
  // One atomic step, so that two removers of one subscriber cannot both see it.
  return listMap.LoadAndDelete(subscriber).second;
}

std::shared_ptr<subscribeChannel> SubscribeCenter::newChannel(const std::string& topic) {
  auto ch = std::make_shared<subscribeChannel>();
  ch->id = topic;
  ch->owner = this;
  ch->popMonitor = NewMonitorSpeedNTimeRec();
  ch->pushMonitor = NewMonitorSpeedNTimeRec();
  return ch;
}

std::shared_ptr<subscribeChannel> SubscribeCenter::checkGetChannel(const std::string& topic,
                                                                   bool create) {
  auto as_channel = [&topic](const base::Value& v) {
    std::shared_ptr<subscribeChannel> ch = syncx::MapObject<subscribeChannel>(v);
    if (ch == nullptr) {
      throw base::FatalError(
          base::Sprintf("SubscribeCenter: the value under topic %q is a %s", topic, v.TypeName()));
    }
    return ch;
  };
  if (auto [v, ok] = listMap.Load(topic); ok) return as_channel(v);
  if (!create) return nullptr;
  auto [v, loaded] = listMap.LoadOrStore(topic, base::Value::Object(newChannel(topic)));
  (void)loaded;
  return as_channel(v);
}

bool SubscribeCenter::UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) {
  std::shared_ptr<subscribeChannel> ch = checkGetChannel(topic, false);
  if (ch == nullptr) return false;
  const bool removed = ch->removeSubscriber(subscriber);
  if (removed && OnUnSubChannel) {
    OnUnSubChannel(topic, static_cast<int>(syncx::SyncMapLength(ch->listMap)));
  }
  return removed;
}

std::string SubscribeCenter::String() const {
  return base::Sprintf("SubscribeCenter-%p", static_cast<const void*>(this));
}

std::shared_ptr<SubscribeCenter> NewSubscribeCenter() {
  auto center = std::make_shared<SubscribeCenter>();
  center->task = &DefaultWorkers();
  center->allTopic = center->newChannel(SubscribeCenter::kAllTopicId);
  center->AllTopicDispFlag = 1;
  center->Monitor_Exec = NewMonitorSpeedNTimeRec();
  center->Monitor_Push = NewMonitorSpeedNTimeRec();
  return center;
}

}  // namespace tasks
