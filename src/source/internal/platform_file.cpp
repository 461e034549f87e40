#include "source/internal/platform_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace source::internal {
namespace {

base::Error ErrnoError(const std::string& what) {
  return base::Error::New(what + ": " + std::strerror(errno));
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileId> PathFileId(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

base::Error ReadOnlyFile::Open(const std::string& path) {
  Close();
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return ErrnoError("open " + path);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return ErrnoError("stat " + path);
  if (S_ISDIR(st.st_mode)) {
    Close();
    return base::Error::New("open " + path + ": is a directory");
  }
  id_ = IdOf(st);
  return base::Error();
}

base::Result<size_t> ReadOnlyFile::Read(std::span<uint8_t> buf) {
  ssize_t n = 0;
  do {
    n = ::read(fd_, buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, ErrnoError("read")};
  return {static_cast<size_t>(n), base::Error()};
}

base::Result<int64_t> ReadOnlyFile::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return {0, ErrnoError("stat")};
  return {static_cast<int64_t>(st.st_size), base::Error()};
}

base::Error ReadOnlyFile::Rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return ErrnoError("seek");
  return base::Error();
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace source::internal
