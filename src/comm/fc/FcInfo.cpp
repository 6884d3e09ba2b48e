/*
 * Holds the static tables and small decoders behind the controller's self-description. A board
 * table is searched by the identifier from MSP_BOARD_INFO, and name tables for the feature and
 * status bits are indexed by bit number. Decode functions pick fixed offsets out of MSP reply
 * payloads through the msp byte readers. FlightControllerLink fills FcIdentity and these structs
 * from its replies, and falls back on the board row's ESC count when the controller reports none.
 */
#include "comm/fc/FcInfo.h"

#include "comm/fc/MspFrame.h"

namespace quorix {

namespace {

// Row 0 has an empty identifier and a count of 6, so an unmatched board still gets a valid row
// through Board(). The search in FcBoardIndex starts at row 1, so 0 only ever means "no match".
const std::array<FcBoard, 17> kBoards{{
    {"", "", "", 6},
    {"AWF3", "ALIENWIIF3", "AlienWii32 F3", 6},
    {"CC3D", "CC3D", "CopterControl 3D", 6},
    {"CHF3", "CHEBUZZF3", "Chebuzz F3", 6},
    {"CJM1", "CJMCU", "CJMCU", 6},
    {"CLBR", "COLIBRI_RACE", "Colibri RACE", 6},
    {"EUF1", "EUSTM32F103RC", "EUSTM32F103RC", 6},
    {"IFF3", "IRCFUSIONF3", "IRCFUSIONF3", 8},
    {"MOTO", "MOTOLAB", "MotoLab", 6},
    {"AFNA", "NAZE", "AFroNAze", 6},
    {"AFF3", "NAZE32PRO", "AFro F3", 6},
    {"OLI1", "OLIMEXINO", "Olimexino", 6},
    {"103R", "PORT103R", "PORT103R", 6},
    {"RMDO", "RMDO", "DoDo", 8},
    {"SPKY", "SPARKY", "SParKY", 6},
    {"SRF3", "SPRACINGF3", "SPRacingF3", 8},
    {"SDF3", "STM32F3DISCOVERY", "STM Discovery F3", 6},
}};

// Index i names bit i of the MSP_FEATURE mask. The array size is tied to kFcFeatureCount, so a new
// bit needs both changed; a shorter initializer would leave trailing null pointers.
const char* const kFeatureNames[kFcFeatureCount] = {"RX_PPM",
                                                    "VBAT",
                                                    "INFLIGHT_ACC_CAL",
                                                    "RX_SERIAL",
                                                    "MOTOR_STOP",
                                                    "SERVO_TILT",
                                                    "SOFTSERIAL",
                                                    "GPS",
                                                    "FAILSAFE",
                                                    "SONAR",
                                                    "TELEMETRY",
                                                    "CURRENT_METER",
                                                    "3D",
                                                    "RX_PARALLEL_PWM",
                                                    "RX_MSP",
                                                    "RSSI_ADC",
                                                    "LED_STRIP",
                                                    "DISPLAY",
                                                    "ONESHOT125",
                                                    "BLACKBOX",
                                                    "CHANNEL_FORWARDING"};

// Index i names bit i of the MSP_STATUS flag word, kFcStatusFlagCount entries in all. Entries are
// listed row by row, six to a line.
const char* const kStatusFlagNames[kFcStatusFlagCount] = {
    "ARMED",       "ANGLE_MODE",   "HORIZON_MODE", "BARO_MODE",     "MAG_MODE",      "HEADFREE_MODE",
    "BOXHEADADJ",  "BOXCAMSTAB",   "BOXCAMTRIG",   "GPS_HOME_MODE", "GPS_HOLD_MODE", "PASSTHRU_MODE",
    "BOXBEEPERON", "BOXLEDMAX",    "BOXLEDLOW",    "BOXLLIGHTS",    "BOXCALIB",      "BOXGOV",
    "BOXOSD",      "BOXTELEMETRY", "BOXAUTOTUNE",  "SONAR_MODE",    "BOXSERVO1",     "BOXSERVO2",
    "BOXSERVO3",   "BOXBLACKBOX"};

}  // namespace

const std::array<FcBoard, 17>& FcBoardTable() {
  return kBoards;
}

// Linear, exact and case-sensitive comparison: "AFNA" gives its row, while "afna" or an empty
// identifier gives 0, the unknown row.
int FcBoardIndex(const QString& identifier) {
  for (std::size_t i = 1; i < kBoards.size(); ++i)
    if (identifier == QLatin1String(kBoards[i].identifier)) return static_cast<int>(i);
  return 0;
}

// apiKnown is set only once an MSP_API_VERSION reply was decoded. Minor is not zero-padded: major
// 1, minor 5 gives "1.5", while ApiVersion() gives 105.
QString FcIdentity::ApiVersionText() const {
  return apiKnown ? QStringLiteral("%1.%2").arg(apiMajor).arg(apiMinor) : QStringLiteral("0");
}

// Maps the four-character code from MSP_FC_VARIANT. Any other code, including the empty one before
// identification, gives the fallback name.
QString FcIdentity::VariantName() const {
  if (variant == QLatin1String("MWII")) return QStringLiteral("MultiWii");
  if (variant == QLatin1String("CLFL")) return QStringLiteral("Cleanflight");
  if (variant == QLatin1String("BTFL")) return QStringLiteral("Betaflight");
  if (variant == QLatin1String("BAFL")) return QStringLiteral("Baseflight");
  return QStringLiteral("UnknownVariant");
}

QString FcIdentity::VersionText() const {
  return QStringLiteral("%1.%2.%3").arg(versionMajor).arg(versionMinor).arg(versionPatch);
}

// Offsets follow the MSP_MISC payload: five 16-bit fields at 0..9 and single bytes at 10..14. Byte
// 15 is skipped. A signed 16-bit declination sits at 16, and four battery bytes at 18..21.
FcMisc FcMisc::Decode(const QByteArray& p) {
  FcMisc m;
  m.midrc = msp::U16(p, 0);
  m.minThrottle = msp::U16(p, 2);
  m.maxThrottle = msp::U16(p, 4);
  m.minCommand = msp::U16(p, 6);
  m.failsafeThrottle = msp::U16(p, 8);
  m.gpsProvider = msp::U8(p, 10);
  m.gpsBaudRate = msp::U8(p, 11);
  m.gpsSbasMode = msp::U8(p, 12);
  m.currentMeterOutput = msp::U8(p, 13);
  m.rssiChannel = msp::U8(p, 14);
  m.magDeclination = msp::S16(p, 16);
  m.vbatScale = msp::U8(p, 18);
  m.vbatMinCell = msp::U8(p, 19);
  m.vbatMaxCell = msp::U8(p, 20);
  m.vbatWarningCell = msp::U8(p, 21);
  return m;
}

// Four signed 16-bit values in declaration order: deadband low, deadband high, neutral, throttle
// deadband. The link's motor checks compare outputs against neutral in 3D mode.
Fc3d Fc3d::Decode(const QByteArray& p) {
  return {msp::S16(p, 0), msp::S16(p, 2), msp::S16(p, 4), msp::S16(p, 6)};
}

// Bytes 4..5 of the payload are skipped. The flags come from the 32-bit word at offset 6, which
// Armed() tests, and the profile comes from byte 10.
FcStatus FcStatus::Decode(const QByteArray& p) {
  return {msp::U16(p, 0), msp::U16(p, 2), msp::U32(p, 6), msp::U8(p, 10)};
}

// Only the commands this program sends get names. An unlisted command n is shown as "MSP_n".
QString MspCommandName(std::uint8_t command) {
  switch (command) {
    case msp::MSP_API_VERSION:
      return QStringLiteral("MSP_API_VERSION");
    case msp::MSP_FC_VARIANT:
      return QStringLiteral("MSP_FC_VARIANT");
    case msp::MSP_FC_VERSION:
      return QStringLiteral("MSP_FC_VERSION");
    case msp::MSP_BOARD_INFO:
      return QStringLiteral("MSP_BOARD_INFO");
    case msp::MSP_BUILD_INFO:
      return QStringLiteral("MSP_BUILD_INFO");
    case msp::MSP_FEATURE:
      return QStringLiteral("MSP_FEATURE");
    case msp::MSP_REBOOT:
      return QStringLiteral("MSP_REBOOT");
    case msp::MSP_IDENT:
      return QStringLiteral("MSP_IDENT");
    case msp::MSP_STATUS:
      return QStringLiteral("MSP_STATUS");
    case msp::MSP_MOTOR:
      return QStringLiteral("MSP_MOTOR");
    case msp::MSP_MISC:
      return QStringLiteral("MSP_MISC");
    case msp::MSP_3D:
      return QStringLiteral("MSP_3D");
    case msp::MSP_SET_MOTOR:
      return QStringLiteral("MSP_SET_MOTOR");
    case msp::MSP_SET_1WIRE:
      return QStringLiteral("MSP_SET_1WIRE");
    case msp::MSP_SET_PASSTHROUGH:
      return QStringLiteral("MSP_SET_PASSTHROUGH");
    default:
      return QStringLiteral("MSP_%1").arg(command);
  }
}

// Negative bits or bits from kFcFeatureCount up give an empty string instead of indexing past the
// table; the same holds for the status names below.
QString FcFeatureName(int bit) {
  return bit >= 0 && bit < kFcFeatureCount ? QLatin1String(kFeatureNames[bit]) : QString();
}

QString FcStatusFlagName(int bit) {
  return bit >= 0 && bit < kFcStatusFlagCount ? QLatin1String(kStatusFlagNames[bit]) : QString();
}

}  // namespace quorix
