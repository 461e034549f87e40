#include "source/recorder.h"

#include "base/files.h"
#include "logging/format_log_record.h"
#include "logging/type_file_writer.h"

namespace source {

std::string Recorder::FileNameAt(base::Time now) const {
  // The file-name pattern is expanded exactly as the log files' are: a record that
  // carries only the time.
  logging::LogRecord rec;
  rec.Created = now.Local();
  return logging::OsFileName(logging::FormatLogRecord(pattern_, rec));
}

base::Error Recorder::Write(std::span<const uint8_t> bytes, base::Time now) {
  const std::string name = FileNameAt(now);
  if (name.empty()) return base::Error::New("recording: the file-name pattern gives no name");
  if (name != current_ || !out_.is_open()) {
    out_.close();
    current_ = name;
    if (base::Error err = base::ForceCreateFilePath(name)) {
      return base::Error::New("recording to " + name + ": " + err.Message());
    }
    out_.clear();
    out_.open(name, std::ios::binary | std::ios::app);
    if (!out_) return base::Error::New("recording to " + name + ": cannot open the file");
  }
  out_.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  out_.flush();
  if (!out_) {
    out_.close();
    return base::Error::New("recording to " + name + ": write failed");
  }
  return base::Error();
}

}  // namespace source
