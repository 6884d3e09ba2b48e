#include "app/DemoBench.h"

#include "EmulatedSimonKEsc.h"
#include "EmulatedUsbLinker.h"
#include "FourWayBoard.h"
#include "comm/fourway/FourWayProtocol.h"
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
  if (family == Family::SimonK) {
    simonK_ = std::make_unique<sim::EmulatedSimonKEsc>(sim::SimonKEscConfig{});
    linker_ = std::make_unique<sim::EmulatedUsbLinker>(
        *simonK_, sim::UsbLinkerConfig(InterfaceOf(Interface()).port.fixedBaud));
    linker_->Start();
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
  if (linker_) linker_->Stop();
  if (board_) board_->Stop();
}

QString DemoBench::PortPath() const {
  return linker_ ? linker_->PortPath() : board_->PortPath();
}

QString DemoBench::Description() const {
  return linker_ ? QStringLiteral("USB linker (emulated)") : QStringLiteral("Quorix 4way-if (emulated)");
}

InterfaceId DemoBench::Interface() const {
  // The SimonK bootloader behind the linker that passes the bytes straight through (its baud rate fixed).
  if (family_ == Family::SimonK)
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.connection == ConnectionKind::SimonK && !row.port.baudChangeable) return row.id;
  // The 4-way interface of the board's bootloader mode.
  return *FourWayInterfaceOfMode(family_ == Family::Atmel ? imAtmQXB : imSilQXB);
}

}  // namespace quorix
