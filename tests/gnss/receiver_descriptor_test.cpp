/*
 * Encodes 1033 descriptor messages with the support encoder, strips the parity and checks what
 * DecodeRtcm1033 reads back. The decoder starts at bit 24, behind the frame header, and returns
 * the bit position after the last field together with an error. The tests cover a fully filled
 * message, one with raw bytes in a text field, and messages cut short inside each field in turn.
 */
#include "gnss/receiver_descriptor.h"

#include <gtest/gtest.h>

#include <string>

#include "support/rtcm_encoder.h"

namespace gnss {
namespace {

support::DescriptorFields Sample() {
  support::DescriptorFields d;
  // The largest value the 12-bit station field can hold. The text lengths below, 20, 10, 13, 4 and
  // 10, add up to 57, and the byte positions in the tests depend on them.
  d.station_id = 4095;
  d.antenna = "TRM59800.00     SCIS";
  d.antenna_setup_id = 7;
  d.antenna_serial = "5000118421";
  d.receiver = "TRIMBLE NETR9";
  d.firmware = "4.85";
  d.receiver_serial = "5214K81234";
  return d;
}

// The frame without its CRC, as the caller passes it.
support::ByteVec WithoutCrc(const support::ByteVec& frame) {
  // The frame must hold at least the three parity bytes removed here.
  return {frame.begin(), frame.end() - 3};
}

TEST(ReceiverDescriptorTest, DecodesEveryTextField) {
  const support::ByteVec payload = support::Encode1033(Sample());
  const support::ByteVec frame = WithoutCrc(support::Frame(payload));
  RtcmRawReceiverDescriptor d;
  const auto [end, err] = DecodeRtcm1033(d, frame, 24);
  ASSERT_FALSE(err) << err.Message();
  // Header, five counts, the setup id and the 57 characters.
  EXPECT_EQ(end, 24 + 24 + 6 * 8 + 57 * 8);
  EXPECT_EQ(d.MsgID, 1033);
  EXPECT_EQ(d.StaID, 4095);
  EXPECT_EQ(d.AntennaDescriptor, "TRM59800.00     SCIS");
  EXPECT_EQ(d.AntennaSetupID, 7);
  EXPECT_EQ(d.AntennaSerial, "5000118421");
  EXPECT_EQ(d.ReceiverType, "TRIMBLE NETR9");
  EXPECT_EQ(d.FirmwareVersion, "4.85");
  EXPECT_EQ(d.ReceiverSerial, "5214K81234");
}

TEST(ReceiverDescriptorTest, EmptyFieldsAndRawBytesArriveAsSent) {
  support::DescriptorFields f;
  f.antenna = "";
  // The explicit length takes all four bytes, among them a control byte and one above 0x7F, which
  // must come through unconverted.
  f.receiver = std::string("RX\x01\xff", 4);
  const support::ByteVec frame = WithoutCrc(support::Frame(support::Encode1033(f)));
  RtcmRawReceiverDescriptor d;
  // Preset so that a decoder which leaves an old value in a reused record is noticed.
  d.AntennaDescriptor = "left over";
  const auto [end, err] = DecodeRtcm1033(d, frame, 24);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(end, 24 + 24 + 6 * 8 + 4 * 8);
  EXPECT_EQ(d.AntennaDescriptor, "");
  EXPECT_EQ(d.ReceiverType, std::string("RX\x01\xff", 4));
  EXPECT_EQ(d.ReceiverSerial, "");
}

TEST(ReceiverDescriptorTest, ShortMessagesNameTheFieldThatDoesNotFit) {
  const support::ByteVec full = WithoutCrc(support::Frame(support::Encode1033(Sample())));
  // Bytes kept of the frame (3 header bytes first) and the field the cut falls in: the
  // counts sit at bytes 6, 28, 39, 53 and 58, the setup id at 27.
  struct Case {
    size_t keep;
    const char* field;
    const char* antenna_read;  // what the record holds afterwards
  };
  // Keeping 20 bytes cuts inside the antenna text, which fills bytes 7 to 26. Keeping 27 leaves
  // that text whole but drops the setup id at byte 27. The last case lacks a single character of
  // the final field.
  const Case cases[] = {
      {5, "the header", ""},
      {6, "the antenna descriptor", ""},
      {20, "the antenna descriptor", ""},
      {27, "the antenna setup id", "TRM59800.00     SCIS"},
      {30, "the antenna serial number", "TRM59800.00     SCIS"},
      {45, "the receiver type", "TRM59800.00     SCIS"},
      {55, "the firmware version", "TRM59800.00     SCIS"},
      {full.size() - 1, "the receiver serial number", "TRM59800.00     SCIS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    const support::ByteVec cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(c.keep));
    RtcmRawReceiverDescriptor d;
    const auto [end, err] = DecodeRtcm1033(d, cut, 24);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(err.Message(), std::string("1033: ") + c.field + " does not fit in " +
                                 std::to_string(c.keep) + " bytes");
    // Fields are stored in message order and an error does not undo them: from 27 bytes on the
    // antenna is present although `end` is -1. A text that is cut, as with 20 bytes, is not stored
    // in part.
    EXPECT_EQ(d.AntennaDescriptor, c.antenna_read);
  }
}

}  // namespace
}  // namespace gnss
