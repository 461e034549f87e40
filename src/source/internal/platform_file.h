// The few file-system calls the followed file needs that the standard library lacks:
// which file a path names now, and which file an open handle reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"

namespace source::internal {

struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The file the path names now; none when it does not exist.
std::optional<FileId> PathFileId(const std::string& path);

// A file open for reading. Used by one thread.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  base::Error Open(const std::string& path);
  // Bytes read, 0 at the end of the file for now.
  base::Result<size_t> Read(std::span<uint8_t> buf);
  base::Result<int64_t> Size() const;
  base::Error Rewind();
  FileId Id() const { return id_; }
  void Close();

 private:
  int fd_ = -1;
  FileId id_;
};

}  // namespace source::internal
