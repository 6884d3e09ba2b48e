#pragma once

#include <QString>
#include <cstdint>

#include "comm/connection/EscConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "settings/AvrDevices.h"
#include "settings/SiLabsDevices.h"

namespace quorix {

// The ESC a 4-way board identified: its MCU (a SiLabs or an Atmel device row) and what the board's device
// information said about it.
struct FourWayDevice {
  EscConnection::DeviceType kind = EscConnection::DeviceType::Unknown;
  SiLabsDevice siLabs = SiLabsDeviceInfo(0, 0);
  const AvrDevice* avr = &AVRDevice(0);
  std::uint8_t c2Lines = 0;    // C2: bit 0 C2CK high, bit 1 C2D high
  char bootloaderMessage = 0;  // Atmel bootloader: the character after "938" of its info text
  int modeInUse = imC2;        // the mode the board reports to be in

  bool IsSiLabs() const { return kind == EscConnection::DeviceType::SiLabs; }
  bool IsAtmel() const { return kind == EscConnection::DeviceType::Atmel; }
  // The values of the identified MCU; 0 for an unknown device.
  std::uint32_t Signature() const {
    return IsAtmel() ? avr->Signature : IsSiLabs() ? std::uint32_t(siLabs.FamilyId) : 0;
  }
  int FlashSize() const { return IsAtmel() ? avr->FlashSize : IsSiLabs() ? siLabs.FlashSize : 0; }
  int PageSize() const { return IsAtmel() ? avr->PageSize : IsSiLabs() ? siLabs.PageSize : 0; }
  int EepromSize() const { return IsAtmel() ? avr->EEPromSize : 0; }
  QString Name() const { return IsAtmel() ? avr->DeviceName() : siLabs.Name; }
};

}  // namespace quorix
