#include "gnss/station.h"

#include "base/text.h"
#include "gnss/bits.h"
#include "gnss/internal/field_reader.h"
#include "logging/logger.h"

namespace gnss {
namespace {

// 0.0001 m units; rounding to 5 decimals removes the error of the multiplication.
double EcefMetres(int64_t units) {
  return base::Round64(5, static_cast<double>(units) * 0.0001);
}

}  // namespace

int64_t DecodeRtcm1005V1(RtcmRawStation& sta, std::span<const uint8_t> buf, int64_t start) {
  internal::FieldReader r(buf, start);
  const auto ecef = [&r](double& out) {
    int64_t units = 0;
    if (!r.I(38, units)) return false;
    out = EcefMetres(units);
    return true;
  };
  if (r.U(12, sta.MsgID) && r.U(12, sta.StaID) && r.U(6, sta.ItrfYear) && r.U(4, sta.Indicators) &&
      ecef(sta.X) && r.U(1, sta.OscIndicator) && r.U(1, sta.Reserved) && ecef(sta.Y) &&
      r.U(2, sta.QuarterCycle) && ecef(sta.Z)) {
    return start + 152;
  }
  logging::GlobalLogger().Err("解码rtcm,msm出现了异常:", r.FailureText());
  return -1;
}

std::optional<double> DecodeRtcm1006Height(std::span<const uint8_t> buf, int64_t start) {
  if (static_cast<int64_t>(buf.size()) * 8 < start + 152 + 16) return std::nullopt;
  return GetBitU16(buf, start + 152, 16) / 10000.0;
}

}  // namespace gnss
