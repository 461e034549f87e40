#include "plugins/create_factory.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "base/sprintf.h"

namespace plugins {

base::Error CreateFactory::RegisterCreate(const std::string& name, t_createfun fn) {
  {
    std::unique_lock<std::shared_mutex> lock(lock_);
    if (createMap_.find(name) == createMap_.end()) {
      createMap_.emplace(name, std::move(fn));
      order_.push_back(name);
      return base::Error();
    }
  }
  // Printed outside the lock, in one write so that the line stays whole.
  const std::string line = base::Sprintf("%s is registed\n", name);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return base::Error::New(name + " is registed!");
}

t_createfun CreateFactory::GetCreateFunc(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  auto it = createMap_.find(name);
  return it == createMap_.end() ? t_createfun() : it->second;
}

std::vector<std::string> CreateFactory::RegisteredNames() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return order_;
}

base::Value CreateFactory::GetBean(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  auto it = beanMap_.find(name);
  return it == beanMap_.end() ? base::Value() : it->second;
}

CreateFactory& DefaultCreateFactory() {
  static CreateFactory* factory = new CreateFactory();
  return *factory;
}

}  // namespace plugins
