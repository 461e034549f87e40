// What every plug-in object is, and the capabilities a plug-in may offer.
//
// Plug-ins travel in base::Value as their common root PlugObject, so that code holding
// only the value can ask for a capability (IUnSubscribe, IGetSubscriber, ICloser) or for
// the concrete type.
//
//   base::Value v = plugins::PlugValue(tcp);
//   if (auto u = plugins::PlugAs<plugins::IUnSubscribe>(v)) u->UnsubscribeChannel(t, me);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "sync/sync_map.h"

namespace tasks {
class SubscribeCenter;
}

namespace plugins {

// The group of the process-wide group map in which plug-in objects are found by id.
inline constexpr std::string_view kPlugGroupName = "plugs";

// Root of every plug-in object. Plug-in objects belong to one thread at a time: nothing
// here locks them.
class PlugObject {
 public:
  virtual ~PlugObject() = default;
  // The plug-in's type name, e.g. "PlgNetTCPSvr".
  virtual std::string_view TypeName() const = 0;
  // Default text form (%v): "&<type>@<address>", like any object without one of its own.
  virtual std::string String() const;
};

// Leaves a subscription.
class IUnSubscribe {
 public:
  virtual ~IUnSubscribe() = default;
  virtual bool UnsubscribeChannel(const std::string& topic, const base::Value& subscriber) = 0;
};

// Has a subscribe center (possibly none yet).
class IGetSubscriber {
 public:
  virtual ~IGetSubscriber() = default;
  virtual std::shared_ptr<tasks::SubscribeCenter> GetSubscriber() = 0;
};

// Can be closed.
class ICloser {
 public:
  virtual ~ICloser() = default;
  virtual base::Error Close() = 0;
};

// The plug-in as a value (its root type inside).
base::Value PlugValue(std::shared_ptr<PlugObject> plug);

// The plug-in in `v` as a T (a plug-in type or a capability), or null.
template <class T>
std::shared_ptr<T> PlugAs(const base::Value& v) {
  return std::dynamic_pointer_cast<T>(syncx::MapObject<PlugObject>(v));
}

// The next instance number from the process-wide counter; the first is 1.
uint32_t NextPlugDNA();

// The id a create function takes: the first argument when it is text, else empty.
std::string IdFromArgs(const std::vector<base::Value>& args);

// The "plugs" group of the process-wide group map.
std::shared_ptr<syncx::GSyncMapGroup> PlugGroup();

}  // namespace plugins
