#include "app/DemoBench.h"

#include "EmulatedFlightController.h"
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
  const bool atmel = family == Family::Atmel;
  const sim::EscType esc = atmel ? sim::EscType{sim::Mcu::ATmega8, sim::BootloaderKind::AtmelQxb}
                                 : sim::EscType{sim::Mcu::F330, sim::BootloaderKind::SiLabsQxb};
  const auto multi = [atmel](sim::EmulatedEsc& e) {
    if (atmel)
      e.Eeprom().replace(0, kEepBlockSize, MultiBlock(true));
    else
      e.Flash().replace(kEepSiLabsAddress, kEepBlockSize, MultiBlock(false));
  };
  if (family == Family::SimonK) {
    simonK_ = std::make_unique<sim::EmulatedSimonKEsc>(sim::SimonKEscConfig{});
    linker_ = std::make_unique<sim::EmulatedUsbLinker>(
        *simonK_, sim::UsbLinkerConfig(InterfaceOf(Interface()).port.fixedBaud));
    linker_->Start();
    return;
  }
  if (family == Family::FlightController) {
    sim::FlightControllerConfig config;
    config.esc = esc;
    config.escs = 4;
    fc_ = std::make_unique<sim::EmulatedFlightController>(config);
    fc_->OneWireEsc(4).WithEsc(multi);
    fc_->FourWay().WithEsc(4, multi);
    fc_->Start();
    return;
  }
  sim::FourWayBoardConfig config;
  config.escs = {esc, esc, esc, esc};
  board_ = std::make_unique<sim::FourWayBoard>(config);
  board_->WithEsc(4, multi);
  board_->Start();
}

DemoBench::~DemoBench() {
  if (linker_) linker_->Stop();
  if (board_) board_->Stop();
  if (fc_) fc_->Stop();
}

sim::FourWayBoard& DemoBench::Board() {
  return fc_ ? fc_->FourWay() : *board_;
}

QString DemoBench::PortPath() const {
  return fc_ ? fc_->PortPath() : linker_ ? linker_->PortPath() : board_->PortPath();
}

QString DemoBench::Description() const {
  if (fc_) return QStringLiteral("Flight controller (emulated)");
  return linker_ ? QStringLiteral("USB linker (emulated)") : QStringLiteral("Quorix 4way-if (emulated)");
}

InterfaceId DemoBench::Interface() const {
  // The flight controller's SiLabs row, or the 4-way interface of the board's bootloader mode.
  if (family_ == Family::FlightController) return InterfaceOfLabel(QStringLiteral("E")).value();
  // The SimonK bootloader behind the linker that passes the bytes straight through (its baud rate fixed).
  if (family_ == Family::SimonK)
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.connection == ConnectionKind::SimonK && !row.port.baudChangeable) return row.id;
  return *FourWayInterfaceOfMode(family_ == Family::Atmel ? imAtmQXB : imSilQXB);
}

}  // namespace quorix
