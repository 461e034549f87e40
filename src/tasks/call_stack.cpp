#include "tasks/call_stack.h"

#include <boost/stacktrace.hpp>
#include <utility>

#include "base/sprintf.h"

namespace tasks {

struct CapturedStack::Frames {
  // Takes a trace already made: a default-constructed one would walk the stack itself.
  Frames(bool stamped_in, boost::stacktrace::stacktrace&& trace_in)
      : stamped(stamped_in), trace(std::move(trace_in)) {}

  bool stamped;
  base::Time at;
  boost::stacktrace::stacktrace trace;  // unresolved addresses until printed
};

CapturedStack CapturedStack::Capture(bool stamped) {
  // Skip this function's own frame: the trace starts at the caller.
  auto frames = std::make_shared<Frames>(
      stamped, boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1)));
  if (stamped) frames->at = base::Time::Now();
  CapturedStack cs;
  cs.frames_ = std::move(frames);
  return cs;
}

std::string CapturedStack::Text() const {
  if (!frames_) return std::string();
  std::string text = boost::stacktrace::to_string(frames_->trace);
  if (!frames_->stamped) return text;
  const base::CivilTime c = frames_->at.Local().Civil();
  return base::Sprintf("[%04d-%02d-%02d %02d:%02d:%02d]", c.year, c.month, c.day, c.hour, c.minute,
                       c.second) +
         text;
}

}  // namespace tasks
