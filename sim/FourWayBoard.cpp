/*
 * Emulates a 4-way interface board with a row of ESC channels. Frames arrive either from the
 * pseudo-terminal on the board's own thread (Run) or from an in-process caller (HandleBytes). Both
 * paths go through Receive, which resyncs on the escape byte, cuts whole frames and hands each to
 * HandleFrame. HandleFrame checks the CRC, runs Execute against the selected ESC in the current
 * interface mode and builds the reply. An Output object decides where echo and replies go:
 * PtyOutput paces them onto the line and can hang up, while BufferOutput just collects them. Fault
 * counts are compared with frames_ (valid frames) and writes_ (successful erases and writes), and
 * mutex_ guards this state.
 */
#include "FourWayBoard.h"

#include <QStringList>
#include <chrono>

#include "FaultList.h"
#include "LineClock.h"
#include "comm/fourway/FourWayProtocol.h"

namespace quorix::sim {

namespace {

constexpr std::uint8_t kAckInterfaceInvalidCmd = 2;
constexpr std::uint8_t kAckInterfaceCrc = 3;
constexpr std::uint8_t kAckInvalidChannel = 8;
constexpr std::uint8_t kAckInvalidParam = 9;

}  // namespace

std::optional<FourWayFaults> FourWayFaults::Parse(const QString& text, QString* error) {
  using F = FourWayFaults;
  // Each name sets one count; for example "drop:3,power:2" sets dropReply to 3 and
  // powerLostAfterWrite to 2.
  static const FaultKind<F> kinds[] = {{"corrupt", &F::corruptReply},
                                       {"drop", &F::dropReply},
                                       {"esc-lost", &F::escLostAfter},
                                       {"gone", &F::boardGoneAfter},
                                       {"power", &F::powerLostAfterWrite},
                                       {"echo", &F::corruptEcho},
                                       {"flip", &F::flipData}};
  return ParseFaultList(text, kinds, error);
}

// An 'm' in the first or second position is removed and marks a multi-ESC board; the first
// remaining character picks the mode. For example "mD..." gives imSilQXB with multiEsc true, and
// an unknown first character returns -1.
int FourWayBoard::FixedModeOfName(const QString& name, bool* multiEsc) {
  QString n = name.trimmed();
  bool multi = false;
  for (int i : {0, 1}) {
    if (n.size() > i && n[i] == QLatin1Char('m')) {
      n.remove(i, 1);
      multi = true;
      break;
    }
  }
  if (multiEsc) *multiEsc = multi;
  const QChar first = n.isEmpty() ? QChar() : n[0];
  if (first == QLatin1Char('B')) return imC2;
  if (first == QLatin1Char('D')) return imSilQXB;
  if (first == QLatin1Char('2')) return imAtmQXB;
  if (first == QLatin1Char('3')) return imSK;
  return -1;
}

// Answers into the pseudo-terminal from the board's thread, pacing the bytes when asked to.
class FourWayBoard::PtyOutput : public FourWayBoard::Output {
 public:
  explicit PtyOutput(FourWayBoard& board) : board_(board) {}
  // The echo is written unpaced, while replies go through Send at the pacing baud.
  void Echo(const QByteArray& bytes) override { board_.pty_->Write(bytes); }
  void Reply(const QByteArray& bytes) override { board_.Send(bytes); }
  void AwaitFrame(int bytes) override {
    // Sleeps until the frame would have finished arriving, counted from its first byte; a 10-byte
    // frame at 38400 baud ends about 2.6 ms after it began.
    if (const int baud = board_.PaceBaud(); baud > 0)
      SleepUntilNs(board_.frameStartNs_ + qint64(bytes) * 10'000'000'000LL / baud);
  }
  void HangUp() override {
    // Let the last reply be read before the line goes dead (a hang-up discards what is still queued).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    board_.pty_->CloseMaster();
    // Setting stop_ ends Run's loop, and with it the parsing loop in Receive.
    board_.stop_ = true;
  }

 private:
  FourWayBoard& board_;
};

// Collects the answers for an in-process caller; nothing waits.
class FourWayBoard::BufferOutput : public FourWayBoard::Output {
 public:
  void Echo(const QByteArray& bytes) override { bytes_ += bytes; }
  void Reply(const QByteArray& bytes) override { bytes_ += bytes; }
  void AwaitFrame(int) override {}
  void HangUp() override {}
  const QByteArray& Bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

// Each configured ESC type becomes one channel; a name that fixes no mode leaves the board in
// imSilQXB.
FourWayBoard::FourWayBoard(FourWayBoardConfig config) : config_(std::move(config)) {
  for (const EscType& type : config_.escs) escs_.emplace_back(type);
  const int fixed = FixedModeOfName(config_.name, &multiEsc_);
  mode_ = fixed >= 0 ? fixed : imSilQXB;
  faults_ = config_.faults;
}

FourWayBoard::~FourWayBoard() {
  // The thread is joined before any member it uses is destroyed.
  Stop();
}

void FourWayBoard::Start() {
  if (thread_.joinable()) return;
  if (!pty_) pty_ = std::make_unique<PtyPair>();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void FourWayBoard::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FourWayBoard::WithEsc(int channel, const std::function<void(EmulatedEsc&)>& work) {
  std::lock_guard lock(mutex_);
  // Channels are 1-based here; at() throws std::out_of_range for a channel the board lacks.
  work(escs_.at(channel - 1));
}

QByteArray FourWayBoard::Flash(int channel) {
  std::lock_guard lock(mutex_);
  return escs_.at(channel - 1).Flash();
}

QByteArray FourWayBoard::Eeprom(int channel) {
  std::lock_guard lock(mutex_);
  return escs_.at(channel - 1).Eeprom();
}

void FourWayBoard::InjectFaults(const FourWayFaults& faults) {
  std::lock_guard lock(mutex_);
  // Counts are made relative to now: after 12 frames, dropReply 3 becomes 15, while 0 stays 0
  // (never); the power count is rebased on writes_ instead.
  const auto from = [](int base, int n) { return n > 0 ? base + n : 0; };
  faults_.corruptReply = from(frames_, faults.corruptReply);
  faults_.dropReply = from(frames_, faults.dropReply);
  faults_.escLostAfter = from(frames_, faults.escLostAfter);
  faults_.boardGoneAfter = from(frames_, faults.boardGoneAfter);
  faults_.powerLostAfterWrite = from(writes_, faults.powerLostAfterWrite);
  faults_.corruptEcho = from(frames_, faults.corruptEcho);
  faults_.flipData = from(frames_, faults.flipData);
  // Clearing this lets a new corruptEcho fault fire even if an earlier one already has.
  echoCorrupted_ = false;
}

int FourWayBoard::CurrentMode() {
  std::lock_guard lock(mutex_);
  return mode_;
}

QList<QByteArray> FourWayBoard::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FourWayBoard::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

qint64 FourWayBoard::LineBytes() {
  std::lock_guard lock(mutex_);
  return lineBytes_;
}

int FourWayBoard::Writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FourWayBoard::Run() {
  PtyOutput out(*this);
  qint64 lastByteNs = 0;
  while (!stop_) {
    QByteArray chunk;
    // A failed read means the pseudo-terminal is gone, which ends the thread.
    if (!pty_->Read(chunk, 20)) break;
    const qint64 now = NowNs();
    std::lock_guard lock(mutex_);
    if (chunk.isEmpty()) {
      // A frame that stays incomplete is noise: start over.
      if (!input_.isEmpty() && now - lastByteNs > 500'000'000) input_.clear();
      continue;
    }
    lastByteNs = now;
    Receive(chunk, out);
  }
}

QByteArray FourWayBoard::HandleBytes(const QByteArray& in) {
  std::lock_guard lock(mutex_);
  // Once the board has hung up, in-process callers get no answer at all.
  if (hungUp_) return {};
  BufferOutput out;
  Receive(in, out);
  return out.Bytes();
}

void FourWayBoard::Receive(QByteArray chunk, Output& out) {
  // On a one-wire line every chunk is echoed back before it is parsed, just as the wire reflects
  // it.
  if (config_.oneWire) {
    // The bytes read now belong to the frame after the last one handled.
    QByteArray echo = chunk;
    // frames_ + 1 is the number this frame will get if valid; the low bit of its first echoed byte
    // is flipped once, and the flag keeps later chunks of the same frame from being corrupted
    // again.
    if (faults_.corruptEcho > 0 && frames_ + 1 == faults_.corruptEcho && !echoCorrupted_) {
      echo[0] = static_cast<char>(echo[0] ^ 0x01);
      echoCorrupted_ = true;
    }
    out.Echo(echo);
  }
  // The start time is taken when a new frame begins, so AwaitFrame paces from its first byte.
  if (input_.isEmpty()) frameStartNs_ = NowNs();
  input_ += chunk;
  while (!input_.isEmpty() && !stop_ && !hungUp_) {
    // Bytes before the escape byte are discarded; a buffer with no escape byte at all is thrown
    // away.
    const qsizetype start = input_.indexOf(static_cast<char>(kLocalEscape));
    if (start < 0) {
      input_.clear();
      return;
    }
    input_.remove(0, start);
    if (input_.size() < 5) return;
    // A length byte of 0 means 256 parameter bytes; with the 5-byte header and 2-byte CRC, length
    // 16 makes a 23-byte frame.
    const int length = static_cast<std::uint8_t>(input_[4]) == 0 ? 256 : static_cast<std::uint8_t>(input_[4]);
    const int total = 5 + length + 2;
    if (input_.size() < total) return;
    const QByteArray frame = input_.left(total);
    input_.remove(0, total);
    HandleFrame(frame, out);
    // Restarts timing for the next frame that may already sit in the buffer.
    frameStartNs_ = NowNs();
  }
}

void FourWayBoard::HandleFrame(const QByteArray& frame, Output& out) {
  const int total = int(frame.size());
  out.AwaitFrame(total);
  lineBytes_ += total;

  const std::uint8_t cmd = static_cast<std::uint8_t>(frame[1]);
  const int address = static_cast<std::uint8_t>(frame[2]) << 8 | static_cast<std::uint8_t>(frame[3]);
  const QByteArray params = frame.mid(5, total - 7);
  const std::uint16_t crc = static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame[total - 2]) << 8 |
                                                       static_cast<std::uint8_t>(frame[total - 1]));
  std::uint8_t ack = SimAck::OK;
  QByteArray reply;
  bool counted = false;
  // A bad CRC is answered with a CRC ack and no data, but the frame is neither counted nor
  // recorded, so fault counts skip it.
  if (FourWayCrc(frame.left(total - 2)) != crc) {
    ack = kAckInterfaceCrc;
  } else {
    counted = true;
    ++frames_;
    requests_.append(frame);
    reply = Execute(cmd, address, params, ack);
  }

  if (!(counted && frames_ == faults_.dropReply)) {
    QByteArray answer;
    answer.append(static_cast<char>(kRemoteEscape));
    answer.append(static_cast<char>(cmd));
    answer.append(static_cast<char>(address >> 8));
    answer.append(static_cast<char>(address & 0xFF));
    // Only the low 8 bits are sent, so a 256-byte read reply carries 0, the same convention as
    // requests.
    answer.append(static_cast<char>(reply.size() & 0xFF));
    answer.append(reply);
    answer.append(static_cast<char>(ack));
    const std::uint16_t replyCrc = FourWayCrc(answer);
    answer.append(static_cast<char>(replyCrc >> 8));
    answer.append(static_cast<char>(replyCrc & 0xFF));
    // Flipping the ack bit after the CRC was computed makes the reply's checksum fail.
    if (counted && frames_ == faults_.corruptReply)
      answer[answer.size() - 3] = static_cast<char>(answer[answer.size() - 3] ^ 0x01);
    // The first data byte after the header (escape, command, address, length).
    if (counted && frames_ == faults_.flipData && !reply.isEmpty())
      answer[5] = static_cast<char>(answer[5] ^ 0x10);
    // Request frames, including bad ones, and replies actually sent are both counted; a dropped
    // reply adds nothing.
    lineBytes_ += answer.size();
    out.Reply(answer);
  }

  if (!counted) return;
  // The selected ESC loses power after this reply went out, so its next command finds no ESC and
  // fails with GeneralError.
  if (frames_ == faults_.escLostAfter && selected_ >= 0) escs_[selected_].PowerOff();
  if (frames_ == faults_.boardGoneAfter) {
    hungUp_ = true;
    // HangUp on the pseudo-terminal closes it, and hungUp_ stops further frames in this buffer and
    // in later HandleBytes calls.
    out.HangUp();
  }
}

// No ESC is usable when none is selected, it is unpowered, or it is out of its bootloader outside
// imC2 mode.
EmulatedEsc* FourWayBoard::Selected() {
  if (selected_ < 0) return nullptr;
  EmulatedEsc& esc = escs_[selected_];
  if (!esc.Powered()) return nullptr;
  if (mode_ != imC2 && !esc.InBootloader()) return nullptr;
  return &esc;
}

// Only successful erases and writes count, so the power fault fires on the Nth one that succeeded.
bool FourWayBoard::CountWrite(std::uint8_t ack) {
  if (ack != SimAck::OK) return false;
  ++writes_;
  if (writes_ == faults_.powerLostAfterWrite && selected_ >= 0) escs_[selected_].PowerOff();
  return true;
}

QByteArray FourWayBoard::DeviceInfo(const EmulatedEsc& esc) const {
  // deviceInfoProtocol overrides the protocol version when positive. Up to 3 the reply is one
  // byte; above it is three bytes, and from 106 on a fourth mode byte follows.
  const int protocol = config_.deviceInfoProtocol > 0 ? config_.deviceInfoProtocol : config_.protocolVersion;
  if (protocol <= 3)
    return QByteArray(1, static_cast<char>(mode_ == imC2 ? esc.DeviceId() : esc.ShortId() & 0xFF));
  QByteArray info;
  if (mode_ == imC2) {
    info.append(static_cast<char>(esc.DeviceId()));
    info.append(static_cast<char>(esc.DerivativeId()));
    info.append(static_cast<char>(0x03));  // C2CK and C2D high
  } else {
    info.append(static_cast<char>(esc.ShortId() & 0xFF));
    info.append(static_cast<char>(esc.ShortId() >> 8));
    info.append('c');  // bootloader message: this bootloader reads flash
  }
  if (protocol >= 106) info.append(static_cast<char>(mode_));
  return info;
}

QByteArray FourWayBoard::Execute(std::uint8_t cmd, int address, const QByteArray& params, std::uint8_t& ack) {
  const int index = CommandIndex(cmd);
  const std::uint8_t p0 = params.isEmpty() ? 0 : static_cast<std::uint8_t>(params[0]);
  // A first parameter of 0 means 256, as for the frame length.
  const int count = p0 == 0 ? 256 : p0;
  ack = SimAck::OK;
  const bool newProtocol = config_.protocolVersion >= kProtocolEepromAndModes;
  switch (index) {
    case cmd_InterfaceTestAlive:
      // With no ESC selected the test succeeds; it fails only when a selected ESC has lost power
      // or left its bootloader.
      if (selected_ >= 0 && !Selected()) ack = SimAck::GeneralError;
      return {};
    case cmd_ProtocolGetVersion:
      return QByteArray(1, static_cast<char>(config_.protocolVersion));
    case cmd_InterfaceGetName:
      if (config_.markEmulated && !IsEmulatedBoardName(config_.name))
        return (config_.name + QLatin1Char(' ') + QLatin1String(kEmulatedBoardMark)).toLatin1();
      return config_.name.toLatin1();
    case cmd_InterfaceGetVersion:
      return QByteArray(1, static_cast<char>(config_.versionMain)) + static_cast<char>(config_.versionSub);
    case cmd_InterfaceExit:
      selected_ = -1;
      return {};
    case cmd_DeviceC2CK_LOW:
    case cmd_DeviceReset:
      // p0 is a 0-based channel; resetting the selected channel deselects it, while C2CK_LOW only
      // checks the channel.
      if (p0 >= escs_.size())
        ack = kAckInvalidChannel;
      else if (selected_ == p0 && index == cmd_DeviceReset)
        selected_ = -1;
      return {};
    case cmd_DeviceGetID: {
      // With none selected the ID comes from channel 0, so the board needs at least one channel.
      const EmulatedEsc& esc = escs_[selected_ >= 0 ? selected_ : 0];
      const std::uint16_t id = mode_ == imC2 || mode_ == imSilQXB ? esc.DeviceId() : esc.ShortId();
      // From the EEPROM-and-modes protocol on the ID is two bytes, high first; older protocols get
      // its low byte only.
      if (newProtocol) return QByteArray(1, static_cast<char>(id >> 8)) + static_cast<char>(id & 0xFF);
      return QByteArray(1, static_cast<char>(id & 0xFF));
    }
    case cmd_DeviceInitFlash: {
      if (p0 >= escs_.size()) {
        ack = kAckInvalidChannel;
        return {};
      }
      EmulatedEsc& esc = escs_[p0];
      // Init powers the ESC on if needed. It then fits only if it is not Atmel in imC2 mode, or,
      // in other modes, sits in its bootloader with a bootloader mode equal to the board's.
      if (!esc.Powered()) esc.PowerOn();
      const bool fits = mode_ == imC2 ? !esc.IsAtmel() : esc.BootloaderMode() == mode_ && esc.InBootloader();
      if (!fits) {
        selected_ = -1;
        ack = SimAck::GeneralError;
        return {};
      }
      selected_ = p0;
      return DeviceInfo(esc);
    }
    case cmd_InterfaceSetMode:
      // Setting the mode needs a protocol strictly above kProtocolEepromAndModes; any change of
      // mode deselects the ESC.
      if (config_.protocolVersion <= kProtocolEepromAndModes)
        ack = kAckInterfaceInvalidCmd;
      else if (p0 >= kInterfaceModeCount)
        ack = kAckInvalidParam;
      else {
        mode_ = p0;
        selected_ = -1;
      }
      return {};
    default:
      break;
  }

  const bool eepromCmd = index == cmd_DeviceReadEEprom || index == cmd_DeviceWriteEEprom;
  // Commands below EraseAll were all handled above, so anything else outside the device command
  // range is invalid. EEPROM commands also need the newer protocol.
  if (index < cmd_DeviceEraseAll || index >= kCmdCount || (eepromCmd && !newProtocol)) {
    ack = kAckInterfaceInvalidCmd;
    return {};
  }
  EmulatedEsc* esc = Selected();
  if (!esc) {
    ack = SimAck::GeneralError;
    return {};
  }
  // In imSK mode the ESC resolves the address itself, and successful reads and writes advance it
  // so consecutive transfers continue where the last one ended.
  const auto at = [&](bool flash) { return mode_ == imSK ? esc->ResolveSkAddress(address, flash) : address; };
  QByteArray out;
  switch (index) {
    case cmd_DeviceEraseAll:
      // Erases count as writes too, so a power fault can fire on one.
      CountWrite(ack = esc->EraseAll(mode_));
      return {};
    case cmd_DevicePageErase:
      CountWrite(ack = esc->ErasePage(mode_, p0));
      return {};
    case cmd_DeviceRead:
      ack = esc->ReadFlash(mode_, at(true), count, out);
      if (ack == SimAck::OK && mode_ == imSK) esc->AdvanceSkAddress(count);
      return out;
    case cmd_DeviceWrite:
      ack = esc->WriteFlash(mode_, at(true), params);
      if (CountWrite(ack) && mode_ == imSK) esc->AdvanceSkAddress(params.size());
      return {};
    case cmd_DeviceReadEEprom:
      ack = esc->ReadEeprom(mode_, at(false), count, out);
      if (ack == SimAck::OK && mode_ == imSK) esc->AdvanceSkAddress(count);
      return out;
    case cmd_DeviceWriteEEprom:
      ack = esc->WriteEeprom(mode_, at(false), params);
      if (CountWrite(ack) && mode_ == imSK) esc->AdvanceSkAddress(params.size());
      return {};
    default:
      ack = kAckInterfaceInvalidCmd;
      return {};
  }
}

void FourWayBoard::Send(QByteArray data) {
  pty_->WritePaced(data, PaceBaud());
}

int FourWayBoard::PaceBaud() const {
  // A non-negative paceBaud is used as set (0 for no pacing); a negative one follows the line's
  // baud rate, or 38400 when the line reports none.
  if (config_.paceBaud >= 0) return config_.paceBaud;
  const int line = pty_ ? pty_->LineBaud() : 0;
  return line > 0 ? line : 38400;
}

}  // namespace quorix::sim
