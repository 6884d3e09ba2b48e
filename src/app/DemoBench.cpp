#include "app/DemoBench.h"

#include "FourWayBoard.h"
#include "Stk500v1Device.h"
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
  if (family == Family::Isp) {
    sim::Stk500v1Config config;
    config.chip = *sim::AvrChipTypeOfName(QStringLiteral("m8"));
    isp_ = std::make_unique<sim::Stk500v1Device>(config);
    isp_->WithChip([](sim::EmulatedAvr& chip) { chip.Eeprom().replace(0, kEepBlockSize, MultiBlock(true)); });
    isp_->Start();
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
  if (isp_) isp_->Stop();
}

QString DemoBench::PortPath() const {
  return isp_ ? isp_->PortPath() : board_->PortPath();
}

QString DemoBench::Description() const {
  return isp_ ? QStringLiteral("ArduinoISP (emulated)") : QStringLiteral("Quorix 4way-if (emulated)");
}

QString DemoBench::IspProgrammer() const {
  return isp_ ? QStringLiteral("ArduinoISP") : QString();
}

InterfaceId DemoBench::Interface() const {
  if (isp_) {
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.isp) return row.id;
  }
  // The 4-way interface of the board's bootloader mode.
  return *FourWayInterfaceOfMode(family_ == Family::Atmel ? imAtmQXB : imSilQXB);
}

}  // namespace quorix
