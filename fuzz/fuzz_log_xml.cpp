// log.xml documents of any shape: loading must either fail as a whole or add writers,
// never crash. Records are not logged, so fuzzed file patterns never touch the disk.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logging/safe_logger.h"
#include "logging/xml_config.h"

namespace {

// One scratch file per process, rewritten for every input and removed at exit.
char scratch_path[] = "/tmp/fuzz-log-xml-XXXXXX";

const char* ScratchPath() {
  static const bool made = [] {
    const int fd = ::mkstemp(scratch_path);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(scratch_path); });
    return true;
  }();
  (void)made;
  return scratch_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  const auto logger = logging::NewSafeLogger(16);
  (void)logging::SafeLoggerLoadXmlConfiguration(*logger, path);
  logger->Close();
  return 0;
}
