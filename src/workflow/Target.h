#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "comm/EscConnection.h"
#include "settings/SettingsServices.h"
#include "workflow/InterfaceCatalogue.h"

namespace quorix {

class BootloaderConnection;
class FourWayConnection;

// The target facade: answers the workflows' questions about the interface and the ESC, and carries out
// their reads, writes, erases and flashes through the connection of the selected interface. It owns the
// connections. Interfaces whose connection this program does not have yet are known by name, but cannot
// be selected.
class Target {
 public:
  // The 4-way connection over a serial port; the bootloader connection over a serial port or an FVT linker.
  Target();
  // The 4-way connection given (tests hand one over a loopback transport), the bootloader connection as
  // above.
  explicit Target(std::unique_ptr<FourWayConnection> fourWay);
  // The connections given (quorix-cli hands the bootloader connection of the FVT linker).
  Target(std::unique_ptr<FourWayConnection> fourWay, std::unique_ptr<BootloaderConnection> bootloader);
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // ---- Interface selection ------------------------------------------------------------------------------
  InterfaceId SelectedInterface() const { return selected_; }
  // The catalogue row of the selected interface.
  const InterfaceRow& Selected() const { return InterfaceOf(selected_); }
  McuFamilyKind SelectedFamily() const { return Selected().family; }
  // Makes `id` the selected interface and puts its connection in the interface's mode. An interface
  // whose connection is not built shows its UnavailableText in an error box and changes nothing (false).
  // Closing the connections of the interface before is the caller's work.
  bool SelectInterface(InterfaceId id);
  // The connection of the selected interface; nullptr for none.
  EscConnection* Connection() const;
  FourWayConnection& FourWay() const { return *fourWay_; }
  // The connection of the bootloader on the signal wire (interfaces [C] and [1]).
  BootloaderConnection& Bootloader() const { return *bootloader_; }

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
  // The interface mode the 4-way interface reports for the ESC (-1 for other interfaces).
  int ReportedInterfaceMode() const;
  // The 4-way interface addresses several ESCs.
  bool IsMultiEscInterface() const;
  // The status code of the last exchange (4-way acknowledgement), 0 for other interfaces.
  int LastAck() const;
  QString InterfaceName() const;
  QString StatusText() const;
  // The interface answered with the name of an emulated board.
  bool IsEmulatedTarget() const;

  // ---- Operations ----------------------------------------------------------------------------------------
  bool OpenInterface(bool showErrors);
  bool CloseInterface();
  void SelectEsc(int n);
  int EscNumber() const;
  bool ConnectEsc(bool showErrors);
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
  bool FlashFirmware(const QByteArray& flashImage, const QByteArray& eepromImage, bool verify,
                     bool markFailedFirst);

 private:
  std::unique_ptr<FourWayConnection> fourWay_;
  std::unique_ptr<BootloaderConnection> bootloader_;
  InterfaceId selected_ = InterfaceId::None;
};

}  // namespace quorix
