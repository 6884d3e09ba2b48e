#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "comm/connection/EscConnection.h"
#include "settings/SettingsServices.h"
#include "workflow/InterfaceCatalogue.h"

namespace quorix {

class AvrdudeConnection;
struct AvrFuseWrite;

// The target facade: answers the workflows' questions about the interface and the ESC, and carries out
// their reads, writes, erases and flashes through the connection of the selected interface. It owns that
// one connection, made by the interface's catalogue row when the interface is selected. Interfaces whose
// connection this program does not have yet are known by name, but cannot be selected.
class Target {
 public:
  // Connections over `context` (the system's serial ports and HID devices when it is empty).
  explicit Target(ConnectionContext context = {});
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // ---- Interface selection ------------------------------------------------------------------------------
  InterfaceId SelectedInterface() const { return selected_; }
  // The catalogue row of the selected interface.
  const InterfaceRow& Selected() const { return InterfaceOf(selected_); }
  McuFamilyKind SelectedFamily() const { return Selected().family; }
  // Makes `id` the selected interface with a new connection, in the interface's mode, on the port and at
  // the baud rate the last connection of its kind had. An interface whose connection is not built shows
  // its UnavailableText in an error box and changes nothing (false). Closing the connection before is the
  // caller's work.
  bool SelectInterface(InterfaceId id);
  // The connection of the selected interface; nullptr for none.
  EscConnection* Connection() const { return connection_.get(); }
  // The flight controller of the selected interface (for the motor tests); nullptr when it reaches the ESCs
  // otherwise.
  FlightControllerLink* FlightController() const {
    return connection_ ? connection_->FlightController() : nullptr;
  }

  // The ISP programmer avrdude drives for the ISP interface (empty: the list's first); choosing another
  // makes the ISP interface's connection again, on the same port.
  void SetIspProgrammer(const QString& id);
  // The in-system programming connection when the selected interface programs the chip over ISP (its
  // traits say so); nullptr otherwise.
  AvrdudeConnection* IspConnection() const;
  const QString& IspProgrammer() const { return context_.ispProgrammer; }

  void SetActivityHandler(const EscConnection::ActivityHandler& handler);
  void SetConnectionLostHandler(const EscConnection::ConnectionLostHandler& handler);

  // ---- Port -------------------------------------------------------------------------------------------
  void SetPortName(const QString& name);
  QString PortName() const;
  void SetBaudRate(int baud);
  int BaudRate() const;

  // ---- The questions of the facade ----------------------------------------------------------------------
  bool IsInterfaceConnected() const;
  bool IsTargetConnected() const;
  int TargetFlashSize() const;
  int TargetUserFlashSize() const;
  int TargetEepromSize() const;
  int TargetPageSize() const;
  std::uint32_t TargetDeviceId() const;
  // The MCU family of the connected ESC (0 none, 1 SiLabs, 2 Atmel).
  McuFamilyKind BootloaderKind() const;
  EscConnectionCapabilities Capabilities() const;
  // The interface mode the interface reports for the ESC (-1 for interfaces without modes).
  int ReportedInterfaceMode() const;
  // The ESC's memory is read-protected, as the connection learnt on connecting (none: not known so).
  std::optional<bool> MemoryLocked() const;
  // The 4-way interface addresses several ESCs.
  bool IsMultiEscInterface() const;
  // The status code of the last exchange (4-way acknowledgement), 0 for interfaces without one.
  int LastAck() const;
  QString InterfaceName() const;
  QString StatusText() const;
  // The interface answered with the name of an emulated board, or the connection runs on the port of an
  // emulator that the program started itself (an ISP programmer has no name of its own to answer with).
  bool IsEmulatedTarget() const;
  void MarkEmulatedPort(const QString& port) { emulatedPort_ = port; }

  // ---- Operations ----------------------------------------------------------------------------------------
  bool OpenInterface(bool showErrors);
  bool CloseInterface();
  void SelectEsc(int n);
  int EscNumber() const;
  bool ConnectEsc(bool showErrors);
  // The next ESC connects wait until it is powered up (where the connection waits for an ESC).
  void SetWaitForPowerUp(bool wait);
  void DisconnectEsc();
  // The ESC still answers (the connection handles and reports a lost one).
  bool EscStillAnswers();
  bool RestartEsc();

  bool ReadSettingsBlock(QByteArray& data);
  bool WriteSettingsBlock(const QByteArray& newData, const QByteArray& oldData, bool verify);
  bool ReadFlash(QByteArray& data, int address, int count);
  bool ReadEeprom(QByteArray& data, int address, int count);
  bool WriteFlash(const QByteArray& data, int address, bool verify);
  bool WriteEepromChanges(const QByteArray& newData, const QByteArray& oldData, bool verify, int address);
  bool ErasePage(int address);
  bool EraseAll(bool verify, bool showProgress);
  // Refuses a demonstration image for a target that is not emulated (error box, then SilentAbort).
  // `knownBlock`: the settings block read from the ESC since anything was written (empty: read again).
  bool FlashFirmware(const QByteArray& flashImage, const QByteArray& eepromImage, bool verify,
                     bool markFailedFirst, const QByteArray& knownBlock = {});
  // Over ISP: erase, flash, EEPROM and the fuses that are not 0 at once (IspConnection()).
  bool FlashOverIsp(const QByteArray& flashImage, const QByteArray& eepromImage, const AvrFuseWrite& fuses);

 private:
  // The port and baud rate a kind of connection last had: a new connection of that kind takes them.
  struct Line {
    QString port = QStringLiteral("COM1");  // the port of a connection before one is chosen
    int baud = 0;                           // 0: the connection's own default
  };
  Line& LineOf(ConnectionKind kind) { return lines_[kind]; }

  ConnectionContext context_;
  std::unique_ptr<EscConnection> connection_;
  InterfaceId selected_ = InterfaceId::None;
  EscConnection::ActivityHandler activityHandler_;
  EscConnection::ConnectionLostHandler connectionLostHandler_;
  // Without an interface the port is kept for the 4-way boards, which the program starts with.
  std::map<ConnectionKind, Line> lines_;
  QString emulatedPort_;
};

}  // namespace quorix
