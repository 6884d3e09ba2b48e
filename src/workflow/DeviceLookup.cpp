/*
 * Wraps the SiLabs and AVR device tables so that a miss comes back as nullopt or monostate: a zero
 * family id or row 0 from a table means the device is unknown.
 */
#include "workflow/DeviceLookup.h"

namespace quorix {

std::optional<SiLabsDevice> FindSiLabsDevice(int familyId, int derivativeId) {
  const SiLabsDevice info = SiLabsDeviceInfo(familyId, derivativeId);
  if (info.FamilyId == 0) return std::nullopt;
  return info;
}

std::optional<AvrDevice> FindAvrDevice(std::uint32_t signature) {
  const int row = FindAVRBySignature(signature);
  if (row == 0) return std::nullopt;
  return AVRDevice(row);
}

std::variant<std::monostate, SiLabsDevice, AvrDevice> FindDeviceByName(const QString& name) {
  const int family = SiLabsFamilyId(name);
  const int derivative = SiLabsDerivativeId(name);
  const SiLabsDevice info = SiLabsDeviceInfo(family, derivative);
  // A SiLabs match needs the family and derivative, or the family alone when the table's name
  // equals the trimmed name, ignoring case; otherwise the AVR table is tried.
  if (family != 0 && (derivative != 0 || info.Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0))
    return info;
  const int row = FindAVRByName(name.trimmed());
  if (row == 0) return std::monostate{};
  return AVRDevice(row);
}

}  // namespace quorix
