#include "app/DemoBench.h"

#include "EmulatedFlightController.h"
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
  if (board_) board_->Stop();
  if (fc_) fc_->Stop();
}

sim::FourWayBoard& DemoBench::Board() {
  return fc_ ? fc_->FourWay() : *board_;
}

QString DemoBench::PortPath() const {
  return fc_ ? fc_->PortPath() : board_->PortPath();
}

QString DemoBench::Description() const {
  return fc_ ? QStringLiteral("Flight controller (emulated)") : QStringLiteral("Quorix 4way-if (emulated)");
}

InterfaceId DemoBench::Interface() const {
  // The flight controller's SiLabs row, or the 4-way interface of the board's bootloader mode.
  if (family_ == Family::FlightController) return InterfaceOfLabel(QStringLiteral("E")).value();
  return *FourWayInterfaceOfMode(family_ == Family::Atmel ? imAtmQXB : imSilQXB);
}

}  // namespace quorix
