/*
 * Holds the fixed table of interface kinds and the lookups over it. Each row's traits come from
 * small constexpr helpers that start from a connection kind and add the flags of the bootloader or
 * programmer behind it. Each row also has a factory that builds the EscConnection from a
 * ConnectionContext, using the transport or adapter the context supplies and otherwise one of its
 * own. The lookups turn ids, stored integers, labels and 4-way modes into rows, either by position
 * in the table or by a scan in table order.
 */
#include "workflow/InterfaceCatalogue.h"

#include "comm/bootloader/BootloaderConnection.h"
#include "comm/fc/FlightControllerConnection.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "comm/hid/FvtLinker.h"
#include "comm/hid/HidManager.h"
#include "comm/transport/SerialTransport.h"
#include "programmers/avrdude/AvrdudeConnection.h"
#include "programmers/c2/C2Connection.h"
#include "programmers/simonk/SimonKConnection.h"
#include "programmers/usblinker/UsbLinker.h"

namespace quorix {

namespace {

using F = McuFamilyKind;
using C = ConnectionKind;
using P = ConnectionPanel;
using I = InterfaceId;

// The port sections of "SerialPortSettings.cfg".
constexpr PortSection kNoPort{};
// The fields are section, default baud, whether the user picks the baud, and fixed baud. The
// signal wire stores no baud and has no fixed one. The Afro linker always runs at 9600 and stores
// none. The flight controller and the Arduino linker start from 115200 and 19200 and let the user
// change the rate.
constexpr PortSection kSignalWirePort{"AtmelSiLabs_QXB", 0, false, 0};
constexpr PortSection kFourWayPort{"AtmSil_4wif", 38400, false, 0};
constexpr PortSection kFlightControllerPort{"Cleanflight", 115200, true, 0};
constexpr PortSection kArduinoLinkerPort{"AtmelArduinoUSBLinker", 19200, true, 0};
constexpr PortSection kAfroLinkerPort{"AtmelAfroUSBLinker", 0, false, 9600};

constexpr InterfaceTraits FourWay(int mode) {
  // Only the connection and the mode are set; every other trait keeps its default.
  InterfaceTraits t;
  t.connection = C::FourWay;
  t.fourWayMode = mode;
  return t;
}

constexpr InterfaceTraits Traits(ConnectionKind connection) {
  InterfaceTraits t;
  t.connection = connection;
  return t;
}

constexpr InterfaceTraits OwnC2Adapter() {
  // A C2 adapter of its own sets both c2 and c2Adapter, while the 4-way C2 kind below sets only
  // c2.
  InterfaceTraits t = Traits(C::C2Adapter);
  t.c2 = true;
  t.c2Adapter = true;
  return t;
}

constexpr InterfaceTraits FourWayC2() {
  InterfaceTraits t = FourWay(imC2);
  t.c2 = true;
  // The board refuses to read a locked ESC over C2.
  t.readFailureMeansLocked = true;
  return t;
}

// The ESC's Quorix bootloader of `family`, however it is reached.
constexpr InterfaceTraits QuorixBootloader(InterfaceTraits t, McuFamilyKind family) {
  // A SiLabs family sets siLabsBootloader and an Atmel family pads flash and EEPROM; any other
  // family leaves the traits as given.
  t.siLabsBootloader = family == F::SiLabs;
  if (family == F::Atmel) t.padding = AtmelImagePadding::FlashAndEeprom;
  return t;
}

constexpr InterfaceTraits SignalWire(McuFamilyKind family) {
  InterfaceTraits t = Traits(C::Bootloader);
  t.signalWire = true;
  return QuorixBootloader(t, family);
}

constexpr InterfaceTraits FourWayBootloader(McuFamilyKind family) {
  // The 4-way mode follows the family: imSilQXB for SiLabs, imAtmQXB for any other.
  return QuorixBootloader(FourWay(family == F::SiLabs ? imSilQXB : imAtmQXB), family);
}

constexpr InterfaceTraits FlightController(McuFamilyKind family) {
  InterfaceTraits t = Traits(C::FlightController);
  t.flightController = true;
  return QuorixBootloader(t, family);
}

constexpr InterfaceTraits SimonK(ConnectionKind connection) {
  // Only SimonK over a 4-way board gets the imSK mode and flash-only padding; the linker kinds
  // keep no padding.
  InterfaceTraits t = connection == C::FourWay ? FourWay(imSK) : Traits(connection);
  t.simonK = true;
  if (connection == C::FourWay) t.padding = AtmelImagePadding::Flash;
  return t;
}

// The SimonK bootloader behind an ArduinoUSBLinker, whose own baud rate follows the one chosen.
constexpr InterfaceTraits SimonKArduinoLinker() {
  // The arduinoLinker flag is what makes MakeSimonK install the baud preparation.
  InterfaceTraits t = SimonK(C::SimonK);
  t.arduinoLinker = true;
  return t;
}

constexpr InterfaceTraits Isp() {
  InterfaceTraits t = Traits(C::Avrdude);
  t.isp = true;
  // The avrdude connection verifies its own writes, so the flash needs no read-back.
  t.verifiesWrites = true;
  return t;
}

// A 4-way interface board in the row's mode.
std::unique_ptr<EscConnection> MakeFourWay(const InterfaceRow& row, const ConnectionContext& context) {
  // Without a serial line in the context, the connection is built with its default constructor.
  auto c = context.serialLine ? std::make_unique<FourWayConnection>(context.serialLine())
                              : std::make_unique<FourWayConnection>();
  // The mode comes from the row, so this one factory serves B, D, Two and Three.
  c->SetInterfaceMode(row.traits.fourWayMode);
  return c;
}

// The bootloader on the signal wire, through a USB-serial adapter or an FVT linker, which is taken while one
// is plugged in.
std::unique_ptr<EscConnection> MakeSignalWire(const InterfaceRow&, const ConnectionContext& context) {
  std::unique_ptr<Transport> linker =
      context.linker ? context.linker() : std::make_unique<FvtLinker>(HidManager::Instance());
  auto c = context.serialLine
               ? std::make_unique<BootloaderConnection>(context.serialLine(), std::move(linker))
               : std::make_unique<BootloaderConnection>(std::move(linker));
  c->SetPreferUsb(true);
  return c;
}

// The ESCs behind a flight controller, through its 1-wire passthrough or, where the controller has dropped
// it, its 4-way passthrough; the row's family is the ESCs' bootloader.
std::unique_ptr<EscConnection> MakeFlightController(const InterfaceRow& row,
                                                    const ConnectionContext& context) {
  const auto family =
      row.family == F::Atmel ? EscConnection::DeviceType::Atmel : EscConnection::DeviceType::SiLabs;
  return std::make_unique<FlightControllerConnection>(family,
                                                      context.serialLine ? context.serialLine() : nullptr);
}

// The SimonK bootloader behind a USB linker on a serial port.
std::unique_ptr<EscConnection> MakeSimonK(const InterfaceRow& row, const ConnectionContext& context) {
  std::unique_ptr<Transport> line =
      context.serialLine ? context.serialLine()
                         : std::make_unique<SerialTransport>(QStringLiteral("USBLinker interface"));
  auto c = std::make_unique<SimonKConnection>(std::move(line), QString::fromLatin1(row.caption));
  // In the table only interface [4] sets arduinoLinker, so only it tells the linker the baud
  // before connecting.
  if (row.traits.arduinoLinker) c->SetLinePreparation(SetArduinoLinkerBaud);
  return c;
}

// A C2 adapter of its own, through its utility library where the setting says it is.
std::unique_ptr<EscConnection> MakeC2(const InterfaceRow&, const ConnectionContext& context) {
  return std::make_unique<C2Connection>(
      context.c2Adapter
          ? context.c2Adapter()
          : std::make_unique<C2Adapter>(std::make_unique<SiUtilLibrary>(), HidManager::Instance()));
}

// An ATmega on the ISP pins of a programmer that avrdude drives.
std::unique_ptr<EscConnection> MakeAvrdude(const InterfaceRow&, const ConnectionContext& context) {
  auto c = std::make_unique<AvrdudeConnection>();
  // An empty programmer id leaves the runner's own choice in place.
  if (!context.ispProgrammer.isEmpty()) c->Runner().SelectProgrammer(context.ispProgrammer);
  return c;
}

// The order of the rows is the configuration's numbering of the interfaces: it never changes.
const std::array<InterfaceRow, kInterfaceCount + 1> kCatalogue{{
    {I::A, "act_A_Sil_C2_Toolstick_Intf", "[A]", "SILABS C2 (Toolstick)", 10, F::SiLabs, false, kNoPort,
     P::C2AdapterList, OwnC2Adapter(), MakeC2},
    {I::B, "act_B_Sil_C2_4wif_Intf", "[B]", "SILABS C2 (4way-if)", 11, F::SiLabs, false, kFourWayPort,
     P::SerialPort, FourWayC2(), MakeFourWay},
    {I::C, "act_C_Sil_QXB_Com_Intf", "[C]", "SILABS Quorix Bootloader (USB/Com)", 12, F::SiLabs, false,
     kSignalWirePort, P::SerialPort, SignalWire(F::SiLabs), MakeSignalWire},
    {I::D, "act_D_Sil_QXB_4wif_Intf", "[D]", "SILABS Quorix Bootloader (4way-if)", 13, F::SiLabs, false,
     kFourWayPort, P::SerialPort, FourWayBootloader(F::SiLabs), MakeFourWay},
    {I::E, "act_E_Sil_QXB_CF_Intf", "[E]", "SILABS Quorix Bootloader (Cleanflight)", 14, F::SiLabs, false,
     kFlightControllerPort, P::SerialPort, FlightController(F::SiLabs), MakeFlightController},
    {I::One, "act_1_Atm_QXB_Com_Intf", "[1]", "ATMEL Quorix Bootloader (USB/Com)", 1, F::Atmel, true,
     kSignalWirePort, P::SerialPort, SignalWire(F::Atmel), MakeSignalWire},
    {I::Two, "act_2_Atm_QXB_4wif_Intf", "[2]", "ATMEL Quorix Bootloader (4way-if)", 2, F::Atmel, false,
     kFourWayPort, P::SerialPort, FourWayBootloader(F::Atmel), MakeFourWay},
    {I::Three, "act_3_Atm_SK_4wif_Intf", "[3]", "ATMEL SK Bootloader (4way-if)", 3, F::Atmel, false,
     kFourWayPort, P::SerialPort, SimonK(C::FourWay), MakeFourWay},
    {I::Four, "act_4_Atm_SK_AULinker_Intf", "[4]", "ATMEL SK Bootloader (ArduinoUSBLinker)", 4, F::Atmel,
     false, kArduinoLinkerPort, P::SerialPort, SimonKArduinoLinker(), MakeSimonK},
    {I::Five, "act_5_Atm_SK_TGYLinker_Intf", "[5]", "ATMEL SK Bootloader (Afro/Turnigy USB Linker)", 5,
     F::Atmel, false, kAfroLinkerPort, P::SerialPort, SimonK(C::SimonK), MakeSimonK},
    {I::Six, "act_6_Atm_QXB_CF_Intf", "[6]", "ATMEL Quorix Bootloader (Cleanflight)", 6, F::Atmel, false,
     kFlightControllerPort, P::SerialPort, FlightController(F::Atmel), MakeFlightController},
    {I::X, "act_X_Atm_Isp_Intf", "[X]", "ATMEL ISP Interface (AVRDude)", 18, F::Atmel, true, kNoPort,
     P::IspProgrammer, Isp(), MakeAvrdude},
    {I::None, "", "[]", "[]", -1, F::None, false, kNoPort, P::SerialPort, Traits(C::None), nullptr},
}};

}  // namespace

QString InterfaceRow::Letter() const {
  // "[D]" gives "D"; "none"'s label "[]" has no second character, so the letter is empty.
  return QString::fromLatin1(label).mid(1, 1);
}

QString InterfaceRow::UnavailableText() const {
  if (available()) return {};
  return QStringLiteral("The interface %1 %2 cannot be used with this version of the program yet.")
      .arg(QLatin1String(label), QLatin1String(caption));
}

const std::array<InterfaceRow, kInterfaceCount + 1>& InterfaceCatalogue() {
  return kCatalogue;
}

const InterfaceRow& InterfaceOf(InterfaceId id) {
  // The id is used as an index, which holds because the table rows run in the same order as
  // InterfaceId: A at 0 through None at 12.
  return kCatalogue[static_cast<std::size_t>(id)];
}

int StoredInterface(InterfaceId id) {
  return static_cast<int>(id);
}

InterfaceId InterfaceFromStored(int stored) {
  // Example: 5 gives One. Both -1 and 13 give None, and so does 12, which is None's own position.
  return stored >= 0 && stored < kInterfaceCount ? kCatalogue[static_cast<std::size_t>(stored)].id : I::None;
}

std::optional<InterfaceId> InterfaceOfLabel(const QString& label) {
  QString text = label.trimmed().toUpper();
  // " d " becomes "[D]" and "x" becomes "[X]"; an empty label becomes "[]", which the "none" row
  // is skipped for, so it finds nothing.
  if (!text.startsWith(QLatin1Char('['))) text = QLatin1Char('[') + text + QLatin1Char(']');
  for (const InterfaceRow& row : kCatalogue)
    if (row.id != I::None && text == QLatin1String(row.label)) return row.id;
  return std::nullopt;
}

std::optional<InterfaceId> FourWayInterfaceOfMode(int mode) {
  for (const InterfaceRow& row : kCatalogue)
    if (row.IsFourWay() && row.traits.fourWayMode == mode) return row.id;
  return std::nullopt;
}

std::optional<InterfaceId> QuorixBootloaderInterfaceFor(InterfaceId id, McuFamilyKind family) {
  const InterfaceTraits& way = InterfaceOf(id).traits;
  // Only the signal-wire and flight-controller kinds have a counterpart. Example: C with Atmel
  // gives [1], and E with Atmel gives [6]. A family with no row of that connection gives nullopt.
  if (way.connection != C::Bootloader && way.connection != C::FlightController) return std::nullopt;
  for (const InterfaceRow& row : kCatalogue)
    if (row.traits.connection == way.connection && row.family == family) return row.id;
  return std::nullopt;
}

std::vector<InterfaceId> FourWayInterfacesBootloaderFirst() {
  std::vector<InterfaceId> ids;
  // The first pass takes the non-C2 rows and the second the C2 rows, so the order is D, [2], [3],
  // then B.
  for (const bool c2 : {false, true})
    for (const InterfaceRow& row : kCatalogue)
      if (row.IsFourWay() && row.traits.c2 == c2) ids.push_back(row.id);
  return ids;
}

}  // namespace quorix
