// Runs a test in a fixed local zone and puts the old one back, so a check of local times
// does not depend on the machine's zone.
//
//   const support::ScopedTimeZone tz("Asia/Shanghai");  // CST, 8 hours east of UTC
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace support {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace support
