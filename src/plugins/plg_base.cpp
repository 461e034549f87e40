#include "plugins/plg_base.h"

namespace plugins {
namespace {

void DropInnerEx(std::shared_ptr<InnerEx>& ex) {
  if (ex == nullptr) return;
  ex->UnSubscribePre();
  ex->ReleaseFlag = 1;
  ex->plug = base::Value();
  ex.reset();
}

}  // namespace

base::Error PlgBase::Close() {
  for (const auto& cb : closeEventlist) {
    if (cb) cb();
  }
  Release();
  return base::Error();
}

void PlgBase::Release() {
  ReleaseFlag = 1;
  if (StatusOutputEx != nullptr) {
    StatusOutputEx->ReleaseFlag = 1;
    StatusOutputEx->plug = base::Value();
    StatusOutputEx.reset();
  }
  DropInnerEx(InputEx);
  DropInnerEx(OutputEx);
}

}  // namespace plugins
