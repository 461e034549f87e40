// The MSM kinds beside MSM4 and MSM7: MSM1 (pseudorange), MSM2 (phase), MSM3 (both),
// MSM5 (MSM4 with phase-range rates) and MSM6 (MSM7 without them). What a kind does not
// carry is 0 in its cells. MSM1 to 3 carry no whole milliseconds of rough range, so their
// ranges are known modulo one millisecond only.
//
//   gnss::RtcmRawMsm5 msg;
//   if (!msg.DecodeMsm(frame)) msg.RangeObs([](const gnss::RtcmRawSatSigObs& c) { ... });
#pragma once

#include "gnss/msm.h"

namespace gnss {

using RtcmRawMsm1 = RtcmRawMsmKind<1>;
using RtcmRawMsm2 = RtcmRawMsmKind<2>;
using RtcmRawMsm3 = RtcmRawMsmKind<3>;
using RtcmRawMsm5 = RtcmRawMsmKind<5>;
using RtcmRawMsm6 = RtcmRawMsmKind<6>;

extern template class RtcmRawMsmKind<1>;
extern template class RtcmRawMsmKind<2>;
extern template class RtcmRawMsmKind<3>;
extern template class RtcmRawMsmKind<5>;
extern template class RtcmRawMsmKind<6>;

}  // namespace gnss
