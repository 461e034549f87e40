#include "base/bytes_builder.h"

#include "base/error.h"

namespace base {

void BytesBuilder::copyCheck() {
  if (addr_ == nullptr) {
    addr_ = this;
  } else if (addr_ != this) {
    throw FatalError(std::string(kBytesBuilderCopyError));
  }
}

size_t BytesBuilder::Write(std::span<const uint8_t> bytes) {
  copyCheck();
  buf_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return bytes.size();
}

size_t BytesBuilder::WriteString(std::string_view text) {
  copyCheck();
  buf_.append(text);
  return text.size();
}

void BytesBuilder::AppendStr(std::string_view text) {
  copyCheck();
  buf_.append(text);
}

void BytesBuilder::Reset() {
  addr_ = nullptr;
  std::string().swap(buf_);
}

}  // namespace base
