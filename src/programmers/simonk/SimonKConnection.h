#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "comm/connection/ConnectionSkeleton.h"
#include "comm/connection/EscConnection.h"
#include "comm/transport/Transport.h"
#include "programmers/stk500v2/Stk500v2Client.h"

namespace quorix {

// The connection to an Atmel ESC through the SimonK bootloader in the top 1024 bytes of its flash, reached
// over a USB linker (an ArduinoUSBLinker or an Afro/Turnigy USB linker) that passes the bytes through to
// the signal wire. It owns one Stk500v2Client over the line it is given. The bootloader writes flash in
// blocks of a page and erases each page it writes: a page is erased by writing two erased bytes into it.
class SimonKConnection : public EscConnection {
 public:
  static constexpr int kConnectWaitMs = 10000;
  static constexpr int kSettingsSize = 112;

  // Over `line`; `interfaceName` names the linker kind ("SimonK Bootloader (ArduinoUSBLinker)").
  SimonKConnection(std::unique_ptr<Transport> line, QString interfaceName);
  // A step before the line is opened to connect the ESC (the ArduinoUSBLinker told the baud rate): given the
  // port and baud rate, false stops the connect (it has told the user with showErrors).
  using LinePreparation = std::function<bool(const QString& port, int baud, bool showErrors)>;
  void SetLinePreparation(LinePreparation prepare) { prepareLine_ = std::move(prepare); }
  ~SimonKConnection() override;
  SimonKConnection(const SimonKConnection&) = delete;
  SimonKConnection& operator=(const SimonKConnection&) = delete;

  Stk500v2Client& Client() { return client_; }
  // Ends the wait for the ESC in ConnectEsc (the wait prompt's Cancel button).
  void CancelConnect() { cancel_ = true; }

  // ---- EscConnection -----------------------------------------------------------------------------------
  void SetActivityHandler(ActivityHandler handler) override;
  void SetConnectionLostHandler(ConnectionLostHandler handler) override {
    connectionLostHandler_ = std::move(handler);
  }
  void SetPortName(const QString& name) override;
  QString GetPortName() const override { return line_->Name(); }
  void SetBaudRate(int baud) override;
  int GetBaudRate() const override { return line_->BaudRate(); }
  // The linker has no protocol of its own here: connecting it opens the line.
  bool ConnectInterface(bool showErrors) override;
  bool DisconnectInterface() override;
  bool InterfaceConnected() const override { return line_->Connected(); }
  const QString& InterfaceName() const override { return interfaceName_; }

  // One ESC per signal wire: only ESC number 1.
  void SelectEsc(int n) override;
  int EscNumber() const override { return 1; }
  // Waits up to 10 s for the ESC to be powered up, with a prompt whose Cancel ends the wait.
  bool ConnectEsc(bool showErrors) override;
  void ReleaseEsc() override { client_.CloseLink(); }
  bool EscConnected() const override { return client_.IsConnected(); }
  bool CheckConnection() override;
  // The bootloader has no command that starts the firmware.
  bool ResetEsc() override { return false; }
  // An ESC that stopped answering answers its bootloader again only after a power cycle.
  bool ReconnectEsc() override { return false; }

  DeviceType DeviceKind() const override;
  QString DeviceName() const override;
  std::uint32_t GetSignature() const override;
  int GetFlashSize() const override;
  int GetPageSize() const override;
  int GetEepromSize() const override;
  int GetUserFlashSize() const override;
  bool CanReadFlash() const override { return true; }
  EscConnectionCapabilities Capabilities() const override;
  QString StatusText() const override { return client_.LastError(); }
  int ChangesSent() const override { return client_.ChangesSent(); }
  ConnectionSkeleton& Skeleton() override { return skeleton_; }

  bool ReadFlash(QByteArray& data, int address, int count) override;
  bool ReadEeprom(QByteArray& data, int address, int count) override;
  bool WriteFlash(const QByteArray& data, int address, bool verify) override;
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address) override;
  // Writes two erased bytes at the page's start: the bootloader erases the page it writes.
  bool ErasePage(int address) override;
  bool EraseAll(bool verify, bool showProgress) override;
  bool ReadSettingsBlock(QByteArray& data) override { return ReadEeprom(data, 0, kSettingsSize); }
  QList<QStringList> InterfaceInfo() const override;
  bool LineOpen() const override { return line_->Connected(); }

 private:
  bool WaitForEsc(bool showErrors);
  // Opens the line, after the preparation step when there is one.
  bool OpenLine(bool showErrors);

  std::unique_ptr<Transport> line_;
  Stk500v2Client client_;
  QString linkerName_;
  QString interfaceName_;
  ConnectionSkeleton skeleton_{*this};
  ActivityHandler activityHandler_;
  ConnectionLostHandler connectionLostHandler_;
  bool cancel_ = false;
  LinePreparation prepareLine_;
};

}  // namespace quorix
