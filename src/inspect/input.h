// Reads a recording for the commands: checks that it can be read, hands it over block by
// block and shows progress for large files.
//
//   base::Error err = inspect::ReadRecording(path, [&](auto block) {
//     acc.Input(block);
//     return true;  // false stops the reading
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace inspect {

// Size of the file in bytes; an error for a missing file or a directory. Error messages
// are one sentence with the file and the system's error: "cannot read FILE: REASON".
base::Result<int64_t> RecordingSize(const std::string& path);

// When the file was last written; zero when that cannot be read.
base::Time RecordingModTime(const std::string& path);

// Feeds the file to `feed`, in blocks, in order, until the end or until `feed` returns
// false. With `progress`, progress goes to standard error when the file is large and
// standard error is a terminal. An open or read error is returned ("cannot open FILE:
// REASON", "cannot read FILE: REASON"); the blocks before a read error have been fed.
base::Error ReadRecording(const std::string& path,
                          const std::function<bool(std::span<const uint8_t>)>& feed,
                          bool progress = true);

}  // namespace inspect
