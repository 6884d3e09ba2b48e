#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "comm/connection/EscConnection.h"
#include "comm/transport/Transport.h"
#include "settings/SettingsServices.h"

namespace quorix {

class C2Adapter;

// The twelve ways of reaching an ESC, and "none". The program names an interface by this id everywhere;
// the stored integer (its position, 0..12) appears only where the configuration is read and written.
enum class InterfaceId { A, B, C, D, E, One, Two, Three, Four, Five, Six, X, None };

inline constexpr int kInterfaceCount = 12;

// Which connection object serves an interface kind.
enum class ConnectionKind { C2Adapter, FourWay, Bootloader, FlightController, SimonK, Avrdude, None };

// What the connection bar shows beside Connect for an interface.
enum class ConnectionPanel { SerialPort, C2AdapterList, IspProgrammer };

// How an Atmel image is laid out before it is written: padded with 0xFF to the memory it goes to, so that
// nothing of the old firmware stays behind.
enum class AtmelImagePadding { None, Flash, FlashAndEeprom };

// Where an interface kind keeps its port and baud rate in "SerialPortSettings.cfg".
struct PortSection {
  const char* name = "";        // the section; "" for the kinds without a serial port
  int defaultBaud = 0;          // the stored baud rate's default; 0 when the kind stores none
  bool baudChangeable = false;  // the user chooses the baud rate (and it is stored)
  int fixedBaud = 0;            // the baud rate the kind always uses, 0 when it has none
};

// What is particular to an interface kind's connection and how the workflows must drive it.
struct InterfaceTraits {
  ConnectionKind connection = ConnectionKind::None;
  int fourWayMode = -1;           // the 4-way interface mode (imC2..imSK); -1 for the other connections
  bool c2 = false;                // the ESC is reached over its C2 debug port: a locked ESC can be flashed,
                                  // and the target can be restarted and held in reset
  bool c2Adapter = false;         // a C2 adapter of its own: ready once the adapter list names one; a
                                  // locked device reads as zeros
  bool signalWire = false;        // the bootloader on the signal wire: an FVT linker is taken before a port
  bool flightController = false;  // through a flight controller, which also drives the motor tests; two
                                  // such kinds share the controller's line
  bool siLabsBootloader = false;  // a SiLabs ESC through its Quorix bootloader
  bool simonK = false;            // an Atmel ESC through the SimonK bootloader
  bool arduinoLinker = false;     // through an ArduinoUSBLinker, which is told the baud rate before a connect
  bool isp = false;               // in-system programming: fuses can be edited
  bool verifiesWrites = false;    // the connection verifies what it writes; no read-back is needed
  bool readFailureMeansLocked = false;  // a settings read the board refuses means the ESC is locked
  AtmelImagePadding padding = AtmelImagePadding::None;
};

// What a connection is made over. Each member left empty means the system's own: its serial port, the FVT
// linker among its HID devices.
struct ConnectionContext {
  std::function<std::unique_ptr<Transport>()> serialLine;
  std::function<std::unique_ptr<Transport>()> linker;     // for the interfaces on the signal wire
  std::function<std::unique_ptr<C2Adapter>()> c2Adapter;  // the C2 adapter with its utility library
  QString ispProgrammer;  // the ISP interface: the avrdude programmer's id (empty: the list's first)
};

struct InterfaceRow;
using ConnectionFactory = std::unique_ptr<EscConnection> (*)(const InterfaceRow& row,
                                                             const ConnectionContext& context);

// One row of the catalogue: everything that is particular to an interface kind.
struct InterfaceRow {
  InterfaceId id;
  const char* action;   // the action's object name, e.g. "act_D_Sil_QXB_4wif_Intf"; "" for none
  const char* label;    // "[D]"
  const char* caption;  // "SILABS Quorix Bootloader (4way-if)"
  int image;            // icon index, -1 for none
  McuFamilyKind family;
  bool menuGroupStart;  // a separator comes before it in the interface menu
  PortSection port;
  ConnectionPanel panel;
  InterfaceTraits traits;
  // Makes the kind's connection, in its mode; nullptr for a kind whose connection is not built yet.
  ConnectionFactory make;

  // This program has the connection the kind needs ("none" needs none).
  bool available() const { return make != nullptr || id == InterfaceId::None; }

  // The letter of the label ("D", "1"); empty for none.
  QString Letter() const;
  bool IsFourWay() const { return traits.connection == ConnectionKind::FourWay; }
  // The sentence that says the kind cannot be used (empty when it can).
  QString UnavailableText() const;
};

// Every row, in the order of the interface menu, "none" last.
const std::array<InterfaceRow, kInterfaceCount + 1>& InterfaceCatalogue();
const InterfaceRow& InterfaceOf(InterfaceId id);

// The configuration's integer for an interface, and back (an unknown integer is "none").
int StoredInterface(InterfaceId id);
InterfaceId InterfaceFromStored(int stored);

// The interface whose label is "[D]" or just "D" (letter case ignored).
std::optional<InterfaceId> InterfaceOfLabel(const QString& label);
// The 4-way interface of an interface mode.
std::optional<InterfaceId> FourWayInterfaceOfMode(int mode);
// The interface that reaches an ESC of `family` through its Quorix bootloader the way `id` does (on the
// signal wire, or behind the flight controller); none for the other kinds.
std::optional<InterfaceId> QuorixBootloaderInterfaceFor(InterfaceId id, McuFamilyKind family);
// The 4-way interfaces, those of the bootloader modes first: in C2 mode every SiLabs ESC answers, whatever
// its bootloader.
std::vector<InterfaceId> FourWayInterfacesBootloaderFirst();

}  // namespace quorix
