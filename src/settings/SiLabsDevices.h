#pragma once

#include <QString>

namespace quorix {

// Identification of the ESCs' MCUs: the SiLabs device table (C2 device and derivative ids with names and
// memory sizes) and the names of MCU ids as settings blocks and connections report them.

inline constexpr int kSiLabsPageSize = 512;

struct SiLabsDevice {
  QString Name;
  int FamilyId = 0;  // the C2 device id, stored as McuId in decoded settings
  int DerivativeId = 0;
  int PageSize = 0;
  int FlashSize = 0;
  int TopAddress = 0;
  int LockByteAddress = 0;
};

// The device table row of (family id, derivative id). A derivative the table does not list gets its
// family's default row (with the derivative id asked for); an unknown family gives "UNKNOWN", all 0.
SiLabsDevice SiLabsDeviceInfo(int familyId, int derivativeId);

// The ids of a device name (letter case is ignored): the family from the name's prefix, the derivative
// from the table's names; 0 when the name does not tell.
int SiLabsFamilyId(const QString& name);
int SiLabsDerivativeId(const QString& name);

// The text for an McuId: the SiLabs family name, the Atmel device name(s) of a signature, or
// "Unknown Device".
QString McuName(int mcuId);

}  // namespace quorix
