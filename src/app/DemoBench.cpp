#include "app/DemoBench.h"

#include "FourWayBoard.h"
#include "SimulatedAvr.h"
#include "base/IntelHex.h"
#include "comm/fourway/FourWayProtocol.h"
#include "firmware/BootloaderImages.h"
#include "firmware/DemoFirmware.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

constexpr int kNameOffset = 96;
constexpr int kNameLength = 16;

// The block of a MULTI release of the bench's design, with a name of its own.
QByteArray MultiBlock(bool atmel) {
  DemoRelease release;
  release.layoutName = atmel ? QStringLiteral("Kestrel_8") : QStringLiteral("QX_12A");
  release.mcuTag = atmel ? QStringLiteral("#QUORIX#Am8A#") : QStringLiteral("#QUORIX#F330#");
  release.mode = EscModeKind::Multi;
  QByteArray block = DemoSettingsBlock(release);
  block.replace(kNameOffset, kNameLength, QByteArray("Demo MULTI").leftJustified(kNameLength, ' '));
  return block;
}

}  // namespace

DemoBench::DemoBench(Family family) : family_(family) {
  if (family == Family::Avr) {
    sim::SimulatedAvrConfig config;
    config.mcu = QStringLiteral("m8");
    config.mhz = 16;
    config.signalPort = 'D';
    config.signalBit = 2;
    config.flash =
        HexTextToImage(BootloaderImageText(QStringLiteral("QUORIX_M8_16_PD2")).value_or(QByteArray()));
    config.eeprom =
        sim::EmulatedEsc::DemoSettingsBlock(sim::EscType{sim::Mcu::ATmega8, sim::BootloaderKind::AtmelQxb});
    avr_ = std::make_unique<sim::SimulatedAvr>(config);
    avr_->Start();
    return;
  }
  const bool atmel = family == Family::Atmel;
  sim::FourWayBoardConfig config;
  const sim::EscType esc = atmel ? sim::EscType{sim::Mcu::ATmega8, sim::BootloaderKind::AtmelQxb}
                                 : sim::EscType{sim::Mcu::F330, sim::BootloaderKind::SiLabsQxb};
  config.escs = {esc, esc, esc, esc};
  board_ = std::make_unique<sim::FourWayBoard>(config);
  board_->WithEsc(4, [atmel](sim::EmulatedEsc& e) {
    if (atmel)
      e.Eeprom().replace(0, kEepBlockSize, MultiBlock(true));
    else
      e.Flash().replace(kEepSiLabsAddress, kEepBlockSize, MultiBlock(false));
  });
  board_->Start();
}

DemoBench::~DemoBench() {
  if (board_) board_->Stop();
  if (avr_) avr_->Stop();
}

QString DemoBench::PortPath() const {
  return avr_ ? avr_->PortPath() : board_->PortPath();
}

QString DemoBench::Description() const {
  return avr_ ? QStringLiteral("ATmega8 ESC, QUORIX bootloader (simulated AVR)")
              : QStringLiteral("Quorix 4way-if (emulated)");
}

InterfaceId DemoBench::Interface() const {
  if (family_ == Family::Avr) {
    // The Atmel ESC's bootloader on its signal wire.
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.signalWire && row.family == McuFamilyKind::Atmel) return row.id;
  }
  // The 4-way interface of the board's bootloader mode.
  return *FourWayInterfaceOfMode(family_ == Family::Atmel ? imAtmQXB : imSilQXB);
}

}  // namespace quorix
