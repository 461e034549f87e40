// One task of the grouped executor: the work, its arguments and, in debug mode, where it
// was posted.
//
//   auto rec = std::make_shared<tasks::MultiGroupTaskRec>();
//   rec->Cb = [](tasks::MultiGroupTaskRec& r) { if (r.err) return; Write(r.Args); };
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "tasks/call_stack.h"

namespace tasks {

inline constexpr std::string_view kErrWorkStopped = "[工作停止]请勿执行耗时操作";

// Handed from the poster to the executor on a successful post and run by one worker;
// never touched by two threads at once.
struct MultiGroupTaskRec {
  base::Value groupID;  // filled by PostTask
  base::Error err;      // kErrWorkStopped when run after the executor was stopped
  std::vector<base::Value> Args;
  base::Value paramFunc;  // not used by this system
  std::function<void(MultiGroupTaskRec&)> Cb;
  CapturedStack CallStack;  // debug mode only: where the task was posted

  // Runs Cb with crash capture around it, then clears the record. A fatal error in Cb is
  // recorded and leaves the record as it was.
  void CallBack();
  // Empties CallStack, groupID, Args, Cb and err.
  void Close();
};

using TaskRecPtr = std::shared_ptr<MultiGroupTaskRec>;

}  // namespace tasks
