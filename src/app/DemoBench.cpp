/*
 * Sets up the emulated hardware behind the demo mode for one chosen family and answers what the
 * program needs in order to reach it. The constructor builds one kind of emulator for the chosen
 * family and starts it. Two of the set-ups are different. The C2 set-up loads the emulated adapter
 * library and redirects the adapter loader and the HID backend to it. The SiLabs and Atmel set-ups
 * fall through to a four-ESC board at the end. The accessors tell the set-up apart by which member
 * is non-null, and the destructor stops whatever was started.
 */
#include "app/DemoBench.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "EmulatedFlightController.h"
#include "EmulatedSimonKEsc.h"
#include "EmulatedUsbLinker.h"
#include "FourWayBoard.h"
#include "SimulatedAvr.h"
#include "Stk500v1Device.h"
#include "base/IntelHex.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/hid/HidManager.h"
#include "firmware/BootloaderImages.h"
#include "firmware/DemoFirmware.h"
#include "programmers/c2/SiUtilLibrary.h"
#include "settings/EscSettings.h"

namespace quorix {

namespace {

// Byte offset of the ESC name inside a settings block. MultiBlock overwrites the 16 bytes starting
// here.
constexpr int kNameOffset = 96;
// "Demo MULTI" is 10 characters, so leftJustified pads it with 6 spaces. The replacement then
// keeps the block's length.
constexpr int kNameLength = 16;

// The block of a MULTI release of the bench's design, with a name of its own.
QByteArray MultiBlock(bool atmel) {
  // Only the layout name, MCU tag and mode are chosen here. DemoSettingsBlock builds the rest of
  // the block.
  DemoRelease release;
  release.layoutName = atmel ? QStringLiteral("Kestrel_8") : QStringLiteral("QX_12A");
  release.mcuTag = atmel ? QStringLiteral("#QUORIX#Am8A#") : QStringLiteral("#QUORIX#F330#");
  release.mode = EscModeKind::Multi;
  QByteArray block = DemoSettingsBlock(release);
  // Replacing 16 bytes with exactly 16 bytes leaves the block size unchanged, so it still fits a
  // kEepBlockSize slot.
  block.replace(kNameOffset, kNameLength, QByteArray("Demo MULTI").leftJustified(kNameLength, ' '));
  return block;
}

// The emulated adapter library: beside the program, or where the build puts it.
QString EmulatedAdapterLibrary() {
  // Looks first in the program's own folder, then in ../sim beside it, and takes the first folder
  // that holds the file. It returns an empty string when neither does, and the C2 branch of the
  // constructor turns that into an exception.
  const QString name = QStringLiteral("libQuorixSiUtilSim.so");
  const QDir program(QCoreApplication::applicationDirPath());
  for (const QString& folder : {program.path(), program.filePath(QStringLiteral("../sim"))})
    if (QFileInfo(QDir(folder), name).isFile()) return QFileInfo(QDir(folder), name).absoluteFilePath();
  return {};
}

// The system's HID devices and the emulated adapter after them.
class DemoToolstick : public HidBackend {
 public:
  // Returns a single entry, the emulated adapter, built from the Silicon Labs vendor id, the
  // Toolstick product id and DemoBench::kC2Serial.
  std::vector<HidDeviceInfo> Enumerate() override {
    HidDeviceInfo stick;
    stick.path = QStringLiteral("emulated-c2-adapter");
    stick.vendorId = kHidVendorSiLabs;
    stick.productId = kToolstickProductId;
    stick.serial = QLatin1String(DemoBench::kC2Serial);
    stick.product = QStringLiteral("Toolstick (emulated)");
    return {stick};
  }
  // Opening always fails with an explanation. The adapter is driven through the library that
  // SetSiUtilLocation points at, not through HID.
  std::unique_ptr<HidDevice> Open(const HidDeviceInfo&, QString* error) override {
    if (error) *error = QStringLiteral("the emulated adapter is reached through its library only");
    return nullptr;
  }
};

}  // namespace

// Each family branch returns on its own. SiLabs and Atmel are the only families that reach the
// four-ESC board at the bottom.
DemoBench::DemoBench(Family family) : family_(family) {
  if (family == Family::Isp) {
    sim::Stk500v1Config config;
    config.chip = *sim::AvrChipTypeOfName(QStringLiteral("m8"));
    isp_ = std::make_unique<sim::Stk500v1Device>(config);
    // The chip's EEPROM starts with the MULTI block. It is written before Start, so the block is
    // in place when serving begins.
    isp_->WithChip([](sim::EmulatedAvr& chip) { chip.Eeprom().replace(0, kEepBlockSize, MultiBlock(true)); });
    isp_->Start();
    return;
  }
  if (family == Family::Avr) {
    sim::SimulatedAvrConfig config;
    config.mcu = QStringLiteral("m8");
    config.mhz = 16;
    config.signalPort = 'D';
    config.signalBit = 2;
    // Turns the named bootloader's Intel HEX text into a flash image. A missing name yields an
    // empty text.
    config.flash =
        HexTextToImage(BootloaderImageText(QStringLiteral("QUORIX_M8_16_PD2")).value_or(QByteArray()));
    config.eeprom =
        sim::EmulatedEsc::DemoSettingsBlock(sim::EscType{sim::Mcu::ATmega8, sim::BootloaderKind::AtmelQxb});
    avr_ = std::make_unique<sim::SimulatedAvr>(config);
    avr_->Start();
    return;
  }
  if (family == Family::C2) {
    const QString library = EmulatedAdapterLibrary();
    // An empty path skips dlopen and leaves the handle null. RTLD_NOW resolves every symbol at
    // load time, so a broken library fails here rather than on a later call.
    c2Library_ = library.isEmpty() ? nullptr : dlopen(library.toLocal8Bit().constData(), RTLD_NOW);
    if (!c2Library_)
      throw std::runtime_error(
          "the emulated C2 adapter library libQuorixSiUtilSim.so is not beside the program");
    DemoRelease release;
    release.layoutName = QStringLiteral("QX_12A");
    release.mcuTag = QStringLiteral("#QUORIX#F330#");
    const QByteArray image = DemoFlashImage(release);
    using Poke = int (*)(const unsigned char*, unsigned, unsigned);
    // When the library exports the poke function, the demonstration image is written starting at
    // address 0. Without that symbol, the chip keeps whatever the library starts with.
    if (auto poke = reinterpret_cast<Poke>(dlsym(c2Library_, "QuorixSimC2_Poke")))
      poke(reinterpret_cast<const unsigned char*>(image.constData()), 0, unsigned(image.size()));
    const QFileInfo info(library);
    // Points the adapter loader at the very file just loaded, and makes HID enumeration list the
    // emulated Toolstick.
    SetSiUtilLocation(SiUtilLocation{info.fileName(), {info.absolutePath()}});
    HidManager::SetBackendFactory([] { return std::make_unique<DemoToolstick>(); });
    return;
  }
  // Only Atmel gets the ATmega8 type. Every other family that gets this far uses the F330 type.
  const bool atmel = family == Family::Atmel;
  const sim::EscType esc = atmel ? sim::EscType{sim::Mcu::ATmega8, sim::BootloaderKind::AtmelQxb}
                                 : sim::EscType{sim::Mcu::F330, sim::BootloaderKind::SiLabsQxb};
  // Atmel keeps its settings block at the start of the EEPROM, while SiLabs keeps it in flash at
  // kEepSiLabsAddress.
  const auto multi = [atmel](sim::EmulatedEsc& e) {
    if (atmel)
      e.Eeprom().replace(0, kEepBlockSize, MultiBlock(true));
    else
      e.Flash().replace(kEepSiLabsAddress, kEepBlockSize, MultiBlock(false));
  };
  if (family == Family::SimonK) {
    simonK_ = std::make_unique<sim::EmulatedSimonKEsc>(sim::SimonKEscConfig{});
    // Interface() works inside the constructor because family_ is already set in the initializer
    // list. The linker takes the fixed baud rate of the SimonK row it returns.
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
    // ESC 4 is switched to MULTI on both the one-wire and the 4-way passthrough. Whichever path is
    // used then shows the same ESC.
    fc_->OneWireEsc(4).WithEsc(multi);
    fc_->FourWay().WithEsc(4, multi);
    fc_->Start();
    return;
  }
  // Default for SiLabs and Atmel: four identical ESCs, with only ESC 4 rewritten to MULTI.
  sim::FourWayBoardConfig config;
  config.escs = {esc, esc, esc, esc};
  board_ = std::make_unique<sim::FourWayBoard>(config);
  board_->WithEsc(4, multi);
  board_->Start();
}

// Stops only the emulators that exist. The unique_ptr members are destroyed after this body.
DemoBench::~DemoBench() {
  if (linker_) linker_->Stop();
  if (board_) board_->Stop();
  if (fc_) fc_->Stop();
  if (avr_) avr_->Stop();
  if (isp_) isp_->Stop();
  // The C2 library stays loaded: the program's adapter may still hold it until it ends.
}

// With `fc`, this returns the flight controller's board. Otherwise it dereferences board_, which
// is null for SimonK, C2, Avr and Isp.
sim::FourWayBoard& DemoBench::Board() {
  return fc_ ? fc_->FourWay() : *board_;
}

// Checks the members in a fixed order. The C2 set-up has no port, so it falls through to the
// adapter's serial.
QString DemoBench::PortPath() const {
  if (fc_) return fc_->PortPath();
  if (avr_) return avr_->PortPath();
  if (isp_) return isp_->PortPath();
  if (linker_) return linker_->PortPath();
  return board_ ? board_->PortPath() : QLatin1String(kC2Serial);
}

// Uses the same member order as PortPath. The Toolstick text is what remains when no board exists.
QString DemoBench::Description() const {
  if (fc_) return QStringLiteral("Flight controller (emulated)");
  if (avr_) return QStringLiteral("ATmega8 ESC, QUORIX bootloader (simulated AVR)");
  if (isp_) return QStringLiteral("ArduinoISP (emulated)");
  if (linker_) return QStringLiteral("USB linker (emulated)");
  return board_ ? QStringLiteral("Quorix 4way-if (emulated)") : QStringLiteral("Toolstick (emulated)");
}

// Only the ISP set-up names a programmer.
QString DemoBench::IspProgrammer() const {
  return isp_ ? QStringLiteral("ArduinoISP") : QString();
}

InterfaceId DemoBench::Interface() const {
  // The ISP interface, with the emulated programmer.
  if (family_ == Family::Isp)
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.isp) return row.id;
  // The flight controller's SiLabs row, or the 4-way interface of the board's bootloader mode.
  if (family_ == Family::FlightController) return InterfaceOfLabel(QStringLiteral("E")).value();
  // The simulated AVR: the Atmel ESC's bootloader on its signal wire.
  if (family_ == Family::Avr)
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.signalWire && row.family == McuFamilyKind::Atmel) return row.id;
  // Falls back to InterfaceId::None when the catalogue has no row labelled "A".
  if (family_ == Family::C2) return InterfaceOfLabel(QStringLiteral("A")).value_or(InterfaceId::None);
  // The SimonK bootloader behind the linker that passes the bytes straight through (its baud rate fixed).
  if (family_ == Family::SimonK)
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.connection == ConnectionKind::SimonK && !row.port.baudChangeable) return row.id;
  // SiLabs and Atmel choose the 4-way interface by their bootloader mode.
  return *FourWayInterfaceOfMode(family_ == Family::Atmel ? imAtmQXB : imSilQXB);
}

}  // namespace quorix
