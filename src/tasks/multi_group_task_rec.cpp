#include "tasks/multi_group_task_rec.h"

#include <exception>

#include "base/crash.h"
#include "base/process.h"

namespace tasks {

void MultiGroupTaskRec::CallBack() {
  try {
    Cb(*this);
  } catch (...) {
    if (!base::CrashCaptureOn()) throw;
    base::PanicHandler(std::current_exception());
    return;
  }
  Close();
}

void MultiGroupTaskRec::Close() {
  CallStack = CapturedStack();
  groupID = base::Value();
  Args.clear();
  Cb = nullptr;
  err = base::Error();
}

}  // namespace tasks
