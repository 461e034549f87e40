// The subscription and output parts of a plug-in: which plug-in they are attached to (by
// value or by id in the "plugs" group) and which topic they subscribed to, so that a
// plug-in being released can detach from it.
//
//   auto in = plugins::NewInnerEx();
//   in->plugID = "tcp-1"; in->subscribeTopic = "status";
//   in->UnSubscribePre();  // leaves "status" on tcp-1, then forgets the topic
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/value.h"

namespace plugins {

// Belongs to one thread at a time, like the plug-in that holds it. Made by NewInnerEx
// only: it hands itself to subscribe centers as the subscriber.
class InnerEx : public std::enable_shared_from_this<InnerEx> {
 public:
  // Owning: a plug-in that holds this part should not be stored here, or neither goes.
  base::Value ownerPlug;
  uint32_t objdna = 0;
  std::string TypeStr;
  // The plug-in this part is attached to, once found.
  base::Value plug;
  std::string plugID;
  std::string subscribeTopic;
  std::string topic_prefix;
  std::string task_topic;
  int64_t task_interval = 0;
  int64_t task_intervalDNA = 0;
  std::string templ;
  std::string jsonfields;
  base::Value jsonTempl;  // a parsed JSON template; nothing in this program makes one
  bool confIsChanged = false;
  int ReleaseFlag = 0;

  // `plug` when set; else the object of plugID's ObjPojo in the "plugs" group, which is
  // then remembered in `plug`; else empty.
  base::Value checkGetPlug();
  // Leaves subscribeTopic on the plug-in (through its IUnSubscribe, the center of its
  // IGetSubscriber, or the plug-in itself when it is a subscribe center) and then forgets
  // the topic. Without a topic, a plug-in or one of those ways, nothing changes.
  void UnSubscribePre();
  // UnSubscribePre, then forgets the plug-in and its id.
  void Reset();
  // "<owner>(<owner's type>)-InnerEx", or "<address>-InnerEx" without an owner.
  std::string String() const;
  // This part as the subscriber key in a subscribe center.
  base::Value Subscriber();

  InnerEx() = default;  // use NewInnerEx
  InnerEx(const InnerEx&) = delete;
  InnerEx& operator=(const InnerEx&) = delete;
};

std::shared_ptr<InnerEx> NewInnerEx();

// The status output part of a plug-in. Belongs to one thread at a time.
struct InnerOutput {
  uint32_t objdna = 0;
  base::Value plug;
  std::string plugID;
  std::string topic;
  int64_t interval = 0;
  int64_t intervalDNA = 0;
  base::Value ownerPlug;
  std::string templ;
  base::Value outTag;
  int ReleaseFlag = 0;
};

}  // namespace plugins
