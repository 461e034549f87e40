#include "gnss/receiver_descriptor.h"

#include <string_view>

#include "base/sprintf.h"
#include "gnss/internal/field_reader.h"

namespace gnss {
namespace {

base::Error ShortError(std::string_view field, std::span<const uint8_t> buf) {
  return base::Error::New(
      base::Sprintf("1033: %s does not fit in %d bytes", field, static_cast<int64_t>(buf.size())));
}

}  // namespace

base::Result<int64_t> DecodeRtcm1033(RtcmRawReceiverDescriptor& d, std::span<const uint8_t> buf,
                                     int64_t start) {
  internal::FieldReader r(buf, start);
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
