/*
 * Speaks MSP to the flight controller over a Transport. Request sends a framed command and feeds
 * the reply bytes into msp::ReplyReader until a full frame, a fault or a read timeout. ConnectMsp
 * identifies the controller, recovering from a leftover 1-wire passthrough or the text command
 * line, and reads its feature mask. ConnectPassthrough then needs the controller disarmed and its
 * motors stopped before opening the serial 1-wire passthrough, or failing that the 4-way one.
 * passthroughEsc_, passthrough_ and passthroughEscCount_ track the open passthrough and the
 * switched ESC, and ResetDecoded clears them with every decoded reply when the link disconnects.
 */
#include "comm/fc/FlightControllerLink.h"

#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/ScopeGuard.h"
#include "base/SystemInfo.h"
#include "comm/fc/MspFrame.h"
#include "comm/transport/SerialTransport.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"

namespace quorix {

namespace {

// kByteTimeoutMs bounds each single read while a reply is parsed, so a whole reply may take longer
// as long as bytes keep arriving. kQuietMs is the silence that ends ClearInput.
constexpr int kByteTimeoutMs = 500;
constexpr int kWriteTimeoutMs = 500;
constexpr int kQuietMs = 50;
// CLI text is collected until no byte comes for kCliByteMs. Leaving the CLI uses the longer
// kCliExitByteMs, because its answer has to include the reboot message.
constexpr int kCliByteMs = 100;
constexpr int kCliExitByteMs = 1500;
// WaitForReboot waits kRebootPollMs between probes for up to kRebootWaitMs: at most 40 waits of
// 250 ms, fewer in practice because every failed probe also spends its own read timeout.
constexpr int kRebootWaitMs = 10000;
constexpr int kRebootPollMs = 250;
// Settle times, in order: after a 1-wire init, after the first ESC switch following an init, after
// every switch, and after any passthrough was opened.
constexpr int kInitSettleMs = 260;
constexpr int kFirstSwitchMs = 250;
constexpr int kSwitchMs = 10;
constexpr int kPassthroughSettleMs = 300;

// Formats one byte for the log as its printable character (or a dot), then its decimal and hex
// value: 'A' gives "A",065,0x41.
QString ByteText(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  const QChar shown = b >= 0x20 && b < 0x7F ? QChar::fromLatin1(c) : QChar(u'.');
  return QString::asprintf("\"%s\",%.3d,0x%.2x", qPrintable(QString(shown)), b, b);
}

// The default port when none is given: a serial transport named COM1 at the link's default baud
// rate.
std::unique_ptr<Transport> FlightControllerPort() {
  auto port = std::make_unique<SerialTransport>(QStringLiteral("FlightCtrl"));
  port->SetName(QStringLiteral("COM1"));
  port->SetBaudRate(FlightControllerLink::kDefaultBaudRate);
  return port;
}

}  // namespace

// Waits go through wait_, which calls WaitPumping.
FlightControllerLink::FlightControllerLink(std::unique_ptr<Transport> line)
    : line_(line ? std::move(line) : FlightControllerPort()), wait_([](int ms) { WaitPumping(ms); }) {}

FlightControllerLink::~FlightControllerLink() = default;

// ---- Port ----------------------------------------------------------------------------------------------

void FlightControllerLink::SetPortName(const QString& name) {
  // Renaming disconnects first without leaving the CLI, so the old port is closed and the decoded
  // state dropped before the name changes.
  if (name == line_->Name()) return;
  Disconnect(false);
  line_->SetName(name);
}

void FlightControllerLink::SetBaudRate(int baud) {
  // Unlike a rename, a baud change goes straight to the line without disconnecting.
  line_->SetBaudRate(baud);
}

QString FlightControllerLink::LinkName() const {
  // Uses the four-character variant once known, e.g. "BTFL" gives "BTFL MSP", and "FC MSP" before
  // identification.
  return identity_.variant.isEmpty() ? QStringLiteral("FC MSP") : identity_.variant + QStringLiteral(" MSP");
}

bool FlightControllerLink::OpenPort(bool showErrors) {
  // An open port is reused, so calling this before each request costs nothing while the line is
  // up.
  return line_->Connected() || line_->Open(showErrors);
}

// ---- Frames --------------------------------------------------------------------------------------------

bool FlightControllerLink::Send(std::uint8_t command, const QByteArray& payload) {
  const QByteArray frame = msp::Request(command, payload);
  LogSection section(QStringLiteral("send_msp: ") + MspCommandName(command));
  // Input is cleared before every request, so a stale byte is not taken for the start of the
  // reply.
  line_->ClearBuffers();
  // Success needs the whole frame written within the timeout. The frame is logged only after it
  // went out.
  const bool ok = line_->Write(frame, kWriteTimeoutMs) == frame.size();
  if (ok && section.Logging()) {
    LogBlue(QStringLiteral(">:"));
    LogGreenLn(QString::fromLatin1(frame.toHex(' ')));
    LogHexDump(frame, false);
  }
  section.Close(ok);
  return ok;
}

void FlightControllerLink::ClearInput() {
  QByteArray dropped;
  // Keeps reading blocks of up to 256 bytes until one read gets nothing within kQuietMs, so a
  // controller that keeps talking keeps this loop running.
  for (QByteArray got = line_->Read(256, kQuietMs); !got.isEmpty(); got = line_->Read(256, kQuietMs))
    dropped += got;
  if (LogActive()) {
    LogBlack(QStringLiteral("Clear Buffer:"));
    LogBlackLn(dropped.isEmpty() ? QString() : QLatin1Char(' ') + QString::fromLatin1(dropped.toHex(' ')));
  }
}

bool FlightControllerLink::Receive(std::uint8_t command, QByteArray& payload) {
  payload.clear();
  // refused_ is reset on every call and set from the reader only on failure, so it always
  // describes the last Receive.
  refused_ = false;
  LogSection section(QStringLiteral("recv_msp: ") + MspCommandName(command));
  const bool logging = section.Logging();
  const bool detail = logging && LogLevel() >= 2;
  msp::ReplyReader reader(command);
  const qint64 start = MilliSeconds();
  auto result = msp::ReplyReader::Result::More;
  msp::ReplyReader::Field field = reader.CurrentField();
  while (result == msp::ReplyReader::Result::More) {
    // Reads as many bytes as the reader asks for. An empty read means kByteTimeoutMs passed
    // without a byte and ends the attempt with result still More, which counts as failure.
    const QByteArray got = line_->Read(reader.Needed(), kByteTimeoutMs);
    if (got.isEmpty()) {
      if (logging) {
        LogRedLn(QStringLiteral("<%1 ms").arg(MilliSeconds() - start));
        LogRedLn(msp::ReplyReader::FieldName(reader.CurrentField()) + QStringLiteral(": timeout"));
      }
      break;
    }
    for (const char c : got) {
      // The field is taken before Feed, so a fault is logged against the field the bad byte was
      // meant for.
      field = reader.CurrentField();
      result = reader.Feed(c);
      if (logging)
        LogGreenLn(QStringLiteral("<%1 ms ").arg(MilliSeconds() - start, 3, 10, QLatin1Char('0')) +
                   ByteText(c));
      if (result == msp::ReplyReader::Result::Failed) {
        if (logging) LogRedLn(msp::ReplyReader::FieldName(field) + QStringLiteral(": fault: ") + ByteText(c));
        break;
      }
      // At detail level every header and checksum byte is logged with its field name; the first
      // preamble byte and payload bytes are not.
      if (detail && field != msp::ReplyReader::Field::Preamble1 && field != msp::ReplyReader::Field::Data)
        LogGreenLn(msp::ReplyReader::FieldName(field) + QStringLiteral(": ") + ByteText(c));
      // Done or Failed ends the inner loop, and the outer loop then stops because the result is no
      // longer More. Any bytes of got after the end are dropped.
      if (result == msp::ReplyReader::Result::Done) break;
    }
  }
  const bool ok = result == msp::ReplyReader::Result::Done;
  if (ok) {
    payload = reader.Payload();
    // A complete MSP reply shows the controller is answering MSP rather than its CLI, so cliMode_
    // is cleared.
    cliMode_ = false;
    if (logging) {
      LogBlue(QStringLiteral("<:"));
      LogGreenLn(QString::fromLatin1(reader.Frame().toHex(' ')));
      LogHexDump(reader.Frame(), false);
    }
  } else {
    refused_ = reader.Refused();
    // On any failure the rest of the input is drained, so the next request starts on a clean line.
    ClearInput();
  }
  section.Close(ok);
  return ok;
}

bool FlightControllerLink::Request(std::uint8_t command, const QByteArray& payload, QByteArray* reply) {
  QByteArray got;
  // The reply is only awaited if sending worked. *reply is written even on failure, with an empty
  // array then, because Receive clears its payload first.
  const bool ok = Send(command, payload) && Receive(command, got);
  if (reply) *reply = got;
  return ok;
}

void FlightControllerLink::LogValue(const QString& name, const QString& value) const {
  if (LogActive()) LogBlackLn(QStringLiteral("FC_") + name + QStringLiteral(": ") + value);
}

// ---- Identification ------------------------------------------------------------------------------------

void FlightControllerLink::DecodeApiVersion(const QByteArray& p) {
  identity_.apiKnown = true;
  identity_.mspProtocol = msp::U8(p, 0);
  identity_.apiMajor = msp::U8(p, 1);
  identity_.apiMinor = msp::U8(p, 2);
  LogValue(QStringLiteral("MSP_PROTOCOL_VERSION"), QString::number(identity_.mspProtocol));
  LogValue(QStringLiteral("API_VERSION"), identity_.ApiVersionText());
}

void FlightControllerLink::DecodeBoardInfo(const QByteArray& p) {
  // The payload is the identifier followed by a 16-bit hardware revision in its last two bytes:
  // "AFNA" plus two bytes gives boardId "AFNA". A payload shorter than 2 bytes gives an empty id
  // and revision 0.
  identity_.boardId = QString::fromLatin1(p.left(std::max<qsizetype>(0, p.size() - 2)));
  identity_.hardwareRevision = p.size() >= 2 ? msp::U16(p, int(p.size()) - 2) : 0;
  identity_.boardIndex = FcBoardIndex(identity_.boardId);
  LogValue(QStringLiteral("BOARD_IDENTIFIER"), identity_.boardId);
  LogValue(QStringLiteral("HARDWARE_REVISION"), QString::number(identity_.hardwareRevision));
}

void FlightControllerLink::DecodeBuildInfo(const QByteArray& p) {
  // The trimmed text is split by position: 11 characters of date, 8 of time, then the revision up
  // to the first NUL, if there is one.
  const QString text = QString::fromLatin1(p).trimmed();
  identity_.buildDate = text.left(11);
  identity_.buildTime = text.mid(11, 8);
  QString rest = text.mid(19);
  const qsizetype end = rest.indexOf(QChar(u'\0'));
  identity_.gitRevision = end >= 0 ? rest.left(end) : rest;
  LogValue(QStringLiteral("BUILD_DATE"), identity_.buildDate);
  LogValue(QStringLiteral("BUILD_TIME"), identity_.buildTime);
  LogValue(QStringLiteral("GIT_REVISION"), identity_.gitRevision);
}

// A reply to MSP_API_VERSION is enough to count as identified; the variant, version, board and
// build requests that follow are optional, and each leaves its fields untouched when it fails.
// Only without that reply is MSP_IDENT tried. Failing both means not identified. p is reused, and
// every Request overwrites it.
bool FlightControllerLink::Identify() {
  QByteArray p;
  if (Request(msp::MSP_API_VERSION, {}, &p)) {
    DecodeApiVersion(p);
    if (Request(msp::MSP_FC_VARIANT, {}, &p)) {
      identity_.variant = QString::fromLatin1(p.left(4));
      LogValue(QStringLiteral("VARIANT"), identity_.variant + QStringLiteral(" ") + identity_.VariantName());
    }
    if (Request(msp::MSP_FC_VERSION, {}, &p)) {
      identity_.versionMajor = msp::U8(p, 0);
      identity_.versionMinor = msp::U8(p, 1);
      identity_.versionPatch = msp::U8(p, 2);
      LogValue(QStringLiteral("VERSION"), identity_.VersionText());
    }
    if (Request(msp::MSP_BOARD_INFO, {}, &p)) DecodeBoardInfo(p);
    if (Request(msp::MSP_BUILD_INFO, {}, &p)) DecodeBuildInfo(p);
    return true;
  }
  if (!Request(msp::MSP_IDENT, {}, &p)) return false;
  identity_.multiWiiVersion = msp::U8(p, 0);
  identity_.mixerMode = msp::U8(p, 1);
  identity_.mspProtocol = msp::U8(p, 2);
  identity_.capability = msp::U32(p, 3);
  LogValue(QStringLiteral("MULTIWII_VERSION"), QString::number(identity_.multiWiiVersion));
  LogValue(QStringLiteral("MIXER_MODE"), QString::number(identity_.mixerMode));
  LogValue(QStringLiteral("CAPABILITY"), QString::number(identity_.capability));
  return true;
}

const FcBoard& FlightControllerLink::Board() const {
  // boardIndex only ever comes from FcBoardIndex, which returns a row of the table, so the index
  // stays in range.
  return FcBoardTable()[static_cast<std::size_t>(identity_.boardIndex)];
}

int FlightControllerLink::GetEscCount() const {
  // While a passthrough is open, a nonzero count reported by the controller wins over the board
  // table: a 1-wire init reply of {4} gives 4.
  if (IsPassthroughActive()) return passthroughEscCount_ > 0 ? passthroughEscCount_ : Board().escs;
  // Over MSP the controller tells its motors by their outputs (an absent motor's is 0): the board
  // table's count stands in until they were read.
  for (int i = kMotors; i >= 1; --i)
    if (IsMotorPresent(i)) return i;
  return Board().escs;
}

void FlightControllerLink::ResetDecoded() {
  // Clears the passthrough state along with the decoded replies, so a reconnect always starts with
  // no passthrough and the board defaults.
  identity_ = {};
  misc_ = {};
  miscRead_ = false;
  threeD_ = {};
  features_ = 0;
  status_ = {};
  motors_.fill(0);
  toSend_.fill(0);
  passthroughEsc_ = kNoPassthrough;
  passthrough_ = Passthrough::None;
  passthroughEscCount_ = 0;
  firstSwitchDone_ = false;
}

// ---- Connection ----------------------------------------------------------------------------------------

bool FlightControllerLink::ConnectMsp(bool showErrors) {
  if (connected_) return true;
  if (LogActive()) {
    LogBlue(QStringLiteral("Connect FlightCtrl MSP @"));
    LogFuchsia(line_->Name());
  }
  LogSection section(QStringLiteral(":"));
  if (!OpenPort(showErrors)) {
    section.Close(false);
    return false;
  }
  bool identified = Identify();
  if (!identified) {
    // A failed identification may mean the controller still sits in a 1-wire passthrough. A forced
    // exit followed by a second try handles that case. Otherwise it may sit in its text CLI: the
    // CLI is entered to confirm this, then left with exit, which reboots the controller, and
    // identification is retried after the reboot.
    if (OneWireDisable(true)) {
      identified = Identify();
    } else if (OpenPort(false)) {
      ClearCli();
      if (EnterCli()) identified = ExitCli() && Identify();
    }
  }
  // Counts as connected only once the feature mask was read as well.
  connected_ = identified && ReadFeatures();
  section.Close(connected_);
  if (connected_) {
    section.Append(QStringLiteral(":"), LogColor::Green);
    section.Append(identity_.variant + QStringLiteral(" Rev. ") + GetVersionText(), LogColor::Fuchsia);
  } else {
    if (showErrors)
      ErrorBox(FormatMessage(
          QStringLiteral("Connection to Flightcontroler failed!\\nPlease check usb/serial Port- und "
                         "power-connections to the Interface!")));
    // A failed connection closes the port. connected_ stays false, so a later Disconnect does
    // nothing.
    line_->Close();
  }
  return connected_;
}

bool FlightControllerLink::ConnectPassthrough(bool showErrors, bool fourWayFallback) {
  if (IsPassthroughActive()) return true;
  if (LogActive()) {
    LogBlue(QStringLiteral("Connect FlightCtrl1Wire @"));
    LogFuchsia(line_->Name());
  }
  LogSection section(QStringLiteral(":"));
  bool ok = false;
  bool tried = false;
  bool fourWayTried = false;
  if (ConnectMsp(showErrors)) {
    bool stopped = false;
    const qint64 start = MilliSeconds();
    // The motor check always shows its own error boxes, whatever showErrors is. A failed check
    // leaves tried false, so ShowPassthroughFailure is skipped and the motor message stands alone.
    CheckMotorsStopped(stopped, true);
    if (LogActive()) LogBlackLn(QStringLiteral("elapsed time ms:%1").arg(MilliSeconds() - start));
    if (stopped) {
      tried = true;
      ok = OneWireInit();
      if (!ok && fourWayFallback) {
        fourWayTried = true;
        // StartFourWayPassthrough returns the controller's ESC count, or -1 when refused, so a
        // reported count of 0 still counts as success.
        const int escs = StartFourWayPassthrough();
        ok = escs >= 0;
      }
    }
  }
  if (ok && LogActive())
    LogNavyLn(passthrough_ == Passthrough::FourWay
                  ? QStringLiteral("Passthrough: 4way interface (MSP_SET_PASSTHROUGH)")
                  : QStringLiteral("Passthrough: serial 1wire (MSP_SET_1WIRE)"));
  if (!ok && tried && showErrors) ShowPassthroughFailure(fourWayTried);
  section.Close(ok);
  // After success the line rests for kPassthroughSettleMs. On any failure the whole link is
  // disconnected, and a CLI entered during connecting is left.
  if (ok)
    wait_(kPassthroughSettleMs);
  else
    Disconnect(true);
  return ok;
}

void FlightControllerLink::ShowPassthroughFailure(bool fourWayTried) const {
  const QString variant = identity_.VariantName();
  // Three messages: both passthroughs refused; 1-wire refused with an API above 112 (1.12 as
  // ApiVersion counts it), where the firmware's support is to be checked; an older API, shown only
  // as information.
  if (fourWayTried) {
    ErrorBox(FormatMessage(
        QStringLiteral("Initialization of ESC passthrough failed!\\n\\nFound %s %s with API version %s, "
                       "which answers neither the serial 1wire passthrough nor the 4way "
                       "passthrough.\\nPlease update %s to a newer revision!"),
        {variant, GetVersionText(), identity_.ApiVersionText(), variant}));
  } else if (identity_.ApiVersion() > 112) {
    ErrorBox(FormatMessage(QStringLiteral("Initialization of serial 1wire passthrough failed!\\n\\nPlease "
                                          "check %s revision for support of serial 1wire passthrough!"),
                           {variant}));
  } else {
    InfoBox(FormatMessage(
        QStringLiteral("Initialization of serial 1wire passthrough failed!\\n\\nFound %s with API version %s "
                       "which most likely may not support connection with %s\\nPlease update %s to a newer "
                       "revision!"),
        {variant, identity_.ApiVersionText(), ProductName(), variant}));
  }
}

bool FlightControllerLink::OneWireInit() {
  // Returns at once only when an ESC is already switched through. With no passthrough, or with
  // kNoEsc (initialized but nothing switched), the init is sent.
  if (passthroughEsc_ != kNoPassthrough && passthroughEsc_ != kNoEsc) return true;
  LogSection section(QStringLiteral("MSP 1WireInit"));
  const qint64 start = MilliSeconds();
  QByteArray reply;
  const bool ok = Request(msp::MSP_SET_1WIRE, QByteArray(1, char(msp::k1WireInit)), &reply);
  if (ok) {
    passthroughEsc_ = kNoEsc;
    passthrough_ = Passthrough::OneWire;
    // A one-byte nonzero reply is the ESC count. Anything else stores 0, and GetEscCount falls
    // back to the board table: {4} gives 4, while an empty reply or {0} gives 0.
    passthroughEscCount_ = reply.size() == 1 && reply[0] != 0 ? msp::U8(reply, 0) : 0;
    wait_(kInitSettleMs);
  }
  if (LogActive()) LogBlackLn(QStringLiteral("elapsed time ms:%1").arg(MilliSeconds() - start));
  section.Close(ok);
  return ok;
}

bool FlightControllerLink::OneWireDisable(bool force) {
  // Without force this does nothing unless an ESC is switched through. The exit is a single zero
  // byte sent at k1WireExitBaud that must come back as an echo. Then the controller's
  // MSP_SET_1WIRE reply is awaited at the normal rate.
  if (!force && (passthroughEsc_ == kNoPassthrough || passthroughEsc_ == kNoEsc)) return true;
  LogSection section(QStringLiteral("MSP 1WireDisable ESC#%1").arg(passthroughEsc_));
  const qint64 start = MilliSeconds();
  const int baud = line_->BaudRate();
  // The guard also restores the baud rate if a call throws. The explicit restore below comes
  // earlier because the MSP reply arrives at the normal rate.
  const ScopeGuard restore([&] { line_->SetBaudRate(baud); });
  bool ok = false;
  line_->SetBaudRate(msp::k1WireExitBaud);
  if (LogActive()) LogBlackLn(QStringLiteral("Set baud: %1").arg(msp::k1WireExitBaud));
  if (OpenPort(false)) {
    line_->ClearBuffers();
    const QByteArray zero(1, '\0');
    ok = line_->Write(zero, kWriteTimeoutMs) == 1 && line_->Read(1, kByteTimeoutMs) == zero;
  }
  line_->SetBaudRate(baud);
  if (LogActive()) {
    LogBlackLn(QStringLiteral("Send and receive \"0\": ") +
               (ok ? QStringLiteral("OK") : QStringLiteral("FAILED")));
    LogBlackLn(QStringLiteral("Set baud: %1").arg(baud));
  }
  QByteArray reply;
  if (ok) {
    ok = Receive(msp::MSP_SET_1WIRE, reply);
    // Success leaves the passthrough initialized with no ESC switched, so the next
    // SelectPassthroughEsc can skip the init.
    if (ok) passthroughEsc_ = kNoEsc;
  }
  if (LogActive()) LogBlackLn(QStringLiteral("elapsed time ms:%1").arg(MilliSeconds() - start));
  section.Close(ok);
  return ok;
}

bool FlightControllerLink::SelectPassthroughEsc(int n) {
  // Selecting the ESC already switched through costs nothing. The range check uses GetEscCount,
  // which is the count the passthrough reported while one is open.
  if (n == passthroughEsc_) return true;
  LogSection section(QStringLiteral("MSP_SET_1WIRE: ESC#%1").arg(n));
  const qint64 start = MilliSeconds();
  if (n < 1 || n > GetEscCount()) {
    const QString text = FormatMessage(QStringLiteral("ESC number out of range for current board: %d"), {n});
    if (LogActive()) LogRedLn(text);
    section.Close(false);
    ErrorBox(text);
    return false;
  }
  bool ok = OpenPort(false);
  // Three starting states: kNoEsc needs only the switch command; another ESC switched through
  // needs its exit first; no passthrough needs an init first. Only the first and last restart the
  // extra first-switch wait.
  if (ok && passthroughEsc_ == kNoEsc) {
    firstSwitchDone_ = false;
  } else if (ok && passthroughEsc_ != kNoPassthrough) {
    ok = OneWireDisable(false);
  } else if (ok) {
    ok = OneWireInit();
    firstSwitchDone_ = false;
  }
  // The controller counts ESCs from 0, so ESC n goes out as n-1: ESC 1 is sent as byte 0.
  ok = ok && Request(msp::MSP_SET_1WIRE, QByteArray(1, static_cast<char>(n - 1)));
  if (ok) {
    passthroughEsc_ = n;
    // The port is closed after the switch. The ESC's connection reopens it through LentLine, and
    // LineOpen reports it closed in between.
    line_->Close();
    if (!firstSwitchDone_) {
      firstSwitchDone_ = true;
      wait_(kFirstSwitchMs);
    }
    wait_(kSwitchMs);
  }
  if (LogActive()) LogBlackLn(QStringLiteral("Switch time ms:%1").arg(MilliSeconds() - start));
  section.Close(ok);
  return ok;
}

int FlightControllerLink::StartFourWayPassthrough() {
  LogSection section(QStringLiteral("MSP 4WayInit"));
  QByteArray reply;
  // The first reply byte is taken as the ESC count. passthroughEsc_ becomes kNoEsc, so
  // IsPassthroughActive-based checks and OneWireInit see an open passthrough with no switched ESC.
  const bool ok = OpenPort(false) && Request(msp::MSP_SET_PASSTHROUGH, {}, &reply);
  int escs = -1;
  if (ok) {
    escs = msp::U8(reply, 0);
    passthrough_ = Passthrough::FourWay;
    passthroughEsc_ = kNoEsc;
    passthroughEscCount_ = escs;
    if (LogActive()) LogBlackLn(QStringLiteral("ESC count: %1").arg(escs));
  }
  section.Close(ok);
  return escs;
}

void FlightControllerLink::FourWayPassthroughEnded() {
  // Ends only a 4-way session. A 1-wire one is left for Disconnect, which sends its exit and
  // reboots the controller.
  if (passthrough_ != Passthrough::FourWay) return;
  passthrough_ = Passthrough::None;
  passthroughEsc_ = kNoPassthrough;
  passthroughEscCount_ = 0;
}

bool FlightControllerLink::Disconnect(bool leaveCli) {
  // Does nothing when MSP never connected. A controller in its CLI is left with exit, which
  // reboots it. Otherwise an open 1-wire passthrough is exited and the controller rebooted. The
  // two cases exclude each other. Both run before ResetDecoded, because WaitForReboot picks its
  // probe from the identity still held.
  if (!connected_) return true;
  LogSection section(QStringLiteral("Disconnect FlightCtrl:"));
  if (leaveCli && cliMode_) {
    ExitCli();
  } else if (passthrough_ == Passthrough::OneWire && passthroughEsc_ != kNoPassthrough) {
    OneWireDisable(false);
    Reboot();
  }
  line_->Close();
  connected_ = false;
  cliMode_ = false;
  ResetDecoded();
  section.Close(true);
  return true;
}

bool FlightControllerLink::Reboot() {
  BeginHourglass();
  // The guard ends the hourglass on every return path, including a failed port open or request.
  const ScopeGuard hourglass([] { EndHourglass(); });
  const ProgressScope window(ShowInfo(QStringLiteral("Rebooting Flight Controller ..."), false));
  return OpenPort(false) && Request(msp::MSP_REBOOT) && WaitForReboot(kRebootWaitMs);
}

bool FlightControllerLink::WaitForReboot(int timeoutMs) {
  LogSection section(QStringLiteral("MSP_WaitForReboot"));
  const qint64 end = MilliSeconds() + timeoutMs;
  // A controller that never told its API version (old MultiWii firmware) answers MSP_IDENT only.
  const std::uint8_t probe = identity_.apiKnown || !connected_ ? msp::MSP_API_VERSION : msp::MSP_IDENT;
  bool ok = false;
  QByteArray p;
  while (!(ok = Request(probe, {}, &p)) && MilliSeconds() < end) wait_(kRebootPollMs);
  if (ok && probe == msp::MSP_API_VERSION) DecodeApiVersion(p);
  section.Close(ok);
  return ok;
}

// ---- Command line --------------------------------------------------------------------------------------

QString FlightControllerLink::CollectCli(int byteTimeoutMs) {
  QByteArray text;
  // Collects text in blocks of up to 256 bytes until one read gets nothing within byteTimeoutMs.
  for (QByteArray got = line_->Read(256, byteTimeoutMs); !got.isEmpty();
       got = line_->Read(256, byteTimeoutMs))
    text += got;
  return QString::fromLatin1(text);
}

QString FlightControllerLink::ClearCli() {
  LogSection section(QStringLiteral("CLI Clear"));
  line_->ClearBuffers();
  // A bare carriage return makes the CLI print its prompt, if it is active. The answer is returned
  // so EnterCli can look for the '#'.
  line_->Write(QByteArrayLiteral("\r"), kWriteTimeoutMs);
  const QString answer = CollectCli(kCliByteMs);
  if (LogActive())
    LogBlackLn(QStringLiteral("CLI result: ") +
               (answer.isEmpty() ? QStringLiteral("empty") : QLatin1Char('"') + answer + QLatin1Char('"')));
  section.Close(true);
  return answer;
}

bool FlightControllerLink::EnterCli() {
  LogSection section(QStringLiteral("CLI Enter"));
  QString answer = ClearCli();
  // A '#' in the answer is taken as the CLI prompt. If absent, '#' followed by a return is sent,
  // and the new answer is checked the same way.
  if (!answer.contains(QLatin1Char('#'))) {
    line_->Write(QByteArrayLiteral("#\r"), kWriteTimeoutMs);
    answer = CollectCli(kCliByteMs);
  }
  cliMode_ = answer.contains(QLatin1Char('#'));
  if (LogActive()) LogBlackLn(QStringLiteral("CLI result: \"") + answer + QLatin1Char('"'));
  section.Close(cliMode_);
  return cliMode_;
}

bool FlightControllerLink::ExitCli() {
  // Returns false without sending anything when not in the CLI. Success needs "rebooting" in the
  // answer, in any case, and the controller answering again afterwards. cliMode_ is cleared as
  // soon as that text was seen, even if the reboot wait then fails.
  if (!cliMode_) return false;
  LogSection section(QStringLiteral("CLI Exit"));
  line_->Write(QByteArrayLiteral("exit\r"), kWriteTimeoutMs);
  const QString answer = CollectCli(kCliExitByteMs);
  if (LogActive()) LogBlackLn(QStringLiteral("CLI result: \"") + answer + QLatin1Char('"'));
  bool ok = answer.toLower().contains(QLatin1String("rebooting"));
  if (ok) {
    cliMode_ = false;
    ok = WaitForReboot(kRebootWaitMs);
  }
  section.Close(ok);
  return ok;
}

// ---- Status and motors ---------------------------------------------------------------------------------

bool FlightControllerLink::ReadFeatures() {
  QByteArray p;
  if (!Request(msp::MSP_FEATURE, {}, &p)) return false;
  // The whole 32-bit word is kept, while the log shows only the kFcFeatureCount named bits.
  features_ = msp::U32(p, 0);
  if (LogActive())
    for (int bit = 0; bit < kFcFeatureCount; ++bit)
      LogBlackLn(QStringLiteral("FC_FEATURE_") + FcFeatureName(bit) + QStringLiteral(": ") +
                 QString::number((features_ >> bit) & 1U));
  return true;
}

bool FlightControllerLink::ReadStatus() {
  QByteArray p;
  if (!Request(msp::MSP_STATUS, {}, &p)) return false;
  status_ = FcStatus::Decode(p);
  if (LogActive() && LogLevel() >= 2) {
    LogValue(QStringLiteral("CYCLE_TIME"), QString::number(status_.cycleTime));
    LogValue(QStringLiteral("I2C_ERRORS"), QString::number(status_.i2cErrors));
    for (int bit = 0; bit < kFcStatusFlagCount; ++bit)
      LogBlackLn(QStringLiteral("FC_FLAG_") + FcStatusFlagName(bit) + QStringLiteral(": ") +
                 QString::number((status_.flags >> bit) & 1U));
    LogValue(QStringLiteral("PROFILE"), QString::number(status_.profile));
  }
  return true;
}

bool FlightControllerLink::ReadMisc() {
  QByteArray p;
  // miscRead_ records whether MSP_MISC succeeded, because ReadMotors and the running test depend
  // on its minCommand.
  miscRead_ = Request(msp::MSP_MISC, {}, &p);
  if (!miscRead_) return false;
  misc_ = FcMisc::Decode(p);
  if (LogActive() && LogLevel() >= 2) {
    LogValue(QStringLiteral("MIDRC"), QString::number(misc_.midrc));
    LogValue(QStringLiteral("MINTHROTTLE"), QString::number(misc_.minThrottle));
    LogValue(QStringLiteral("MAXTHROTTLE"), QString::number(misc_.maxThrottle));
    LogValue(QStringLiteral("MINCOMMAND"), QString::number(misc_.minCommand));
    LogValue(QStringLiteral("FAILSAFE_THROTTLE"), QString::number(misc_.failsafeThrottle));
  }
  return true;
}

bool FlightControllerLink::Read3d() {
  QByteArray p;
  if (!Request(msp::MSP_3D, {}, &p)) return false;
  threeD_ = Fc3d::Decode(p);
  if (LogActive() && LogLevel() >= 2) {
    LogValue(QStringLiteral("DEADBAND3D_LOW"), QString::number(threeD_.deadbandLow));
    LogValue(QStringLiteral("DEADBAND3D_HIGH"), QString::number(threeD_.deadbandHigh));
    LogValue(QStringLiteral("NEUTRAL3D"), QString::number(threeD_.neutral));
    LogValue(QStringLiteral("DEADBAND3D_THROTTLE"), QString::number(threeD_.deadbandThrottle));
  }
  return true;
}

bool FlightControllerLink::ReadMotors() {
  // Motor outputs only mean something against minCommand, so they are not read before MSP_MISC
  // was.
  if (!miscRead_) return false;
  QByteArray p;
  if (!Request(msp::MSP_MOTOR, {}, &p)) return false;
  // kMotors 16-bit outputs at consecutive offsets; output i is stored at index i-1, and
  // GetMotorValue undoes that shift.
  for (int i = 0; i < kMotors; ++i) motors_[static_cast<std::size_t>(i)] = msp::U16(p, 2 * i);
  return true;
}

int FlightControllerLink::MotorStopValue() const {
  // In 3D mode the stop value is the neutral point, otherwise minCommand.
  return Feature3d() ? threeD_.neutral : misc_.minCommand;
}

bool FlightControllerLink::IsMotorPresent(int i) const {
  return GetMotorValue(i) != 0;
}

bool FlightControllerLink::IsMotorRunning(int i) const {
  if (!IsMotorPresent(i)) return false;
  const int value = GetMotorValue(i);
  // In 3D mode any output off neutral, in either direction, is running; otherwise only outputs
  // above minCommand are. With minCommand 1000: output 1000 is stopped, 1001 is running, 0 is
  // absent.
  return Feature3d() ? value != threeD_.neutral : value > misc_.minCommand;
}

int FlightControllerLink::GetMotorValue(int i) const {
  return i >= 1 && i <= kMotors ? motors_[static_cast<std::size_t>(i - 1)] : 0;
}

int FlightControllerLink::MotorsPresent() const {
  int n = 0;
  for (int i = 1; i <= kMotors; ++i) n += IsMotorPresent(i);
  return n;
}

int FlightControllerLink::MotorsRunning() const {
  int n = 0;
  for (int i = 1; i <= kMotors; ++i) n += IsMotorRunning(i);
  return n;
}

void FlightControllerLink::SetMotorValue(int i, int value) {
  // Numbers outside 1..kMotors are ignored.
  if (i >= 1 && i <= kMotors) toSend_[static_cast<std::size_t>(i - 1)] = value;
}

void FlightControllerLink::SetAllMotorValues(int value) {
  // Sets only present outputs up to the ESC count; others keep their last toSend_ value, 0 after a
  // reset.
  for (int i = 1; i <= std::min(GetEscCount(), int(kMotors)); ++i)
    if (IsMotorPresent(i)) SetMotorValue(i, value);
}

bool FlightControllerLink::SendMotorValues() {
  QByteArray payload;
  QString values;
  // All kMotors values go out as 16-bit words, including those never set.
  for (const int v : toSend_) {
    msp::PutU16(payload, v);
    values += QLatin1Char(' ') + QString::number(v);
  }
  if (LogActive()) LogBlackLn(QStringLiteral("MSP_SET_MOTOR: ") + values.trimmed());
  return OpenPort(false) && Request(msp::MSP_SET_MOTOR, payload);
}

bool FlightControllerLink::CheckMotorsStopped(bool& stopped, bool showErrors) {
  stopped = false;
  LogSection section(QStringLiteral("cmd_MSP_CheckMotorStopped"));
  const bool statusRead = ReadStatus();
  if (statusRead && LogActive())
    LogBlackLn(QStringLiteral("Armed state: ") +
               (Armed() ? QStringLiteral("ARMED") : QStringLiteral("disarmed")));
  // Read3d's result does not enter the verdict; on failure threeD_ keeps its last values.
  Read3d();
  const bool motorsRead = ReadMisc() && ReadMotors();
  const int running = motorsRead ? MotorsRunning() : 0;
  if (motorsRead && LogActive())
    LogBlackLn(QStringLiteral("Motor state: ") +
               (running ? QStringLiteral("%1 motors RUNNING").arg(running) : QStringLiteral("all stopped")));
  const bool read = statusRead && motorsRead;
  const bool armed = statusRead && Armed();
  // Stopped needs both reads, no running motor and no armed flag. A failed status read counts as
  // not armed for the message, yet still blocks through read.
  stopped = read && running == 0 && !armed;
  section.Close(read);
  section.Append(!motorsRead ? QStringLiteral("Motor unchecked")
                             : (running ? QStringLiteral("RUNNING") : QStringLiteral("stopped")),
                 motorsRead && !running ? LogColor::Green : LogColor::Red);
  section.Append(!statusRead ? QStringLiteral("Arming unchecked")
                             : (armed ? QStringLiteral("ARMED") : QStringLiteral("disarmed")),
                 statusRead && !armed ? LogColor::Green : LogColor::Red);
  if (showErrors && !stopped) {
    const QString head = QStringLiteral("Initialization of flight controller denied!\\n");
    // Message order: armed first, then unreadable state, then 3D mode with an API below 114
    // (1.14), then plain running motors.
    if (armed) {
      ErrorBox(FormatMessage(head + QStringLiteral("Please check all motors are disarmed!")));
    } else if (!read) {
      ErrorBox(FormatMessage(head + QStringLiteral("Please check all motors are stopped and disarmed!")));
    } else if (Feature3d() && identity_.ApiVersion() < 114) {
      const QString variant = identity_.VariantName();
      ErrorBox(
          FormatMessage(head + QStringLiteral("\\nFound %s %s with API ver %s in 3D mode which\\ndoes not "
                                              "support check of running motors with %s\\nPlease update "
                                              "%s to a newer revision!"),
                        {variant, GetVersionText(), identity_.ApiVersionText(), ProductName(), variant}));
    } else {
      ErrorBox(FormatMessage(head + QStringLiteral("Please check all motors are stopped!")));
    }
  }
  // Returns whether both reads succeeded, not whether the motors stand still; callers use stopped
  // for that.
  return read;
}

}  // namespace quorix
