// PlgBase, the common part of most plug-ins: identity (id, instance number), the callbacks
// run on close, and release, which detaches the plug-in's subscription parts.
//
//   class PlgNetTcpClt final : public plugins::PlgBase { ... };
//   plug->closeEventlist.push_back([] { ... });
//   (void)plug->Close();  // the callbacks in order, then Release
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "plugins/inner_ex.h"
#include "plugins/plug_object.h"

namespace plugins {

// Belongs to one thread at a time: plug-in objects are not locked.
class PlgBase : public PlugObject, public ICloser {
 public:
  // The outer plug-in object where a create function sets it. Weak: it is the object
  // itself, and an owning link would keep it alive for ever.
  std::weak_ptr<PlugObject> RealPlg;
  std::string PlugId;
  uint32_t PlugDNA = 0;
  int ReleaseFlag = 0;
  std::vector<std::function<void()>> closeEventlist;
  std::shared_ptr<InnerEx> InputEx;
  std::shared_ptr<InnerOutput> StatusOutputEx;
  std::shared_ptr<InnerEx> StatusEx;
  std::shared_ptr<InnerEx> OutputEx;

  // The id.
  std::string String() const override { return PlugId; }
  // Runs closeEventlist in order, then Release; never fails.
  base::Error Close() override;
  // Marks the plug-in released and detaches and drops its status output, input and output
  // parts, in that order; StatusEx stays.
  void Release();
};

}  // namespace plugins
