// Where the real recordings are: the folder named by the environment variable
// RTCM_SHARED_DATA when it is set and not empty, else the build's default (the checkout's
// ../shared/data/rtcm). Every test target includes this header first and gets
// RTCM_SHARED_DATA_DIR as a call of SharedDataDir(), so each test that uses the define
// follows the variable.
//
//   const std::filesystem::path dir = RTCM_SHARED_DATA_DIR;
//   if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
#pragma once

#include <cstdlib>
#include <string>

namespace support {

inline std::string SharedDataDir() {
  const char* env = std::getenv("RTCM_SHARED_DATA");
  if (env != nullptr && *env != '\0') return env;
#ifdef RTCM_SHARED_DATA_DEFAULT
  return RTCM_SHARED_DATA_DEFAULT;
#else
  return {};
#endif
}

}  // namespace support
