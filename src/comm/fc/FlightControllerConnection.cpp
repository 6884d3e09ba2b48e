/*
 * Adapts the flight controller link to the EscConnection interface. ConnectInterface asks
 * FlightControllerLink for a passthrough, then builds an inner connection over a LentLine wrapping
 * the controller's port: a FourWayConnection when the controller gave the 4-way passthrough,
 * otherwise a BootloaderConnection. Nearly every ESC and memory call forwards to that inner
 * connection and gives false, 0 or empty while there is none. bootloader_ and fourWay_ are
 * non-owning views of esc_ and are cleared with it in DropEscConnection. Disconnecting ends the
 * ESC side first and only then the controller link.
 */
#include "comm/fc/FlightControllerConnection.h"

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/fourway/FourWayProtocol.h"
#include "logging/Log.h"

namespace quorix {

namespace {

// The flight controller's line, lent to the connection that speaks through the passthrough: opening and
// closing are that connection's view of the line (the controller's port stays as the controller link
// leaves it), and the baud rate is the controller's.
class LentLine : public Transport {
 public:
  explicit LentLine(Transport& line) : line_(line) {}

  QString Name() const override { return line_.Name(); }
  // Name and baud changes through the lent line are ignored; they belong to the controller link
  // that owns the port.
  void SetName(const QString&) override {}
  int BaudRate() const override { return line_.BaudRate(); }
  void SetBaudRate(int) override {}
  // An already open controller port is reused, so opening through the lent line never reopens it.
  // open_ only records this wrapper's own view.
  bool Open(bool showError) override {
    open_ = line_.Connected() || line_.Open(showError);
    return open_;
  }
  // Closing never closes the controller's port, because the link still needs it to end the
  // passthrough and to talk MSP.
  bool Close() override {
    open_ = false;
    return true;
  }
  // Counts as connected only while this view is open and the real port is too. A port the link
  // closed between two 1-wire ESCs therefore reads as disconnected until Open is called again.
  bool Connected() const override { return open_ && line_.Connected(); }
  int Write(const QByteArray& data, int timeoutMs) override { return line_.Write(data, timeoutMs); }
  QByteArray Read(int count, int timeoutMs) override { return line_.Read(count, timeoutMs); }
  void ClearBuffers() override { line_.ClearBuffers(); }
  void SetQuietErrors(bool quiet) override { line_.SetQuietErrors(quiet); }

 private:
  Transport& line_;
  bool open_ = false;
};

// The 4-way mode of the Quorix bootloader of `family`.
int BootloaderModeOf(EscConnection::DeviceType family) {
  // Any family other than Atmel, including Unknown, maps to the SiLabs bootloader mode.
  return family == EscConnection::DeviceType::Atmel ? imAtmQXB : imSilQXB;
}

}  // namespace

FlightControllerConnection::FlightControllerConnection(DeviceType family, std::unique_ptr<Transport> line)
    : family_(family), link_(std::move(line)), interfaceName_(QStringLiteral("FC MSP")) {}

// The catches keep the destructor from throwing. DropEscConnection runs in every case, so the
// inner connection's lost handler, which captures this, is detached before the members go away.
FlightControllerConnection::~FlightControllerConnection() {
  // A controller is never left in its passthrough: it would answer nothing else until it is powered again.
  try {
    if (link_.Connected()) DisconnectInterface();
  } catch (const SilentAbort&) {
    // The port failed and is closed already.
  } catch (const OperationError&) {
  }
  DropEscConnection();
}

void FlightControllerConnection::SetActivityHandler(ActivityHandler handler) {
  activityHandler_ = std::move(handler);
  // The inner connection is rebuilt on every connect, so the handler is stored here and re-applied
  // in MakeEscConnection.
  if (esc_) esc_->SetActivityHandler(activityHandler_);
}

void FlightControllerConnection::SetConnectionLostHandler(ConnectionLostHandler handler) {
  connectionLostHandler_ = std::move(handler);
}

void FlightControllerConnection::SetPortName(const QString& name) {
  // A new port or baud rate first tears down the passthrough, because the inner connection and the
  // controller's state belong to the old line. An unchanged value keeps everything as it is.
  if (name == link_.PortName()) return;
  DisconnectInterface();
  link_.SetPortName(name);
}

void FlightControllerConnection::SetBaudRate(int baud) {
  if (baud == link_.BaudRate()) return;
  DisconnectInterface();
  link_.SetBaudRate(baud);
}

// ---- Interface -----------------------------------------------------------------------------------------

void FlightControllerConnection::MakeEscConnection() {
  // Drops any previous inner connection first, so bootloader_ and fourWay_ never point into a
  // freed object.
  DropEscConnection();
  auto line = std::make_unique<LentLine>(link_.Line());
  // The kind of passthrough the link obtained decides the inner connection type; anything other
  // than 4-way is treated as 1-wire.
  if (link_.PassthroughKind() == FlightControllerLink::Passthrough::FourWay) {
    auto c = std::make_unique<FourWayConnection>(std::move(line));
    c->SetInterfaceMode(BootloaderModeOf(family_));
    fourWay_ = c.get();
    esc_ = std::move(c);
  } else {
    auto c = std::make_unique<BootloaderConnection>(std::move(line), nullptr);
    // The controller keeps the one-wire echo to itself, and the ESC's bytes come at the controller's pace.
    c->Bootloader().SetOneWire(false);
    // The bootloader connection runs at the controller port's speed, since the controller relays
    // the ESC's bytes.
    c->SetBaudRate(link_.BaudRate());
    c->SetMultiEscMode(true);
    bootloader_ = c.get();
    esc_ = std::move(c);
  }
  if (activityHandler_) esc_->SetActivityHandler(activityHandler_);
  // A loss on the inner connection is reported with this outer connection as the source.
  // DropEscConnection clears this handler before destroying the inner object.
  esc_->SetConnectionLostHandler([this](EscConnection*) {
    if (connectionLostHandler_) connectionLostHandler_(this);
  });
}

void FlightControllerConnection::DropEscConnection() {
  if (esc_) esc_->SetConnectionLostHandler({});
  esc_.reset();
  bootloader_ = nullptr;
  fourWay_ = nullptr;
}

bool FlightControllerConnection::ConnectInterface(bool showErrors) {
  if (InterfaceConnected()) return true;
  // The 4-way fallback is always allowed here. On failure the link has already disconnected
  // itself, so nothing is left to undo.
  if (!link_.ConnectPassthrough(showErrors, true)) return false;
  MakeEscConnection();
  // Only the 4-way connection needs its own interface handshake. If that fails, everything is torn
  // down, including the controller's passthrough.
  if (fourWay_ && !fourWay_->ConnectInterface(showErrors)) {
    DisconnectInterface();
    return false;
  }
  // Takes the link's name, e.g. "BTFL MSP" once the variant is BTFL.
  interfaceName_ = link_.LinkName();
  return true;
}

bool FlightControllerConnection::DisconnectInterface() {
  // Order matters here. The ESC is released and the 4-way exit sent while the inner connection
  // still exists. The link is then told the 4-way session ended, so its Disconnect does not try
  // the 1-wire exit and reboot. Only then is the controller link closed.
  if (bootloader_) bootloader_->DisconnectEsc();
  if (fourWay_) {
    // The 4-way exit gives the controller back to MSP.
    fourWay_->DisconnectInterface();
    link_.FourWayPassthroughEnded();
  }
  DropEscConnection();
  link_.Disconnect(true);
  interfaceName_ = link_.LinkName();
  return true;
}

bool FlightControllerConnection::InterfaceConnected() const {
  // Connected only while an inner connection exists and the controller still has a passthrough
  // open. With 4-way, the inner interface must also be up.
  return esc_ && link_.IsPassthroughActive() && (!fourWay_ || fourWay_->InterfaceConnected());
}

const QString& FlightControllerConnection::InterfaceName() const {
  // The connection over the line names what answers there (an emulated board or bootloader says so).
  return esc_ && esc_->EscConnected() ? esc_->InterfaceName() : interfaceName_;
}

// ---- ESC -----------------------------------------------------------------------------------------------

void FlightControllerConnection::SelectEsc(int n) {
  escNumber_ = n;
}

bool FlightControllerConnection::ConnectEsc(bool showErrors) {
  // Fails quietly when the interface is down. An out-of-range number always shows an error box,
  // whatever showErrors is: a board counting 4 ESCs rejects ESC 5.
  if (!InterfaceConnected()) return false;
  const int count = link_.GetEscCount();
  if (escNumber_ < 1 || escNumber_ > count) {
    const QString text =
        QStringLiteral("ESC number out of range for current board: %1 (max %2)").arg(escNumber_).arg(count);
    if (LogActive()) LogRedLn(text);
    ErrorBox(text);
    return false;
  }
  if (fourWay_) return ConnectThroughFourWay(showErrors);
  // Through 1-wire, the controller must switch to the wanted ESC first. The previous ESC is
  // disconnected before the switch, and the bootloader connection learns the new number
  // afterwards.
  if (link_.PassthroughEsc() != escNumber_) {
    bootloader_->DisconnectEsc();
    if (!link_.SelectPassthroughEsc(escNumber_)) return false;
    bootloader_->NumberEsc(escNumber_);
  }
  bootloader_->SetWaitForPowerUp(waitForPowerUp_);
  return bootloader_->ConnectEsc(showErrors);
}

bool FlightControllerConnection::ConnectThroughFourWay(bool showErrors) {
  fourWay_->SelectEsc(escNumber_);
  if (fourWay_->EscConnected()) return true;
  const int own = BootloaderModeOf(family_);
  if (!fourWay_->SwitchMode(own)) return false;
  // The first attempt is silent, so a wrong family does not pop up an error before the other
  // family's mode is tried.
  if (fourWay_->ConnectEsc(false)) return true;
  const int other = BootloaderModeOf(family_ == DeviceType::Atmel ? DeviceType::SiLabs : DeviceType::Atmel);
  if (fourWay_->SwitchMode(other) && fourWay_->ConnectEsc(false)) {
    if (LogActive())
      LogRedLn(QStringLiteral("ESC#%1 answers in \"%2\" mode")
                   .arg(escNumber_)
                   .arg(InterfaceModeDisplayName(other)));
    return true;
  }
  // Nothing answers in either mode: the failure is the ESCs' own mode's.
  if (!fourWay_->SwitchMode(own) || !showErrors) return false;
  return fourWay_->ConnectEsc(true);
}

void FlightControllerConnection::ReleaseEsc() {
  if (esc_) esc_->ReleaseEsc();
}

bool FlightControllerConnection::EscConnected() const {
  // After SelectEsc changed escNumber_, the inner connection may still hold the previous ESC.
  // Comparing numbers makes a pending switch read as not connected.
  if (!esc_ || !esc_->EscConnected()) return false;
  // Through the 1-wire passthrough, the ESC connected is the one switched through.
  return fourWay_ ? fourWay_->EscNumber() == escNumber_ : link_.PassthroughEsc() == escNumber_;
}

bool FlightControllerConnection::CheckConnection() {
  return esc_ && esc_->CheckConnection();
}

bool FlightControllerConnection::ResetEsc() {
  return esc_ && esc_->ResetEsc();
}

bool FlightControllerConnection::ReconnectEsc() {
  return esc_ && esc_->ReconnectEsc();
}

// ---- The connected ESC ---------------------------------------------------------------------------------

EscConnection::DeviceType FlightControllerConnection::DeviceKind() const {
  return esc_ ? esc_->DeviceKind() : DeviceType::Unknown;
}
QString FlightControllerConnection::DeviceName() const {
  return esc_ ? esc_->DeviceName() : QString();
}
std::uint32_t FlightControllerConnection::GetSignature() const {
  return esc_ ? esc_->GetSignature() : 0;
}
int FlightControllerConnection::GetFlashSize() const {
  return esc_ ? esc_->GetFlashSize() : 0;
}
int FlightControllerConnection::GetPageSize() const {
  return esc_ ? esc_->GetPageSize() : 0;
}
int FlightControllerConnection::GetEepromSize() const {
  return esc_ ? esc_->GetEepromSize() : 0;
}
int FlightControllerConnection::GetUserFlashSize() const {
  return esc_ ? esc_->GetUserFlashSize() : 0;
}
bool FlightControllerConnection::CanReadFlash() const {
  return esc_ && esc_->CanReadFlash();
}

EscConnectionCapabilities FlightControllerConnection::Capabilities() const {
  // Starts from the inner connection's capabilities when there is one, then forces the multi-ESC
  // fields. Before connecting, for example, maxEscs is the board table's count, or the count the
  // motor outputs show.
  EscConnectionCapabilities c = esc_ ? esc_->Capabilities() : EscConnectionCapabilities{};
  c.multiEsc = true;
  c.maxEscs = link_.GetEscCount();
  c.needsPowerUpWait = false;
  return c;
}

QString FlightControllerConnection::StatusText() const {
  return esc_ ? esc_->StatusText() : QString();
}
int FlightControllerConnection::ChangesSent() const {
  return esc_ ? esc_->ChangesSent() : 0;
}
ConnectionSkeleton& FlightControllerConnection::Skeleton() {
  // The operations run inside the connection over the line: the orders above join its scope.
  return esc_ ? esc_->Skeleton() : skeleton_;
}

// ---- Memory --------------------------------------------------------------------------------------------

bool FlightControllerConnection::ReadFlash(QByteArray& data, int address, int count) {
  return esc_ && esc_->ReadFlash(data, address, count);
}
bool FlightControllerConnection::ReadEeprom(QByteArray& data, int address, int count) {
  return esc_ && esc_->ReadEeprom(data, address, count);
}
bool FlightControllerConnection::WriteFlash(const QByteArray& data, int address, bool verify) {
  return esc_ && esc_->WriteFlash(data, address, verify);
}
bool FlightControllerConnection::WriteEepromChanges(const QByteArray& newData, QByteArray oldData,
                                                    bool verify, int address) {
  return esc_ && esc_->WriteEepromChanges(newData, std::move(oldData), verify, address);
}
bool FlightControllerConnection::ErasePage(int address) {
  return esc_ && esc_->ErasePage(address);
}
bool FlightControllerConnection::RewritePage(const QByteArray& data, int address, bool verify) {
  return esc_ && esc_->RewritePage(data, address, verify);
}
bool FlightControllerConnection::EraseAll(bool verify, bool showProgress) {
  return esc_ && esc_->EraseAll(verify, showProgress);
}
bool FlightControllerConnection::ReadSettingsBlock(QByteArray& data) {
  return esc_ && esc_->ReadSettingsBlock(data);
}

// ---- What the connection tells of itself ---------------------------------------------------------------

QList<QStringList> FlightControllerConnection::InterfaceInfo() const {
  const FcIdentity& id = link_.Identity();
  // The board name is appended only when the identifier matched a table row (boardIndex nonzero).
  // The inner connection's rows follow, except its own "Interface" row, which the first row here
  // already covers.
  const FcBoard& board = link_.Board();
  QList<QStringList> rows{
      {QStringLiteral("Interface"), link_.LinkName()},
      {QStringLiteral("Flight controller"), id.VariantName() + QLatin1Char(' ') + id.VersionText()},
      {QStringLiteral("API version"), id.ApiVersionText()},
      {QStringLiteral("Board"),
       id.boardId + (id.boardIndex ? QStringLiteral(" (%1)").arg(QLatin1String(board.name)) : QString())},
      {QStringLiteral("Passthrough"), fourWay_ ? QStringLiteral("4way") : QStringLiteral("1wire")},
      {QStringLiteral("ESC count"), QString::number(link_.GetEscCount())}};
  if (esc_)
    for (const QStringList& row : esc_->InterfaceInfo())
      if (row.value(0) != QLatin1String("Interface")) rows.append(row);
  return rows;
}

bool FlightControllerConnection::LineOpen() const {
  // Between two ESCs of the 1-wire passthrough the controller's port is closed on purpose.
  if (bootloader_) return link_.Connected();
  // Otherwise the inner connection's view of the lent line counts, or the raw port when there is
  // no inner connection.
  return esc_ ? esc_->LineOpen() : link_.Line().Connected();
}

int FlightControllerConnection::LastStatus() const {
  return esc_ ? esc_->LastStatus() : 0;
}

}  // namespace quorix
