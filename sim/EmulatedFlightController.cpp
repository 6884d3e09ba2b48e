/*
 * Emulates a flight controller on a serial line: it answers MSP requests, offers a command line,
 * and hands the line over to one-wire ESCs (EmulatedBootloaderEsc) or a 4-way board. Bytes arrive
 * either on the background thread that Start runs over a pty, or synchronously through
 * HandleBytes; both feed Receive under mutex_, which dispatches on the current mode. Configured
 * faults are triggered by the number of MSP requests seen so far or by the bytes passed through.
 * The remaining public methods read or change the shared state under the same mutex.
 */
#include "EmulatedFlightController.h"

#include <QStringList>

#include "LineClock.h"
#include "comm/fc/MspProtocol.h"
#include "comm/fourway/FourWayProtocol.h"

namespace quorix::sim {

namespace {

constexpr int kMidRc = 1500;
constexpr int kMinThrottle = 1150;
constexpr int kMaxThrottle = 1850;
constexpr int kMinCommand = 1000;
// Deadband and neutral values reported by MSP_3D; the neutral is also the motor stop value when 3D
// is on.
constexpr int kDeadbandLow = 1406;
constexpr int kDeadbandHigh = 1514;
constexpr int kNeutral3d = 1460;

using msp::PutU16;

// Stores the low 16 bits first, then the high 16 bits.
void PutU32(QByteArray& out, std::uint32_t value) {
  PutU16(out, static_cast<int>(value & 0xFFFF));
  PutU16(out, static_cast<int>(value >> 16));
}

// Little-endian; the caller keeps offset + 1 inside the data.
int U16At(const QByteArray& data, int offset) {
  return static_cast<std::uint8_t>(data[offset]) | (static_cast<std::uint8_t>(data[offset + 1]) << 8);
}

}  // namespace

std::optional<FlightControllerFaults> FlightControllerFaults::Parse(const QString& text, QString* error) {
  FlightControllerFaults faults;
  // Empty items are skipped, so an empty text yields default faults; a repeated name overwrites
  // the earlier count.
  for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString entry = item.trimmed();
    if (entry == QLatin1String("cli")) {
      faults.startInCli = true;
      continue;
    }
    // Example: "corrupt:3" sets corruptReply to 3; "corrupt", "corrupt:0", "corrupt:x" or
    // "corrupt:1:2" are rejected.
    const QStringList parts = entry.split(QLatin1Char(':'));
    bool ok = parts.size() == 2;
    const int n = ok ? parts[1].toInt(&ok) : 0;
    int* target = nullptr;
    if (ok && n > 0) {
      if (parts[0] == QLatin1String("silent")) target = &faults.silentAfter;
      if (parts[0] == QLatin1String("corrupt")) target = &faults.corruptReply;
      if (parts[0] == QLatin1String("long")) target = &faults.longReply;
      if (parts[0] == QLatin1String("error")) target = &faults.errorReply;
      if (parts[0] == QLatin1String("stop")) target = &faults.stopAfterBytes;
    }
    // The first bad entry ends parsing with an error message, if the caller asked for one.
    if (!target) {
      if (error)
        *error = QStringLiteral("unknown fault \"%1\" (silent:N, corrupt:N, long:N, error:N, stop:N, cli)")
                     .arg(entry);
      return std::nullopt;
    }
    *target = n;
  }
  return faults;
}

std::optional<FcPassthroughs> ParseFcPassthroughs(const QString& text) {
  // Case-sensitive exact names; anything else gives nullopt.
  if (text == QLatin1String("1wire")) return FcPassthroughs::OneWire;
  if (text == QLatin1String("4way")) return FcPassthroughs::FourWay;
  if (text == QLatin1String("both")) return FcPassthroughs::Both;
  if (text == QLatin1String("none")) return FcPassthroughs::None;
  return std::nullopt;
}

EmulatedFlightController::EmulatedFlightController(FlightControllerConfig config)
    : config_(std::move(config)), armed_(config_.armed), faults_(config_.faults) {
  // Example: 12 ESCs become 8 and 0 becomes 1.
  config_.escs = std::clamp(config_.escs, 1, 8);
  // One one-wire ESC per motor, all of the configured type.
  for (int n = 0; n < config_.escs; ++n) {
    BootloaderEscConfig esc;
    esc.type = config_.esc;
    esc.oneWire = false;  // the controller keeps the one-wire echo to itself
    oneWire_.push_back(std::make_unique<EmulatedBootloaderEsc>(std::move(esc)));
  }
  // The 4-way board gets its own ESCs with the same type and count; its memory is separate from
  // the one-wire ESCs.
  FourWayBoardConfig board;
  board.name = QStringLiteral("m4way-if ") + config_.variant;
  board.escs.assign(static_cast<std::size_t>(config_.escs), config_.esc);
  fourWay_ = std::make_unique<FourWayBoard>(std::move(board));
  if (faults_.startInCli) mode_ = Mode::Cli;
  // Only the configured motors get the stop value; the other entries keep their default.
  for (int n = 0; n < config_.escs; ++n) motors_[static_cast<std::size_t>(n)] = MotorStopValue();
}

EmulatedFlightController::~EmulatedFlightController() {
  // Joins the thread before any member it uses is destroyed.
  Stop();
}

void EmulatedFlightController::Start() {
  // Each Start opens a fresh pty, which Run reads on the new thread.
  pty_ = std::make_unique<PtyPair>();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void EmulatedFlightController::Stop() {
  // Run sees the flag the next time Read returns, and the join waits for that.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

int EmulatedFlightController::LineBaud() const {
  // Without a pty the optional baud callback is used, else 0.
  if (pty_) return pty_->LineBaud();
  return baudSource_ ? baudSource_() : 0;
}

bool EmulatedFlightController::OffersOneWire() const {
  return config_.passthrough == FcPassthroughs::OneWire || config_.passthrough == FcPassthroughs::Both;
}

bool EmulatedFlightController::OffersFourWay() const {
  return config_.passthrough == FcPassthroughs::FourWay || config_.passthrough == FcPassthroughs::Both;
}

int EmulatedFlightController::MotorStopValue() const {
  // 3D motors stop at neutral (1460); otherwise at the minimum command (1000).
  return config_.feature3d ? kNeutral3d : kMinCommand;
}

void EmulatedFlightController::Run() {
  qint64 lastByteNs = 0;
  while (!stop_) {
    QByteArray chunk;
    // A failed read ends the thread; an empty chunk means the line is idle.
    if (!pty_->Read(chunk, 5)) break;
    const qint64 now = NowNs();
    QByteArray out;
    int baud = 0;
    if (chunk.isEmpty()) {
      std::lock_guard lock(mutex_);
      // After more than 10 ms of silence during one-wire passthrough the ESC is told the line is
      // quiet; clearing lastByteNs makes this happen once per burst.
      if (mode_ == Mode::OneWire && passthroughEsc_ > 0 && lastByteNs && now - lastByteNs > 10'000'000) {
        OneWireEsc(passthroughEsc_).LineQuiet();
        lastByteNs = 0;
      }
      continue;
    }
    lastByteNs = now;
    // paceBaud above 0 is a fixed rate, below 0 follows the line's baud, 0 turns pacing off.
    baud = config_.paceBaud > 0 ? config_.paceBaud : (config_.paceBaud < 0 ? pty_->LineBaud() : 0);
    // The bytes take their time on the wire before the controller has them all.
    if (baud > 0) SleepUntilNs(now + qint64(chunk.size()) * 10'000'000'000LL / baud);
    {
      std::lock_guard lock(mutex_);
      Receive(chunk, out);
    }
    // The reply is written outside the lock, paced at the same baud.
    if (!out.isEmpty()) pty_->WritePaced(out, baud);
  }
}

QByteArray EmulatedFlightController::HandleBytes(const QByteArray& in) {
  std::lock_guard lock(mutex_);
  QByteArray out;
  Receive(in, out);
  // What the program wrote at once is all there is: the line is quiet now.
  if (mode_ == Mode::OneWire && passthroughEsc_ > 0) OneWireEsc(passthroughEsc_).LineQuiet();
  return out;
}

void EmulatedFlightController::Receive(const QByteArray& chunk, QByteArray& out) {
  // lineBytes_ counts both directions: received bytes here and sent bytes at the end.
  lineBytes_ += chunk.size();
  // After the stop fault fires, everything received is dropped and nothing is answered.
  if (stopped_) return;
  const qsizetype before = out.size();
  if (mode_ == Mode::Rebooting) {
    // Bytes arriving while rebooting are lost; the first chunk after the reboot time is handled as
    // MSP.
    if (NowNs() < rebootEndNs_) return;
    mode_ = Mode::Msp;
  }
  switch (mode_) {
    case Mode::OneWire:
      // The exit is recognised by the line's baud, not by the byte values.
      if (LineBaud() == msp::k1WireExitBaud) {
        // A zero at 4800 baud is a break to the controller: it takes the line back from the ESC, and the
        // zero comes back as the ESC's wire holds it.
        out.append('\0');
        mode_ = Mode::Msp;
        passthroughEsc_ = 0;
        input_.clear();
        // Acknowledges MSP_SET_1WIRE after the zero byte, as the exit's answer.
        Reply(msp::MSP_SET_1WIRE, {}, false, out);
      } else {
        out += OneWireEsc(passthroughEsc_).ForwardBytes(chunk);
      }
      break;
    case Mode::FourWay: {
      out += fourWay_->HandleBytes(chunk);
      // Only requests logged since entering 4-way are scanned; the board has already answered the
      // exit before the mode returns to MSP.
      const QList<QByteArray> requests = fourWay_->Requests();
      for (qsizetype i = fourWayRequestsSeen_; i < requests.size(); ++i)
        if (requests[i].size() > 1 &&
            static_cast<std::uint8_t>(requests[i][1]) == CommandCode(cmd_InterfaceExit))
          mode_ = Mode::Msp;
      fourWayRequestsSeen_ = static_cast<int>(requests.size());
      break;
    }
    case Mode::Cli:
      cliLine_ += chunk;
      ReceiveCli(out);
      break;
    case Mode::Msp:
      input_ += chunk;
      ReceiveMsp(out);
      break;
    case Mode::Rebooting:
      break;
  }
  // Checked after the chunk is handled, so the reply that switched into passthrough counts; once
  // counting has begun it continues after the passthrough ends.
  if ((mode_ == Mode::OneWire || mode_ == Mode::FourWay || passedThrough_ > 0) &&
      faults_.stopAfterBytes > 0) {
    // The controller hangs in the middle of a transfer: what it had not sent yet never comes.
    passedThrough_ += chunk.size() + (out.size() - before);
    // Example: limit 100, 90 already passed, a 4-byte chunk and a 10-byte reply give 104; 4 reply
    // bytes are cut, leaving exactly 100.
    if (passedThrough_ >= faults_.stopAfterBytes) {
      stopped_ = true;
      // Cuts only bytes appended by this chunk, never earlier output.
      out.truncate(std::max<qsizetype>(before, out.size() - (passedThrough_ - faults_.stopAfterBytes)));
    }
  }
  lineBytes_ += out.size() - before;
}

void EmulatedFlightController::ReceiveCli(QByteArray& out) {
  qsizetype end;
  // Lines end at carriage return; an unfinished line stays buffered for the next chunk.
  while ((end = cliLine_.indexOf('\r')) >= 0) {
    const QByteArray line = cliLine_.left(end).trimmed();
    cliLine_.remove(0, end + 1);
    // "exit" reboots and drops whatever followed it.
    if (line == "exit") {
      out += "\r\nRebooting";
      Reboot();
      cliLine_.clear();
      return;
    }
    // Every other line just gets a new prompt.
    out += "\r\n# ";
  }
}

void EmulatedFlightController::ReceiveMsp(QByteArray& out) {
  while (!input_.isEmpty()) {
    // A frame must start at the first preamble byte; what lies before it is noise.
    const qsizetype start = input_.indexOf(msp::kPreamble1);
    if (start != 0) {
      // Outside a frame a "#" opens the command line.
      const QByteArray noise = start < 0 ? input_ : input_.left(start);
      input_.remove(0, noise.size());
      // Text after the "#" and all input still buffered move to the command line and are handled
      // there at once.
      if (noise.contains('#')) {
        mode_ = Mode::Cli;
        cliLine_ = noise.mid(noise.indexOf('#') + 1);
        out += "\r\nEntering CLI Mode, type 'exit' to return, or 'help'\r\n\r\n# ";
        const QByteArray rest = input_;
        input_.clear();
        cliLine_ += rest;
        ReceiveCli(out);
        return;
      }
      continue;
    }
    // Waits for more bytes until at least the header and checksum have arrived.
    if (input_.size() < msp::kFrameOverhead) return;
    // A wrong second byte or direction drops one byte and looks for the next preamble.
    if (input_[1] != msp::kPreamble2 || input_[2] != msp::kToController) {
      input_.remove(0, 1);
      continue;
    }
    // Frame layout: two preamble bytes, direction, payload size, command, payload, checksum.
    const int size = static_cast<std::uint8_t>(input_[3]);
    if (input_.size() < msp::kFrameOverhead + size) return;
    const auto command = static_cast<std::uint8_t>(input_[4]);
    const QByteArray payload = input_.mid(5, size);
    const auto checksum = static_cast<std::uint8_t>(input_[5 + size]);
    input_.remove(0, msp::kFrameOverhead + size);
    // A frame with a bad checksum is dropped without a reply and is not counted as a request.
    if (checksum != msp::Checksum(static_cast<std::uint8_t>(size), command, payload)) continue;
    // A frame that Silent() turns away is not counted and gets no reply.
    if (Silent()) continue;
    // The request count recorded here is what the reply faults compare with.
    requests_.append(command);
    HandleRequest(command, payload, out);
    // After a switch to passthrough, CLI or reboot, the rest of the buffered MSP input is
    // discarded.
    if (mode_ != Mode::Msp) {
      input_.clear();
      return;
    }
  }
}

void EmulatedFlightController::HandleRequest(std::uint8_t command, const QByteArray& payload,
                                             QByteArray& out) {
  bool refused = false;
  const QByteArray answer = Answer(command, payload, refused);
  const int n = static_cast<int>(requests_.size());
  // n counts this request too, so errorReply 3 makes the third request's reply an error frame.
  Reply(command, answer, refused || n == faults_.errorReply, out);
  // The reboot follows the reply, so MSP_REBOOT is still acknowledged first.
  if (command == msp::MSP_REBOOT && !refused) Reboot();
}

QByteArray EmulatedFlightController::Answer(std::uint8_t command, const QByteArray& payload, bool& refused) {
  QByteArray a;
  // The MWII variant refuses the five identification commands below, which then fall to the error
  // reply.
  const bool multiWii = config_.variant == QLatin1String("MWII");
  switch (command) {
    case msp::MSP_API_VERSION:
      if (multiWii) break;
      return a.append('\0').append(char(config_.apiMajor)).append(char(config_.apiMinor));
    case msp::MSP_FC_VARIANT:
      if (multiWii) break;
      // The variant is padded or cut to four characters.
      return config_.variant.toLatin1().leftJustified(4, ' ', true);
    case msp::MSP_FC_VERSION:
      if (multiWii) break;
      return a.append(char(config_.versionMajor))
          .append(char(config_.versionMinor))
          .append(char(config_.versionPatch));
    case msp::MSP_BOARD_INFO:
      if (multiWii) break;
      a = config_.board.toLatin1().leftJustified(4, ' ', true);
      PutU16(a, 2);
      return a;
    case msp::MSP_BUILD_INFO:
      if (multiWii) break;
      return QByteArrayLiteral("Dec 13 202612:00:00quorsim");
    case msp::MSP_FEATURE:
      PutU32(a, config_.feature3d ? 1U << msp::kFeature3dBit : 0U);
      return a;
    case msp::MSP_REBOOT:
      return a;
    case msp::MSP_IDENT:
      a.append(char(240)).append(char(3)).append('\0');
      PutU32(a, 0x80000004U);
      return a;
    case msp::MSP_STATUS:
      PutU16(a, 2000);
      PutU16(a, 0);
      PutU16(a, 0x23);
      // The armed flag is the only status bit this reply sets.
      PutU32(a, armed_ ? 1U << msp::kArmedBit : 0U);
      a.append('\0');
      return a;
    case msp::MSP_MOTOR:
      // All entries of motors_ are sent, configured or not.
      for (const int v : motors_) PutU16(a, v);
      return a;
    case msp::MSP_MISC:
      for (const int v : {kMidRc, kMinThrottle, kMaxThrottle, kMinCommand, kMinCommand}) PutU16(a, v);
      a.append(QByteArray(6, '\0'));
      PutU16(a, 0);
      a.append(char(110)).append(char(33)).append(char(43)).append(char(35));
      return a;
    case msp::MSP_3D:
      for (const int v : {kDeadbandLow, kDeadbandHigh, kNeutral3d, 50}) PutU16(a, v);
      return a;
    case msp::MSP_SET_MOTOR: {
      MotorCommand record;
      // Reads up to eight little-endian values; a trailing odd byte is ignored.
      for (int i = 0; i < 8 && 2 * i + 1 < payload.size(); ++i)
        record.values[static_cast<std::size_t>(i)] = U16At(payload, 2 * i);
      // The command is logged even when refused because the controller is armed.
      record.refused = armed_;
      motorCommands_.append(record);
      if (armed_) break;
      // Only the configured motors take the new values.
      for (int i = 0; i < config_.escs; ++i)
        motors_[static_cast<std::size_t>(i)] = record.values[static_cast<std::size_t>(i)];
      return a;
    }
    case msp::MSP_SET_1WIRE: {
      // Needs exactly one payload byte and one-wire offered.
      if (!OffersOneWire() || payload.size() != 1) break;
      const auto arg = static_cast<std::uint8_t>(payload[0]);
      // The init step replies with the ESC count only if configured to; either way it enables the
      // select step below.
      if (arg == msp::k1WireInit) {
        oneWireReady_ = true;
        return config_.reportEscCount ? a.append(char(config_.escs)) : a;
      }
      // Selecting needs a prior init and a 0-based index below the ESC count.
      if (!oneWireReady_ || arg >= config_.escs) break;
      // Stored 1-based so that 0 means no ESC; example: argument 2 selects ESC 3.
      passthroughEsc_ = arg + 1;
      mode_ = Mode::OneWire;
      return a;
    }
    case msp::MSP_SET_PASSTHROUGH:
      // Refused while armed, like motor commands.
      if (!OffersFourWay() || armed_) break;
      mode_ = Mode::FourWay;
      // The board's request count is taken now so Receive scans only later requests for the exit.
      fourWayRequestsSeen_ = static_cast<int>(fourWay_->Requests().size());
      return a.append(char(config_.escs));
    default:
      break;
  }
  // Every command that breaks out of the switch is refused with an empty payload.
  refused = true;
  return {};
}

void EmulatedFlightController::Reply(std::uint8_t command, const QByteArray& payload, bool refused,
                                     QByteArray& out) {
  const int n = static_cast<int>(requests_.size());
  // A refused reply carries no payload and announces size 0.
  const auto size = static_cast<std::uint8_t>(refused ? 0 : payload.size());
  const QByteArray data = refused ? QByteArray() : payload;
  QByteArray frame;
  // The direction byte marks either an error or a normal reply.
  frame.append(msp::kPreamble1).append(msp::kPreamble2).append(refused ? msp::kError : msp::kFromController);
  // A reply that announces more than it carries.
  const bool tooLong = n == faults_.longReply && n > 0;
  // A too-long reply announces 16 more bytes than it sends.
  frame.append(static_cast<char>(tooLong ? size + 16 : size)).append(static_cast<char>(command)).append(data);
  std::uint8_t checksum = msp::Checksum(size, command, data);
  if (n == faults_.corruptReply && n > 0) checksum ^= 0x5A;
  // The checksum is left out of a too-long frame so the reader keeps waiting.
  if (!tooLong) frame.append(static_cast<char>(checksum));
  out += frame;
}

void EmulatedFlightController::Reboot() {
  mode_ = Mode::Rebooting;
  // Example: rebootMs 1500 ends the reboot 1.5 × 10^9 ns from now.
  rebootEndNs_ = NowNs() + qint64(config_.rebootMs) * 1'000'000;
  // After a reboot one-wire needs its init step again.
  oneWireReady_ = false;
  passthroughEsc_ = 0;
  input_.clear();
  for (int n = 0; n < config_.escs; ++n) motors_[static_cast<std::size_t>(n)] = MotorStopValue();
}

EmulatedFlightController::Mode EmulatedFlightController::CurrentMode() {
  std::lock_guard lock(mutex_);
  // The reboot also ends here when time is up, even if no byte arrives.
  if (mode_ == Mode::Rebooting && NowNs() >= rebootEndNs_) mode_ = Mode::Msp;
  return mode_;
}

int EmulatedFlightController::PassthroughEsc() {
  std::lock_guard lock(mutex_);
  return mode_ == Mode::OneWire ? passthroughEsc_ : 0;
}

void EmulatedFlightController::SetArmed(bool armed) {
  std::lock_guard lock(mutex_);
  armed_ = armed;
}

void EmulatedFlightController::SetMotor(int motor, int value) {
  std::lock_guard lock(mutex_);
  // Motors are numbered from 1; a number outside the configured range is ignored.
  if (motor >= 1 && motor <= config_.escs) motors_[static_cast<std::size_t>(motor - 1)] = value;
}

EmulatedFlightController::MotorValues EmulatedFlightController::Motors() {
  std::lock_guard lock(mutex_);
  return motors_;
}

QList<EmulatedFlightController::MotorCommand> EmulatedFlightController::MotorCommands() {
  std::lock_guard lock(mutex_);
  return motorCommands_;
}

QList<int> EmulatedFlightController::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void EmulatedFlightController::InjectFaults(const FlightControllerFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  passedThrough_ = 0;
  // Request-based fault counts are made relative to now: with 5 requests seen, "corrupt:2" hits
  // the 7th request overall.
  const int n = static_cast<int>(requests_.size());
  for (int* count : {&faults_.silentAfter, &faults_.corruptReply, &faults_.longReply, &faults_.errorReply})
    if (*count > 0) *count += n;
  // Only a set startInCli changes the mode here; the mode is otherwise left as it is.
  if (faults.startInCli) mode_ = Mode::Cli;
}

qint64 EmulatedFlightController::LineBytes() {
  std::lock_guard lock(mutex_);
  return lineBytes_;
}

QByteArray EmulatedFlightController::Flash(int n) {
  // Reads from the one-wire ESCs unless the controller offers only 4-way, when the board's ESCs
  // hold the memory.
  return OffersOneWire() || !OffersFourWay() ? OneWireEsc(n).Flash() : fourWay_->Flash(n);
}

QByteArray EmulatedFlightController::Eeprom(int n) {
  return OffersOneWire() || !OffersFourWay() ? OneWireEsc(n).Eeprom() : fourWay_->Eeprom(n);
}

}  // namespace quorix::sim
