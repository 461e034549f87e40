#include "gnss/receiver_descriptor.h"

#include <string_view>

#include "base/sprintf.h"
#include "gnss/bits.h"

namespace gnss {
namespace {

// Reads bit fields with a length check before each one, so a short message becomes an
// error instead of a read past the buffer.
class FieldReader {
 public:
  FieldReader(std::span<const uint8_t> buf, int64_t pos) : buf_(buf), pos_(pos) {}

  bool Fits(int64_t bits) const { return pos_ + bits <= static_cast<int64_t>(buf_.size()) * 8; }
  uint64_t U(int64_t bits) {
    const uint64_t v = GetBitU64(buf_, pos_, bits);
    pos_ += bits;
    return v;
  }
  // A count of 8 bits and that many characters.
  bool Text(std::string* out) {
    if (!Fits(8)) return false;
    const auto n = static_cast<int64_t>(U(8));
    if (!Fits(n * 8)) return false;
    out->clear();
    for (int64_t i = 0; i < n; ++i) out->push_back(static_cast<char>(U(8)));
    return true;
  }
  int64_t Pos() const { return pos_; }

 private:
  std::span<const uint8_t> buf_;
  int64_t pos_;
};

base::Error ShortError(std::string_view field, std::span<const uint8_t> buf) {
  return base::Error::New(
      base::Sprintf("1033: %s does not fit in %d bytes", field, static_cast<int64_t>(buf.size())));
}

}  // namespace

base::Result<int64_t> DecodeRtcm1033(RtcmRawReceiverDescriptor& d, std::span<const uint8_t> buf,
                                     int64_t start) {
  FieldReader r(buf, start);
  if (!r.Fits(24)) return {-1, ShortError("the header", buf)};
  d.MsgID = static_cast<uint16_t>(r.U(12));
  d.StaID = static_cast<uint16_t>(r.U(12));
  if (!r.Text(&d.AntennaDescriptor)) return {-1, ShortError("the antenna descriptor", buf)};
  if (!r.Fits(8)) return {-1, ShortError("the antenna setup id", buf)};
  d.AntennaSetupID = static_cast<uint8_t>(r.U(8));
  if (!r.Text(&d.AntennaSerial)) return {-1, ShortError("the antenna serial number", buf)};
  if (!r.Text(&d.ReceiverType)) return {-1, ShortError("the receiver type", buf)};
  if (!r.Text(&d.FirmwareVersion)) return {-1, ShortError("the firmware version", buf)};
  if (!r.Text(&d.ReceiverSerial)) return {-1, ShortError("the receiver serial number", buf)};
  return {r.Pos(), {}};
}

}  // namespace gnss
