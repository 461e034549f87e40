#include "gnss/legacy_obs.h"

#include <cstdlib>

#include "base/sprintf.h"
#include "gnss/bits.h"
#include "gnss/msm.h"
#include "gnss/msm_header.h"
#include "gnss/signal_tables.h"

namespace gnss {
namespace {

constexpr double kC = 299792458.0;          // m/s
constexpr double kGpsAmbM = 299792.458;     // DF014: one light millisecond
constexpr double kGloAmbM = 599584.916;     // DF044: two light milliseconds
constexpr double kPsrUnitM = 0.02;          // DF011, DF017, DF041, DF047
constexpr double kPhrUnitM = 0.0005;        // DF012, DF018, DF042, DF048
constexpr float kCnrUnit = 0.25F;           // DF015, DF020, DF045, DF050
constexpr int32_t kInvalidPhr = -524288;    // 0x80000 in 20 bits
constexpr int16_t kInvalidPsrDiff = -8192;  // 0x2000 in 14 bits
constexpr int64_t kDayMs = 86400000;
constexpr int64_t kWeekMs = 604800000;
constexpr int64_t kMoscowToUtcMs = 3 * 3600 * 1000;

// Signal ids of the MSM tables for the legacy code indicators.
constexpr uint8_t kSig1C = 2, kSig1P = 3, kSig2C = 8, kSig2P = 9, kSig2W = 10, kSig2X = 17;

bool IsGlonass(uint16_t msg_id) {
  return msg_id >= 1009 && msg_id <= 1012;
}

// Message variant: 1 L1, 2 L1 extended, 3 L1/L2, 4 L1/L2 extended.
int Variant(uint16_t msg_id) {
  return IsGlonass(msg_id) ? msg_id - 1008 : msg_id - 1000;
}

int SatBits(uint16_t msg_id) {
  static constexpr int kGps[] = {58, 74, 101, 125};
  static constexpr int kGlo[] = {64, 79, 107, 130};
  return (IsGlonass(msg_id) ? kGlo : kGps)[Variant(msg_id) - 1];
}

// GPS L2 code indicator (DF016): C/A or L2C, P(Y) direct, cross-correlated, correlated.
uint8_t GpsL2Sig(uint8_t code) {
  switch (code) {
    case 0:
      return kSig2X;
    case 1:
      return kSig2P;
    default:
      return kSig2W;
  }
}

}  // namespace

bool RtcmIsLegacyObs(uint16_t msg_id) {
  return (msg_id >= 1001 && msg_id <= 1004) || IsGlonass(msg_id);
}

int64_t LegacyLockIndicator2Ms(uint8_t i) {
  int64_t s;
  if (i < 24) {
    s = i;
  } else if (i < 48) {
    s = 2 * i - 24;
  } else if (i < 72) {
    s = 4 * i - 120;
  } else if (i < 96) {
    s = 8 * i - 408;
  } else if (i < 120) {
    s = 16 * i - 1176;
  } else if (i < 127) {
    s = 32 * i - 3096;
  } else {
    s = 937;
  }
  return s * 1000;
}

namespace {

// The lock-time indicator read as bounds: at least its own time, less than the next one's.
LockBounds LegacyLockBounds(uint8_t i) {
  const int64_t next =
      i >= 127 ? int64_t{kOpenLockMs} : LegacyLockIndicator2Ms(static_cast<uint8_t>(i + 1));
  return {static_cast<int32_t>(LegacyLockIndicator2Ms(i)), static_cast<int32_t>(next)};
}

}  // namespace

base::Error RtcmRawLegacyObs::Decode(std::span<const uint8_t> frame) {
  const uint16_t id = frame.size() >= 5 ? GetBitU16(frame, 24, 12) : 0;
  if (!RtcmIsLegacyObs(id) || frame.size() < 6) {
    return base::Error::New(base::Sprintf("%d不是GPS/GLONASS观测电文", id));
  }
  const auto payload = frame.subspan(3, frame.size() - 6);
  const bool glo = IsGlonass(id);
  const int header_bits = glo ? 61 : 64;
  const auto bits = static_cast<int64_t>(payload.size()) * 8;
  if (bits < header_bits) {
    return base::Error::New(base::Sprintf("%d: BUF小于%d bits", id, header_bits));
  }
  MsgID = id;
  StaID = GetBitU16(payload, 12, 12);
  int64_t p = 24;
  const int time_bits = glo ? 27 : 30;
  EpochT = GetBitU(payload, p, time_bits);
  p += time_bits;
  EpochEndFlag = GetBitU8(payload, p, 1) == 0;
  SatN = GetBitU8(payload, p + 1, 5);
  SmoothingType = GetBitU8(payload, p + 6, 1);
  SmoothingInterval = GetBitU8(payload, p + 7, 3);
  p += 10;
  const int64_t need = header_bits + int64_t{SatN} * SatBits(id);
  if (bits < need) {
    return base::Error::New(
        base::Sprintf("%d: BUF小于%d + %d × %d bits", id, header_bits, SatN, SatBits(id)));
  }

  const int v = Variant(id);
  const auto u = [&](int len) {
    const uint32_t x = GetBitU(payload, p, len);
    p += len;
    return x;
  };
  const auto s = [&](int len) {
    const int32_t x = GetBitI32(payload, p, len);
    p += len;
    return x;
  };
  for (size_t k = 0; k < SatN; ++k) {
    RtcmLegacyObsSat& o = Sats[k];
    o = RtcmLegacyObsSat{};
    o.SatId = static_cast<uint8_t>(u(6));
    o.L1Code = static_cast<uint8_t>(u(1));
    if (glo) o.FreqChannel = static_cast<uint8_t>(u(5));
    o.L1Psr = u(glo ? 25 : 24);
    o.L1PhrPsr = s(20);
    o.L1Lock = static_cast<uint8_t>(u(7));
    if (v == 2 || v == 4) {
      o.L1Amb = static_cast<uint8_t>(u(glo ? 7 : 8));
      o.L1Cnr = static_cast<uint8_t>(u(8));
    }
    if (v >= 3) {
      o.L2Code = static_cast<uint8_t>(u(2));
      o.L2PsrDiff = static_cast<int16_t>(s(14));
      o.L2PhrPsr = s(20);
      o.L2Lock = static_cast<uint8_t>(u(7));
      if (v == 4) o.L2Cnr = static_cast<uint8_t>(u(8));
    }
  }
  return base::Error();
}

uint8_t RtcmRawLegacyObs::NaviSys() const {
  return IsGlonass(MsgID) ? NaviSysGLO : NaviSysGPS;
}

uint32_t RtcmRawLegacyObs::GetTOW(uint32_t near_tow_ms, int leap_seconds) const {
  if (!IsGlonass(MsgID)) return EpochT;
  const int64_t gps_tod =
      ((int64_t{EpochT} - kMoscowToUtcMs + int64_t{leap_seconds} * 1000) % kDayMs + kDayMs) %
      kDayMs;
  const int64_t near = near_tow_ms;
  int64_t best = 0;
  for (int64_t day = near / kDayMs - 1; day <= near / kDayMs + 1; ++day) {
    const int64_t t = day * kDayMs + gps_tod;
    if (day == near / kDayMs - 1 || std::abs(t - near) < std::abs(best - near)) best = t;
  }
  return static_cast<uint32_t>((best % kWeekMs + kWeekMs) % kWeekMs);
}

void RtcmRawLegacyObs::RangeSignals(FunctionRef<void(const YObsSignal&)> fn) const {
  const bool glo = IsGlonass(MsgID);
  const int v = Variant(MsgID);
  YObsSignal sig;
  for (size_t k = 0; k < SatN; ++k) {
    const RtcmLegacyObsSat& o = Sats[k];
    sig.NaviSys = NaviSys();
    sig.SatId = o.SatId;
    double wave1 = 0, wave2 = 0;
    if (glo) {
      if (o.SatId < 1 || o.SatId > 32) continue;
      if (o.FreqChannel <= 20) {
        const int ch = o.FreqChannel - 7;
        wave1 = kC / (1602e6 + 562500.0 * ch);
        wave2 = kC / (1246e6 + 437500.0 * ch);
      }
    } else {
      if (o.SatId >= 40 && o.SatId <= 58) {
        sig.NaviSys = NaviSysSBS;
        sig.SatId = static_cast<uint8_t>(o.SatId - 39);  // PRN 120 is SBAS satellite 1
      } else if (o.SatId < 1 || o.SatId > 32) {
        continue;
      }
      wave1 = SigWaveLen(NaviSysGPS, kSig1C, 1);
      wave2 = SigWaveLen(NaviSysGPS, kSig2P, 1);
    }

    const double psr1 = o.L1Psr * kPsrUnitM + o.L1Amb * (glo ? kGloAmbM : kGpsAmbM);
    sig.SigId = o.L1Code ? kSig1P : kSig1C;
    sig.PsV = psr1;
    sig.PhV = o.L1PhrPsr == kInvalidPhr || wave1 == 0 ? 0 : (psr1 + o.L1PhrPsr * kPhrUnitM) / wave1;
    sig.Doppler = 0;
    sig.Cnr = o.L1Cnr * kCnrUnit;
    sig.LkT = LegacyLockIndicator2Ms(o.L1Lock);
    sig.Lock = LegacyLockBounds(o.L1Lock);
    sig.HalfAmb = 0;
    sig.Valid = static_cast<uint8_t>(kValidPsRng | kValidLock |
                                     (o.L1PhrPsr == kInvalidPhr || wave1 == 0 ? 0 : kValidPhase));
    fn(sig);
    if (v < 3) continue;

    sig.SigId = glo ? (o.L2Code ? kSig2P : kSig2C) : GpsL2Sig(o.L2Code);
    sig.PsV = o.L2PsrDiff == kInvalidPsrDiff ? 0 : psr1 + o.L2PsrDiff * kPsrUnitM;
    sig.PhV = o.L2PhrPsr == kInvalidPhr || wave2 == 0 ? 0 : (psr1 + o.L2PhrPsr * kPhrUnitM) / wave2;
    sig.Cnr = o.L2Cnr * kCnrUnit;
    sig.LkT = LegacyLockIndicator2Ms(o.L2Lock);
    sig.Lock = LegacyLockBounds(o.L2Lock);
    sig.Valid =
        static_cast<uint8_t>(kValidLock | (o.L2PsrDiff == kInvalidPsrDiff ? 0 : kValidPsRng) |
                             (o.L2PhrPsr == kInvalidPhr || wave2 == 0 ? 0 : kValidPhase));
    fn(sig);
  }
}

}  // namespace gnss
