#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "comm/fc/MspProtocol.h"

namespace quorix {

// A flight controller board the program knows: the ESC count it has when the controller reports none.
struct FcBoard {
  const char* identifier;  // as MSP_BOARD_INFO names it ("AFNA"); "" for the unknown board
  const char* target;
  const char* name;
  int escs;
};
// Row 0 is the unknown board.
const std::array<FcBoard, 17>& FcBoardTable();
// The row whose identifier is `identifier`; 0 when none is.
int FcBoardIndex(const QString& identifier);

// What the controller tells of itself.
struct FcIdentity {
  bool apiKnown = false;
  int mspProtocol = 0;
  int apiMajor = 0;
  int apiMinor = 0;
  QString variant;  // four characters, "" while unknown
  int versionMajor = 0;
  int versionMinor = 0;
  int versionPatch = 0;
  QString boardId;
  int boardIndex = 0;
  int hardwareRevision = 0;
  QString buildDate;
  QString buildTime;
  QString gitRevision;
  int multiWiiVersion = 0;
  int mixerMode = 0;
  std::uint32_t capability = 0;

  // major × 100 + minor.
  int ApiVersion() const { return apiMajor * 100 + apiMinor; }
  // "1.31"; "0" while unknown.
  QString ApiVersionText() const;
  // "Betaflight"; "UnknownVariant" while unknown.
  QString VariantName() const;
  // "3.5.0".
  QString VersionText() const;
};

struct FcMisc {
  int midrc = 0;
  int minThrottle = 0;
  int maxThrottle = 0;
  int minCommand = 0;
  int failsafeThrottle = 0;
  int gpsProvider = 0;
  int gpsBaudRate = 0;
  int gpsSbasMode = 0;
  int currentMeterOutput = 0;
  int rssiChannel = 0;
  int magDeclination = 0;
  int vbatScale = 0;
  int vbatMinCell = 0;
  int vbatMaxCell = 0;
  int vbatWarningCell = 0;

  // From the MSP_MISC reply.
  static FcMisc Decode(const QByteArray& p);
};

struct Fc3d {
  int deadbandLow = 0;
  int deadbandHigh = 0;
  int neutral = 0;
  int deadbandThrottle = 0;

  // From the MSP_3D reply.
  static Fc3d Decode(const QByteArray& p);
};

struct FcStatus {
  int cycleTime = 0;
  int i2cErrors = 0;
  std::uint32_t flags = 0;
  int profile = 0;
  // From the MSP_STATUS reply.
  static FcStatus Decode(const QByteArray& p);
  bool Armed() const { return (flags >> msp::kArmedBit) & 1U; }
};

// "MSP_API_VERSION" ... as the log names a command.
QString MspCommandName(std::uint8_t command);

// The names of the feature flags (bits 0..20 of MSP_FEATURE) and the status mode flags (bits 0..25 of
// MSP_STATUS) as the log shows them; "" beyond.
QString FcFeatureName(int bit);
QString FcStatusFlagName(int bit);
inline constexpr int kFcFeatureCount = 21;
inline constexpr int kFcStatusFlagCount = 26;

}  // namespace quorix
