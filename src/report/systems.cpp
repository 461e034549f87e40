#include "report/systems.h"

#include "base/sprintf.h"
#include "gnss/signal_tables.h"
#include "gnss/yobs_rtcm_decoder.h"

namespace report {

std::string_view SystemName(uint8_t navi_sys) {
  switch (navi_sys) {
    case gnss::NaviSysGPS:
      return "GPS";
    case gnss::NaviSysGLO:
      return "GLONASS";
    case gnss::NaviSysGAL:
      return "Galileo";
    case gnss::NaviSysBDS:
      return "BeiDou";
    case gnss::NaviSysQZS:
      return "QZSS";
    case gnss::NaviSysSBS:
      return "SBAS";
    default:
      return "none";
  }
}

bool IsMsmNumber(uint16_t msg_id) {
  return msg_id >= 1071 && msg_id <= 1137 && msg_id % 10 >= 1 && msg_id % 10 <= 7;
}

bool IsDecodedMsm(uint16_t msg_id) {
  return gnss::RtcmIsMsm4(msg_id) || gnss::RtcmIsMsm7(msg_id);
}

std::string MessageName(uint16_t msg_id) {
  if (IsMsmNumber(msg_id)) {
    const std::string_view sys = msg_id >= 1131 ? "NavIC" : SystemName(gnss::MsgID2NaviSys(msg_id));
    return base::Sprintf("%s MSM%d", sys, msg_id % 10);
  }
  switch (msg_id) {
    case 1001:
    case 1002:
    case 1003:
    case 1004:
      return "GPS legacy observations";
    case 1005:
      return "station position";
    case 1006:
      return "station position and antenna height";
    case 1007:
    case 1008:
      return "antenna descriptor";
    case 1009:
    case 1010:
    case 1011:
    case 1012:
      return "GLONASS legacy observations";
    case 1013:
      return "system parameters";
    case 1019:
      return "GPS ephemeris";
    case 1020:
      return "GLONASS ephemeris";
    case 1029:
      return "text";
    case 1033:
      return "receiver and antenna descriptors";
    case 1041:
      return "NavIC ephemeris";
    case 1042:
      return "BeiDou ephemeris";
    case 1044:
      return "QZSS ephemeris";
    case 1045:
    case 1046:
      return "Galileo ephemeris";
    case 1230:
      return "GLONASS code-phase biases";
    default:
      break;
  }
  if (msg_id >= 4001 && msg_id <= 4095) return "proprietary";
  return "";
}

std::string SignalText(uint8_t navi_sys, uint8_t sig_id) {
  const std::string_view code = gnss::GetSignCode(navi_sys, sig_id);
  if (code.empty()) return base::Sprintf("#%d", sig_id);
  return std::string(code);
}

}  // namespace report
