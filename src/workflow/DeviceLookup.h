#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

#include "settings/AvrDevices.h"
#include "settings/SiLabsDevices.h"

namespace quorix {

// Finding an MCU in the SiLabs and AVR device tables the way a user names it.

// The SiLabs device with these C2 ids; nullopt when the table does not know it.
std::optional<SiLabsDevice> FindSiLabsDevice(int familyId, int derivativeId);
// The AVR with these three signature bytes; nullopt when the table does not know it.
std::optional<AvrDevice> FindAvrDevice(std::uint32_t signature);
// A device by name ("C8051F330", "ATmega8", "m168"). SiLabs names come first: the SiLabs table knows each
// derivative, the AVR table only a few of them. monostate when neither table knows the name.
std::variant<std::monostate, SiLabsDevice, AvrDevice> FindDeviceByName(const QString& name);

}  // namespace quorix
