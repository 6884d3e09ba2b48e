/*
 * Adapts an Stk500v2Client to the EscConnection interface for one ESC reached over a pass-through
 * line. The connection owns the transport, and the client keeps a reference to it. Connecting the
 * interface only opens the line. ConnectEsc retries sign-on and a signature read until the ESC
 * answers, the user cancels or time runs out. Memory reads and writes go to the client only while
 * it reports a connection, and failures and verified writes go through the ConnectionSkeleton.
 * Loss seen by the client's heartbeat and loss found by CheckConnection both reach the same lost
 * handler.
 */
#include "programmers/simonk/SimonKConnection.h"

#include <algorithm>

#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "comm/connection/ActivityLamp.h"
#include "comm/fourway/FourWayProtocol.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

namespace {

// Value of an erased flash byte; page erase and erase verify compare against runs of it.
constexpr char kErased = static_cast<char>(0xFF);

}  // namespace

// client_ is built on *line_, so line_ must be declared before it and must outlive it.
// interfaceName_ starts as the linker name until ConnectEsc may append the emulated mark.
SimonKConnection::SimonKConnection(std::unique_ptr<Transport> line, QString interfaceName)
    : line_(std::move(line)),
      client_(*line_),
      linkerName_(std::move(interfaceName)),
      interfaceName_(linkerName_) {
  // Forwards the client's loss signal with this connection as the argument; the handler is read at
  // call time, so one set later still applies.
  client_.SetOnConnectionLost([this] {
    if (connectionLostHandler_) connectionLostHandler_(this);
  });
}

SimonKConnection::~SimonKConnection() {
  // Detached before closing so the client cannot call back through this object while it is being
  // destroyed.
  client_.SetOnConnectionLost({});
  client_.CloseLink();
}

void SimonKConnection::SetActivityHandler(ActivityHandler handler) {
  activityHandler_ = std::move(handler);
  // Stored here and also handed on to the client, whose transactions report activity through it.
  client_.SetActivityHandler(activityHandler_);
}

// ---- Port and interface -------------------------------------------------------------------------------

void SimonKConnection::SetPortName(const QString& name) {
  // An unchanged name keeps an open line; a new name first closes the link, so the next connect
  // opens the new port.
  if (name == line_->Name()) return;
  DisconnectInterface();
  line_->SetName(name);
}

void SimonKConnection::SetBaudRate(int baud) {
  // Same rule for the baud rate: only a change drops the link.
  if (baud == line_->BaudRate()) return;
  DisconnectInterface();
  line_->SetBaudRate(baud);
}

bool SimonKConnection::ConnectInterface(bool showErrors) {
  // An already open line counts as connected without running the preparation step again.
  return line_->Connected() || OpenLine(showErrors);
}

bool SimonKConnection::OpenLine(bool showErrors) {
  // When set, the preparation step runs before every open and can veto it; its false leaves the
  // line closed.
  if (prepareLine_ && !prepareLine_(line_->Name(), line_->BaudRate(), showErrors)) return false;
  return client_.OpenLink(showErrors);
}

bool SimonKConnection::DisconnectInterface() {
  return client_.CloseLink();
}

// ---- ESC ----------------------------------------------------------------------------------------------

void SimonKConnection::SelectEsc(int n) {
  // Any number but 1 only shows an error; nothing else changes.
  if (n != 1) ErrorBox(QStringLiteral("ESC Number out of Range: ") + QString::number(n));
}

bool SimonKConnection::WaitForEsc(bool showErrors) {
  // Reset so a cancel left over from an earlier wait does not end this one at once.
  cancel_ = false;
  const bool prompt = ShowInfo(QStringLiteral("Please connect ESC and power up or cycle power ..."), true,
                               [this] { CancelConnect(); });
  // Closes the prompt on every return from the loop.
  const ScopeGuard closePrompt([prompt] { EndProgress(prompt); });
  const qint64 start = MilliSeconds();
  while (true) {
    // Each round reopens the line if the last failure closed it, then needs both sign-on and a
    // signature read; any failure closes the link and the round repeats.
    if (!client_.PortOpened()) client_.OpenLink(showErrors);
    if (client_.PortOpened() && client_.SignOn() && client_.ReadSignature()) return true;
    client_.CloseLink();
    // Keeps the prompt responsive so its Cancel can run CancelConnect. The wait ends on cancel or
    // after kConnectWaitMs (10000 ms) from the start.
    ProcessMessages();
    if (ProgressCancelPressed()) cancel_ = true;
    if (cancel_ || MilliSeconds() - start > kConnectWaitMs) return false;
  }
}

bool SimonKConnection::ConnectEsc(bool showErrors) {
  // Already connected: no prompt, and interfaceName_ keeps its current value.
  if (client_.IsConnected()) return true;
  LogSection section(QStringLiteral("atmSK Connect to ESC:"));
  // A port that cannot be opened is reported by the port itself.
  bool connected = (client_.PortOpened() || OpenLine(showErrors)) && WaitForEsc(showErrors);
  // No message after a cancel or when no port name is set; the client's error is read before the
  // link is closed.
  if (!connected) {
    const QString error = client_.LastError();
    client_.CloseLink();
    if (showErrors && !cancel_ && line_->Name().size() > 0)
      MessageBox(
          FormatMessage(QStringLiteral("Stk500v2 connection to ESC at %s failed!\\n\\n(Error: \"%s\")\\n\\n"
                                       "Please check usb/serial Port- und power-connections to the ESC!"),
                        {line_->Name(), error}),
          MsgKind::Error, MsgButtons::Cancel);
  }
  // An emulated ESC is named so, as an emulated board is: it may take demonstration images.
  interfaceName_ = linkerName_;
  // Rebuilt from linkerName_ on each attempt, so the mark is never appended twice and is dropped
  // after a failed connect.
  if (connected && IsEmulatedBoardName(client_.ProgSignature()))
    interfaceName_ += QLatin1Char(' ') + QLatin1String(kEmulatedBoardMark);
  section.Close(connected);
  return connected;
}

bool SimonKConnection::CheckConnection() {
  // Only a connected ESC is probed. A failed heartbeat closes the link and reports the loss, as
  // the client's own heartbeat does.
  if (!client_.IsConnected()) return false;
  const bool ok = client_.CheckAlive();
  if (!ok) {
    client_.CloseLink();
    if (connectionLostHandler_) connectionLostHandler_(this);
  }
  return ok;
}

// ---- The connected ESC --------------------------------------------------------------------------------

EscConnection::DeviceType SimonKConnection::DeviceKind() const {
  // A zero signature means none was read, so the type stays Unknown even while connected.
  return client_.IsConnected() && client_.AvrSignature() != 0 ? DeviceType::Atmel : DeviceType::Unknown;
}

QString SimonKConnection::DeviceName() const {
  // Each device query answers only while connected, else empty or zero.
  return client_.IsConnected() ? client_.DeviceName() : QString();
}

std::uint32_t SimonKConnection::GetSignature() const {
  return client_.IsConnected() ? client_.AvrSignature() : 0;
}

int SimonKConnection::GetFlashSize() const {
  return client_.IsConnected() ? client_.FlashSize() : 0;
}

int SimonKConnection::GetPageSize() const {
  return client_.IsConnected() ? client_.FlashPageSize() : 0;
}

int SimonKConnection::GetEepromSize() const {
  return client_.IsConnected() ? client_.EepromSize() : 0;
}

int SimonKConnection::GetUserFlashSize() const {
  return client_.IsConnected() ? client_.FlashSizeForApp() : 0;
}

EscConnectionCapabilities SimonKConnection::Capabilities() const {
  // Fixed traits of this bootloader; the page size is read from the connected device and is 0 when
  // none is connected.
  EscConnectionCapabilities c;
  c.hasEeprom = true;
  c.settingsInEeprom = true;
  c.needsPowerUpWait = true;
  c.keepsBootloader = true;
  c.pageSize = GetPageSize();
  c.flashOrder = FlashOrder::AtmelBootloader;
  return c;
}

QList<QStringList> SimonKConnection::InterfaceInfo() const {
  return {{QStringLiteral("Interface"), InterfaceName()},
          {QStringLiteral("Bootloader"), QStringLiteral("SimonK (STK500v2)")},
          {QStringLiteral("Programmer signature"), client_.ProgSignature()}};
}

// ---- Memory -------------------------------------------------------------------------------------------

bool SimonKConnection::ReadFlash(QByteArray& data, int address, int count) {
  // A short read also counts as a failure; the skeleton is told the memory and the start address.
  const bool ok = client_.IsConnected() && client_.ReadFlash(address, count, data) && data.size() == count;
  if (!ok) skeleton_.ReadFailed(QStringLiteral("Flash"), address);
  return ok;
}

bool SimonKConnection::ReadEeprom(QByteArray& data, int address, int count) {
  const bool ok = client_.IsConnected() && client_.ReadEeprom(address, count, data) && data.size() == count;
  if (!ok) skeleton_.ReadFailed(QStringLiteral("EEprom"), address);
  return ok;
}

bool SimonKConnection::WriteFlash(const QByteArray& data, int address, bool verify) {
  if (!client_.IsConnected()) return false;
  QByteArray d = data;
  // Bytes past GetUserFlashSize() are cut off. With limit 7168, address 7100 and 200 bytes, 68
  // bytes are kept; an address past the limit keeps none.
  const int limit = GetUserFlashSize();
  if (address + d.size() > limit) d.truncate(std::max(0, limit - address));
  ConnectionSkeleton::Write write;
  write.kind = QStringLiteral("Flash");
  write.title = QStringLiteral("atmSK Write Flash");
  write.verifyError = QStringLiteral("Flash verify failed");
  write.reportsLockedChip = true;
  // These lambdas capture d, address and write by reference, which holds because WriteVerified
  // runs them before this function returns. The client's error is copied into write after each
  // send.
  write.send = [&] {
    const bool ok = client_.WriteFlash(address, d);
    write.writeError = client_.LastError();
    return ok;
  };
  // Without verify, no read-back is set.
  if (verify)
    write.readBack = [&](QByteArray& back) { return client_.ReadFlash(address, int(d.size()), back); };
  return skeleton_.WriteVerified(write, d);
}

bool SimonKConnection::WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify,
                                          int address) {
  // The client has said why a step failed.
  const auto failed = [this] {
    skeleton_.SetErrorText(client_.LastError());
    return false;
  };
  // The read and write callbacks return false only after failed() has copied the client's error
  // into the skeleton.
  return skeleton_.WriteEepromChanges(
      newData, std::move(oldData), verify, address, 2,
      [&](int at, int count, QByteArray& data) {
        return (client_.IsConnected() && client_.ReadEeprom(at, count, data)) || failed();
      },
      [&](int at, const QByteArray& run) { return client_.WriteEeprom(at, run) || failed(); });
}

bool SimonKConnection::ErasePage(int address) {
  // The page size is at least 1, so an unknown size of 0 cannot divide by zero. With page 64 and
  // address 200, the write goes to 192.
  const int page = std::max(1, GetPageSize());
  return WriteFlash(QByteArray(2, kErased), address - address % page, true);
}

bool SimonKConnection::EraseAll(bool verify, bool showProgress) {
  if (!client_.IsConnected()) return false;
  LogSection section(QStringLiteral("atmSK Erase Chip:"), LogColor::Navy);
  // Progress counts the user flash once, or twice with verify for the read-back.
  const ProgressScope progress(BeginProgress(GetUserFlashSize() * (verify ? 2 : 1), showProgress));
  // Captures the change count at the start, so a failure can report the state by what changed
  // since.
  const ConnectionSkeleton::Operation operation(skeleton_);
  QString failed;
  // ChipErase(true) also clears by hand whatever the bootloader's erase left.
  if (!client_.ChipErase(true)) failed = client_.LastError();
  if (failed.isEmpty() && verify) {
    QByteArray back;
    // Verify reads the whole user area and expects every byte to be kErased.
    if (!client_.ReadFlash(0, GetUserFlashSize(), back) || back != QByteArray(GetUserFlashSize(), kErased))
      failed = QStringLiteral("Verify Flash failed.");
  }
  section.Close(failed.isEmpty());
  if (failed.isEmpty()) return true;
  skeleton_.ReportFailure(FormatMessage(QStringLiteral("Failed to erase Flash!\\n(\"%s\" error)"), {failed}),
                          skeleton_.StateAfterFailure(operation.ChangesBefore()));
  return false;
}

}  // namespace quorix
