// The process-wide object factory: type names mapped to create functions, so that a host
// can build plug-ins by name. The plug-in families register theirs at start-up.
//
//   plugins::CreateFactory& f = plugins::DefaultCreateFactory();
//   base::Error err = f.RegisterCreate("core.notify", plugins::CreateProjNotifyPlugFunc);
//   base::Result<base::Value> obj = f.GetCreateFunc("core.notify")({"notify-1"});
#pragma once

#include <functional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace plugins {

// Builds a new, zero-initialised object; a first argument that is text becomes its id. The
// create functions registered here never fail.
using t_createfun = std::function<base::Result<base::Value>(const std::vector<base::Value>& args)>;

// Shared between threads: both maps and the registration order are guarded by lock_.
class CreateFactory {
 public:
  CreateFactory() = default;
  CreateFactory(const CreateFactory&) = delete;
  CreateFactory& operator=(const CreateFactory&) = delete;

  // Stores fn under name. A name registered before keeps its first function: the second
  // attempt prints "<name> is registed" on standard error and returns "<name> is
  // registed!".
  base::Error RegisterCreate(const std::string& name, t_createfun fn);

  // The function registered under name, or an empty function.
  t_createfun GetCreateFunc(const std::string& name) const;
  // Every registered name, in the order of registration.
  std::vector<std::string> RegisteredNames() const;
  // The named singleton, or empty; nothing in this program stores one.
  base::Value GetBean(const std::string& name) const;

 private:
  mutable std::shared_mutex lock_;
  std::unordered_map<std::string, base::Value> beanMap_;    // guarded by lock_
  std::unordered_map<std::string, t_createfun> createMap_;  // guarded by lock_
  std::vector<std::string> order_;                          // guarded by lock_
};

// The process-wide factory, created empty on first use (the start-up makes it) and never
// destroyed.
CreateFactory& DefaultCreateFactory();

}  // namespace plugins
