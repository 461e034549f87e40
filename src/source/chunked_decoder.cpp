#include "source/chunked_decoder.h"

#include <algorithm>
#include <cstring>

namespace source {
namespace {

// A chunk larger than this is not a stream a caster sends: it is a broken size line.
constexpr uint64_t kMaxChunk = uint64_t{1} << 32;

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ChunkedDecoder::Fail(const char* why) {
  state_ = State::kFailed;
  err_ = base::Error::New(std::string("broken chunked transfer coding: ") + why);
}

size_t ChunkedDecoder::Feed(std::span<uint8_t> buf) {
  size_t out = 0;
  size_t i = 0;
  while (i < buf.size() && state_ != State::kDone && state_ != State::kFailed) {
    const uint8_t c = buf[i];
    switch (state_) {
      case State::kSize: {
        if (const int d = HexDigit(c); d >= 0 && !saw_cr_) {
          size_ = size_ * 16 + static_cast<uint64_t>(d);
          if (size_ > kMaxChunk) {
            Fail("chunk size too large");
            return out;
          }
          ++size_digits_;
        } else if (c == '\r' && !saw_cr_) {
          saw_cr_ = true;
        } else if (c == '\n') {
          if (size_digits_ == 0) {
            Fail("empty chunk size");
            return out;
          }
          saw_cr_ = false;
          size_digits_ = 0;
          state_ = size_ == 0 ? State::kTrailer : State::kData;
          trailer_line_ = 0;
        } else if ((c == ';' || c == ' ' || c == '\t') && size_digits_ > 0 && !saw_cr_) {
          state_ = State::kExtension;
        } else {
          {
            Fail("bad byte in a chunk size line");
            return out;
          }
        }
        ++i;
        break;
      }
      case State::kExtension:
        if (c == '\n') {
          state_ = State::kSize;
          continue;  // the size state ends the line
        }
        ++i;
        break;
      case State::kData: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size_, buf.size() - i));
        std::memmove(buf.data() + out, buf.data() + i, n);
        out += n;
        i += n;
        size_ -= n;
        if (size_ == 0) state_ = State::kDataEnd;
        break;
      }
      case State::kDataEnd:
        if (c == '\r' && !saw_cr_) {
          saw_cr_ = true;
        } else if (c == '\n') {
          saw_cr_ = false;
          state_ = State::kSize;
        } else {
          {
            Fail("no line end after chunk data");
            return out;
          }
        }
        ++i;
        break;
      case State::kTrailer:
        if (c == '\n') {
          if (trailer_line_ == 0) state_ = State::kDone;
          trailer_line_ = 0;
        } else if (c != '\r') {
          ++trailer_line_;
        }
        ++i;
        break;
      case State::kDone:
      case State::kFailed:
        break;
    }
  }
  return out;
}

}  // namespace source
