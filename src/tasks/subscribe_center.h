// A registry of topics, each holding its subscribers, tied to the process-wide grouped
// executor. Making a center makes sure DefaultWorkers exists and runs; subscribers leave a
// topic through UnsubscribeChannel.
//
//   auto center = tasks::NewSubscribeCenter();
//   center->OnUnSubChannel = [](const std::string& topic, int left) { ... };
//   bool gone = center->UnsubscribeChannel("status", subscriber);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/time.h"
#include "base/value.h"
#include "sync/sync_map.h"
#include "tasks/monitor_speed_rec.h"
#include "tasks/multi_group_task.h"

namespace tasks {

class SubscribeCenter;

// One topic. Shared between threads: listMap is a concurrent map; the other fields are set
// when the topic is made and only read afterwards.
struct subscribeChannel {
  std::atomic<int32_t> fail_cnt{0};
  std::string id;
  // subscriber -> subscription
  syncx::SyncMap listMap;
  SubscribeCenter* owner = nullptr;
  std::atomic<int32_t> dispflag{0};
  base::Time lastdisp_t;
  std::string lastdispstr;
  std::string TaskPushFailMsg;
  std::shared_ptr<MonitorSpeedNTimeRec> popMonitor;
  std::shared_ptr<MonitorSpeedNTimeRec> pushMonitor;

  // True when the subscriber was there; it is gone afterwards. Of two concurrent removals
  // of the same subscriber only one sees true.
  bool removeSubscriber(const base::Value& subscriber);
};

// Shared between threads: the maps are concurrent maps; set the hooks and the settings
// before the center is shared.
class SubscribeCenter {
 public:
  static constexpr const char* kAllTopicId = "allTopic";

  bool asynExec = false;
  std::atomic<uint8_t> DispMode{0};
  // The process-wide executor; never destroyed.
  MultiGroupTask* task = nullptr;
  // topic text -> subscribeChannel
  syncx::SyncMap listMap;
  int8_t AllTopicDispFlag = 0;
  std::shared_ptr<subscribeChannel> allTopic;
  std::shared_ptr<MonitorSpeedNTimeRec> Monitor_Exec;
  std::shared_ptr<MonitorSpeedNTimeRec> Monitor_Push;
  // Not called in this program.
  std::function<void(const std::string& topic, int n)> OnSubChannel;
  // Told, on the unsubscribing thread, that a subscriber left `topic`; n is the number of
  // subscribers left.
  std::function<void(const std::string& topic, int n)> OnUnSubChannel;
  std::string LastWarn_TaskPush;
  std::string Id;
  std::string Desc;

  void ConfigDispMode(uint8_t mode) { DispMode.store(mode); }

  // The topic; when absent, null, or with `create` a new topic that all concurrent callers
  // share. Another kind of value under the topic throws base::FatalError.
  std::shared_ptr<subscribeChannel> checkGetChannel(const std::string& topic, bool create);

  // Removes the subscriber from the topic, never creating the topic; true when it was
  // there. OnUnSubChannel hears about each removal.
  bool UnsubscribeChannel(const std::string& topic, const base::Value& subscriber);

  // "SubscribeCenter-0x..." with the center's address.
  std::string String() const;

 private:
  friend std::shared_ptr<SubscribeCenter> NewSubscribeCenter();
  std::shared_ptr<subscribeChannel> newChannel(const std::string& topic);
};

// A center on DefaultWorkers (which throws base::FatalError with kDefaultWorkersError when
// it cannot be had), with its catch-all topic "allTopic".
std::shared_ptr<SubscribeCenter> NewSubscribeCenter();

}  // namespace tasks
