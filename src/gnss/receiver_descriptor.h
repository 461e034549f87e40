// The receiver and antenna descriptor message 1033: the station's antenna descriptor,
// setup id and serial number, and the receiver's type, firmware version and serial number,
// each sent as a counted string of 8-bit characters.
//
//   gnss::RtcmRawReceiverDescriptor d;
//   auto [end, err] = gnss::DecodeRtcm1033(d, frame.first(frame.size() - 3), 24);
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace gnss {

struct RtcmRawReceiverDescriptor {
  uint16_t MsgID = 0;
  uint16_t StaID = 0;
  std::string AntennaDescriptor;  // DF030
  uint8_t AntennaSetupID = 0;     // DF031
  std::string AntennaSerial;      // DF033
  std::string ReceiverType;       // DF228
  std::string FirmwareVersion;    // DF230
  std::string ReceiverSerial;     // DF232

  friend bool operator==(const RtcmRawReceiverDescriptor&,
                         const RtcmRawReceiverDescriptor&) = default;
};

// Decodes the message whose first bit is at `start`. The reads stay inside `buf`: pass
// the frame without its CRC, so a short message cannot take the parity as text. Returns
// the bit position after the message, or an error naming the field that did not fit;
// the record then holds the fields read before it.
base::Result<int64_t> DecodeRtcm1033(RtcmRawReceiverDescriptor& d, std::span<const uint8_t> buf,
                                     int64_t start);

}  // namespace gnss
