// Undoes HTTP/1.1 chunked transfer coding, as a version 2 caster sends its stream: size
// lines in hex (with optional ";extensions"), data, and a last chunk of size 0 with
// optional trailer lines. Fed with whatever pieces the network delivers; a size line or a
// line end split across reads is fine.
//
//   source::ChunkedDecoder dec;
//   size_t n = dec.Feed(buf);  // buf[0, n) now holds the payload bytes of this read
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace source {

// One instance per response; not shared between threads.
class ChunkedDecoder {
 public:
  // Decodes in place: the payload of `buf` is moved to its front and its length returned.
  // After an error, or once the last chunk has been read, nothing more is taken.
  size_t Feed(std::span<uint8_t> buf);

  // The reason the coding is broken; empty while it is fine.
  const base::Error& err() const { return err_; }
  // True after the last chunk and its trailer.
  bool Done() const { return state_ == State::kDone; }

 private:
  enum class State : uint8_t {
    kSize,       // hex digits of a size line
    kExtension,  // ";name=value" up to the line end
    kData,       // payload bytes of the chunk
    kDataEnd,    // the line end after the payload
    kTrailer,    // trailer lines after the last chunk, up to an empty one
    kDone,
    kFailed,
  };
  void Fail(const char* why);

  State state_ = State::kSize;
  uint64_t size_ = 0;        // kSize: the size read so far; kData: bytes left
  int size_digits_ = 0;      // digits of the size line read so far
  bool saw_cr_ = false;      // a CR was the last byte of the line being read
  size_t trailer_line_ = 0;  // bytes of the current trailer line
  base::Error err_;
};

}  // namespace source
