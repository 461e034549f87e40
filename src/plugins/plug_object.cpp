#include "plugins/plug_object.h"

#include <atomic>
#include <utility>

#include "base/sprintf.h"

namespace plugins {

std::string PlugObject::String() const {
  return base::Sprintf("&%s@%p", TypeName(), static_cast<const void*>(this));
}

base::Value PlugValue(std::shared_ptr<PlugObject> plug) {
  return base::Value::Object(std::move(plug));
}

uint32_t NextPlugDNA() {
  static std::atomic<uint32_t> counter{0};
  return counter.fetch_add(1) + 1;
}

std::string IdFromArgs(const std::vector<base::Value>& args) {
  if (args.empty() || !args.front().IsString()) return std::string();
  return args.front().AsString();
}

std::shared_ptr<syncx::GSyncMapGroup> PlugGroup() {
  return syncx::GlobalGroupMap().CheckGetGroup(std::string(kPlugGroupName));
}

}  // namespace plugins
