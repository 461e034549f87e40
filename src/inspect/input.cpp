#include "inspect/input.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "inspect/progress.h"

namespace inspect {
namespace {

// Large blocks: the reader fills them straight from the file, with fewer calls.
constexpr size_t kBlockSize = 64 * 1024;

base::Error CannotRead(const std::string& path, const std::string& reason) {
  return base::Error::New("cannot read " + path + ": " + reason);
}

// The file helpers name the failed call ("open FILE: REASON", "read FILE: REASON"): say
// it as one sentence.
base::Error AsSentence(const std::string& path, const base::Error& e) {
  const std::string& msg = e.Message();
  for (const std::string op : {"open", "read"}) {
    const std::string prefix = op + " " + path + ": ";
    if (msg.starts_with(prefix)) {
      return base::Error::New("cannot " + op + " " + path + ": " + msg.substr(prefix.size()));
    }
  }
  return CannotRead(path, msg);
}

}  // namespace

base::Result<int64_t> RecordingSize(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return {0, CannotRead(path, ec.message())};
  if (fs::is_directory(st)) return {0, CannotRead(path, "is a directory")};
  const auto size = fs::is_regular_file(st) ? fs::file_size(path, ec) : 0;
  if (ec) return {0, CannotRead(path, ec.message())};
  return {static_cast<int64_t>(size), {}};
}

base::Time RecordingModTime(const std::string& path) {
  std::error_code ec;
  const auto ft = std::filesystem::last_write_time(path, ec);
  if (ec) return base::Time();
  const auto sys = std::chrono::file_clock::to_sys(ft);
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
  return base::Time::FromUnix(ns / 1000000000, ns % 1000000000, base::Zone::kUTC);
}

base::Error ReadRecording(const std::string& path,
                          const std::function<bool(std::span<const uint8_t>)>& feed,
                          bool show_progress) {
  const auto [size, size_err] = RecordingSize(path);
  if (size_err) return size_err;
  Progress progress(size, show_progress ? ProgressStream(size) : nullptr);
  std::vector<uint8_t> block(kBlockSize);
  const auto [read, err] = base::ReadFileBlockBuf(
      path,
      [&](std::span<const uint8_t> bytes) {
        if (!feed(bytes)) return false;
        progress.Advance(static_cast<int64_t>(bytes.size()));
        return true;
      },
      [&block] { return std::span<uint8_t>(block); });
  progress.Done();
  (void)read;
  return err ? AsSentence(path, err) : err;
}

}  // namespace inspect
