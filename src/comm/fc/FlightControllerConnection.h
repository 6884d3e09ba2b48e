#pragma once

#include <QString>
#include <memory>

#include "comm/connection/ConnectionSkeleton.h"
#include "comm/connection/EscConnection.h"
#include "comm/fc/FlightControllerLink.h"
#include "comm/transport/Transport.h"

namespace quorix {

class BootloaderConnection;
class FourWayConnection;

// The ESCs of a multicopter reached through its flight controller: connecting the interface identifies the
// controller, checks that its motors stand still and opens a passthrough on its line. With the serial
// 1-wire passthrough the ESC's Quorix bootloader speaks on that line, one ESC at a time, switched by the
// controller; a controller that refuses it but offers the 4-way passthrough becomes a 4-way interface in
// the bootloader mode of the family, which reaches every ESC itself. Either way the memory operations are
// those of the connection made over the controller's line.
class FlightControllerConnection : public EscConnection {
 public:
  // The ESCs' family (their bootloader); over the given line, or the system's serial port when none.
  explicit FlightControllerConnection(DeviceType family, std::unique_ptr<Transport> line = nullptr);
  ~FlightControllerConnection() override;
  FlightControllerConnection(const FlightControllerConnection&) = delete;
  FlightControllerConnection& operator=(const FlightControllerConnection&) = delete;

  FlightControllerLink& Link() { return link_; }
  const FlightControllerLink& Link() const { return link_; }

  // ---- EscConnection -----------------------------------------------------------------------------------
  void SetActivityHandler(ActivityHandler handler) override;
  void SetConnectionLostHandler(ConnectionLostHandler handler) override;
  void SetPortName(const QString& name) override;
  QString GetPortName() const override { return link_.PortName(); }
  void SetBaudRate(int baud) override;
  int GetBaudRate() const override { return link_.BaudRate(); }
  bool ConnectInterface(bool showErrors) override;
  bool DisconnectInterface() override;
  bool InterfaceConnected() const override;
  const QString& InterfaceName() const override;

  void SelectEsc(int n) override;
  int EscNumber() const override { return escNumber_; }
  bool ConnectEsc(bool showErrors) override;
  // Through the 1-wire passthrough the ESC switched through is waited for until it is powered up; the
  // controller's 4-way passthrough finds its ESCs itself.
  void SetWaitForPowerUp(bool wait) override { waitForPowerUp_ = wait; }
  void ReleaseEsc() override;
  bool EscConnected() const override;
  bool CheckConnection() override;
  bool ResetEsc() override;
  bool ReconnectEsc() override;

  DeviceType DeviceKind() const override;
  QString DeviceName() const override;
  std::uint32_t GetSignature() const override;
  int GetFlashSize() const override;
  int GetPageSize() const override;
  int GetEepromSize() const override;
  int GetUserFlashSize() const override;
  bool CanReadFlash() const override;
  EscConnectionCapabilities Capabilities() const override;
  QString StatusText() const override;
  int ChangesSent() const override;
  ConnectionSkeleton& Skeleton() override;

  bool ReadFlash(QByteArray& data, int address, int count) override;
  bool ReadEeprom(QByteArray& data, int address, int count) override;
  bool WriteFlash(const QByteArray& data, int address, bool verify) override;
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address) override;
  bool ErasePage(int address) override;
  bool RewritePage(const QByteArray& data, int address, bool verify) override;
  bool EraseAll(bool verify, bool showProgress) override;
  bool ReadSettingsBlock(QByteArray& data) override;

  QList<QStringList> InterfaceInfo() const override;
  bool LineOpen() const override;
  int LastStatus() const override;
  FlightControllerLink* FlightController() override { return &link_; }

 private:
  // The connection over the controller's line for the passthrough in use.
  void MakeEscConnection();
  // Through the 4-way passthrough: the ESC in the bootloader mode of the ESCs' family, else in the other
  // family's, where it stays connected as the 1-wire passthrough connects whichever bootloader answers (the
  // workflow offers that family's interface then). Nothing answering is reported in the family's mode.
  bool ConnectThroughFourWay(bool showErrors);
  void DropEscConnection();

  DeviceType family_;
  FlightControllerLink link_;
  std::unique_ptr<EscConnection> esc_;
  BootloaderConnection* bootloader_ = nullptr;  // esc_ through the 1-wire passthrough
  FourWayConnection* fourWay_ = nullptr;        // esc_ through the 4-way passthrough
  ConnectionSkeleton skeleton_{*this};
  ActivityHandler activityHandler_;
  ConnectionLostHandler connectionLostHandler_;
  int escNumber_ = 1;
  bool waitForPowerUp_ = false;
  QString interfaceName_;
};

}  // namespace quorix
