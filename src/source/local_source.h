// Sources on this machine: standard input (or any readable descriptor, such as a pipe),
// and a file read to its end or followed as it grows, like `tail -f`: a file truncated in
// place or replaced under its name (log rotation) is read again from its start.
//
//   auto src = source::NewFileSource("live.rtcm3", {.follow = true}, on_event);
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "source/byte_source.h"
#include "source/clock.h"

namespace source {

struct LocalOptions {
  bool follow = true;                                 // files: keep reading as the file grows
  base::Duration stall_timeout = 10 * base::kSecond;  // no byte this long: an outage
  base::Duration poll = 200 * base::kMillisecond;     // a followed file's look for growth
  Clock* clock = nullptr;                             // null: the real clock
};

// Reads standard input until its end; the descriptor is left open.
std::unique_ptr<ByteSource> NewStdinSource(const LocalOptions& options, EventFunc on_event);
// The same for another descriptor that the caller keeps open until the source is gone.
std::unique_ptr<ByteSource> NewDescriptorSource(int fd, std::string name,
                                                const LocalOptions& options, EventFunc on_event);

// Opens the file now, so a missing file is an error here rather than an outage.
base::Result<std::unique_ptr<ByteSource>> NewFileSource(const std::string& path,
                                                        const LocalOptions& options,
                                                        EventFunc on_event);

}  // namespace source
