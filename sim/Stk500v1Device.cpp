/*
 * Emulates an STK500 version 1 device. Bytes from the pseudo-terminal (Run) or from HandleBytes
 * are appended to input_. Receive cuts whole commands off the front using CommandLength, Answer
 * replies to each and drives chip_, and Receive and CountWrite apply the injected faults. mutex_
 * guards the chip, the input and all counters, because the serving thread and the caller's thread
 * both reach them. Stop joins the thread before it saves the state.
 */
#include "Stk500v1Device.h"

#include <QStringList>
#include <stdexcept>

namespace quorix::sim {

namespace {

// The protocol's bytes (Atmel's application note on the STK500 communication protocol).
constexpr char Resp_STK_OK = 0x10;
constexpr char Resp_STK_UNKNOWN = 0x12;
constexpr char Resp_STK_INSYNC = 0x14;
constexpr char Resp_STK_NOSYNC = 0x15;
constexpr char Sync_CRC_EOP = 0x20;

constexpr std::uint8_t Cmnd_STK_GET_SYNC = 0x30;
constexpr std::uint8_t Cmnd_STK_GET_SIGN_ON = 0x31;
constexpr std::uint8_t Cmnd_STK_SET_PARAMETER = 0x40;
constexpr std::uint8_t Cmnd_STK_GET_PARAMETER = 0x41;
constexpr std::uint8_t Cmnd_STK_SET_DEVICE = 0x42;
constexpr std::uint8_t Cmnd_STK_SET_DEVICE_EXT = 0x45;
constexpr std::uint8_t Cmnd_STK_ENTER_PROGMODE = 0x50;
constexpr std::uint8_t Cmnd_STK_LEAVE_PROGMODE = 0x51;
constexpr std::uint8_t Cmnd_STK_CHIP_ERASE = 0x52;
constexpr std::uint8_t Cmnd_STK_CHECK_AUTOINC = 0x53;
constexpr std::uint8_t Cmnd_STK_LOAD_ADDRESS = 0x55;
constexpr std::uint8_t Cmnd_STK_UNIVERSAL = 0x56;
constexpr std::uint8_t Cmnd_STK_UNIVERSAL_MULTI = 0x57;
constexpr std::uint8_t Cmnd_STK_PROG_FLASH = 0x60;
constexpr std::uint8_t Cmnd_STK_PROG_DATA = 0x61;
constexpr std::uint8_t Cmnd_STK_PROG_FUSE = 0x62;
constexpr std::uint8_t Cmnd_STK_PROG_LOCK = 0x63;
constexpr std::uint8_t Cmnd_STK_PROG_PAGE = 0x64;
constexpr std::uint8_t Cmnd_STK_PROG_FUSE_EXT = 0x65;
constexpr std::uint8_t Cmnd_STK_READ_FLASH = 0x70;
constexpr std::uint8_t Cmnd_STK_READ_DATA = 0x71;
constexpr std::uint8_t Cmnd_STK_READ_FUSE = 0x72;
constexpr std::uint8_t Cmnd_STK_READ_LOCK = 0x73;
constexpr std::uint8_t Cmnd_STK_READ_PAGE = 0x74;
constexpr std::uint8_t Cmnd_STK_READ_SIGN = 0x75;
constexpr std::uint8_t Cmnd_STK_READ_OSCCAL = 0x76;
constexpr std::uint8_t Cmnd_STK_READ_FUSE_EXT = 0x77;
constexpr std::uint8_t Cmnd_STK_READ_OSCCAL_EXT = 0x78;

constexpr std::uint8_t Parm_STK_HW_VER = 0x80;
constexpr std::uint8_t Parm_STK_SW_MAJOR = 0x81;
constexpr std::uint8_t Parm_STK_SW_MINOR = 0x82;
constexpr std::uint8_t Parm_STK_VTARGET = 0x84;

// Read as unsigned, so shifts and comparisons see 0..255 and never a negative char.
std::uint8_t Byte(const QByteArray& data, int i) {
  return std::uint8_t(data.at(i));
}

}  // namespace

// Items are comma separated, trimmed and lowercased, and empty items are skipped, so empty text
// gives the all-zero faults. A repeated name keeps its last value. The first item that is not
// recognised returns nullopt, with its text in `error`. Example: "Flip:3, drop:5" sets flipData 3
// and dropReply 5.
std::optional<Stk500v1Faults> Stk500v1Faults::Parse(const QString& text, QString* error) {
  Stk500v1Faults faults;
  struct Kind {
    const char* name;
    // A pointer to member, so one loop can set whichever counter the name selects.
    int Stk500v1Faults::*field;
  };
  static const Kind kinds[] = {{"flip", &Stk500v1Faults::flipData},
                               {"drop", &Stk500v1Faults::dropReply},
                               {"silent", &Stk500v1Faults::silentAfter},
                               {"power", &Stk500v1Faults::powerLostAfterWrite},
                               {"power-session", &Stk500v1Faults::powerLostInSession}};
  for (const QString& raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString item = raw.trimmed().toLower();
    const QStringList parts = item.split(QLatin1Char(':'));
    bool known = false;
    if (item == QLatin1String("no-target")) {
      faults.targetSilent = true;
      known = true;
    } else if (parts.size() == 2 && parts[0] == QLatin1String("signature")) {
      bool ok = false;
      faults.signature = parts[1].toUInt(&ok, 16);
      // The signature must parse as hexadecimal, be non-zero and fit in 24 bits. Anything else
      // makes the item unknown.
      known = ok && faults.signature != 0 && faults.signature <= 0xFFFFFF;
    } else if (parts.size() == 2) {
      bool ok = false;
      const int n = parts[1].toInt(&ok);
      for (const Kind& kind : kinds) {
        // Names are compared whole, so "power" and "power-session" never match each other. N must
        // be a positive integer, so "flip:0" or "flip:x" is rejected.
        if (ok && n > 0 && parts[0] == QLatin1String(kind.name)) {
          faults.*kind.field = n;
          known = true;
        }
      }
    }
    if (!known) {
      if (error)
        *error = QStringLiteral(
                     "unknown fault \"%1\" (expected flip:N, drop:N, silent:N, power:N, power-session:N with "
                     "N from 1, "
                     "no-target or signature:HEX)")
                     .arg(raw.trimmed());
      return std::nullopt;
    }
  }
  return faults;
}

Stk500v1Device::Stk500v1Device(Stk500v1Config config)
    : config_(std::move(config)), chip_(config_.chip), faults_(config_.faults) {
  // The reported signature is overridden before the stored memories are loaded.
  if (faults_.signature != 0) chip_.SetReportedSignature(faults_.signature);
  LoadState();
}

void Stk500v1Device::LoadState() {
  if (!config_.stateFolder.isEmpty()) chip_.Load(config_.stateFolder);
}

void Stk500v1Device::SaveState() {
  if (config_.stateFolder.isEmpty()) return;
  // Taken even after the thread has been joined, because WithChip, Flash and the other accessors
  // may run on other threads.
  std::lock_guard lock(mutex_);
  chip_.Save(config_.stateFolder);
}

Stk500v1Device::~Stk500v1Device() {
  Stop();
}

void Stk500v1Device::Start() {
  // A second Start while the thread runs does nothing. The pseudo-terminal is made once and reused
  // on a restart, so PortPath stays the same.
  if (thread_.joinable()) return;
  if (!pty_) pty_ = std::make_unique<PtyPair>();
  // Cleared so that a thread started again after Stop does not exit at once.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Stk500v1Device::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Saves on every call, including the one the destructor makes.
  SaveState();
}

void Stk500v1Device::Run() {
  pty_->ServeRequests(stop_, config_.paceBaud, [this](const QByteArray& in) { return HandleBytes(in); });
}

QByteArray Stk500v1Device::HandleBytes(const QByteArray& in) {
  // Bytes accumulate in input_, so a command split across reads is answered once its last byte
  // arrives. Both directions count toward lineBytes_.
  std::lock_guard lock(mutex_);
  input_ += in;
  QByteArray out;
  Receive(out);
  lineBytes_ += in.size() + out.size();
  return out;
}

void Stk500v1Device::InjectFaults(const Stk500v1Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  // Fault numbers count from this call on, because the frame, write and session counters restart
  // at 0.
  faultFrames_ = 0;
  faultWrites_ = 0;
  writingSessions_ = 0;
  // With no signature in the new faults, the chip's own signature from the config is reported
  // again.
  chip_.SetReportedSignature(faults.signature != 0 ? faults.signature : config_.chip.signature);
}

void Stk500v1Device::PowerCycle() {
  std::lock_guard lock(mutex_);
  chip_.SetPowered(true);
  silent_ = false;
  input_.clear();
  faults_.powerLostAfterWrite = 0;
  faults_.powerLostInSession = 0;
  // The power and silence faults are cleared so they do not fire again. silentAfter must go
  // because Receive tests it with >= and would silence the device again at the next command.
  // flipData and dropReply use == on a counter that has already passed them.
  faults_.silentAfter = 0;
}

void Stk500v1Device::PowerOff() {
  std::lock_guard lock(mutex_);
  chip_.SetPowered(false);
  // Only a bootloader goes silent. An ISP programmer keeps answering, but ChipAnswers turns false,
  // so the chip's data reads as zeros.
  if (config_.bootloader) silent_ = true;
}

void Stk500v1Device::WithChip(const std::function<void(EmulatedAvr&)>& work) {
  std::lock_guard lock(mutex_);
  work(chip_);
}

qint64 Stk500v1Device::LineBytes() {
  std::lock_guard lock(mutex_);
  return lineBytes_;
}

QByteArray Stk500v1Device::Flash() {
  std::lock_guard lock(mutex_);
  return chip_.Flash();
}

QByteArray Stk500v1Device::Eeprom() {
  std::lock_guard lock(mutex_);
  return chip_.Eeprom();
}

int Stk500v1Device::Frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

// Lengths include the command byte and Sync_CRC_EOP. Example: PROG_PAGE with count bytes 0x00 0x80
// needs 5 + 128 = 133 bytes (command, two count bytes, memory type, 128 data bytes, EOP). Any
// other command byte, unknown ones too, is taken as a two-byte frame.
int Stk500v1Device::CommandLength() const {
  if (input_.isEmpty()) return 0;
  const auto need = [&](int n) { return input_.size() >= n ? n : 0; };
  switch (Byte(input_, 0)) {
    case Cmnd_STK_SET_PARAMETER:
    case Cmnd_STK_LOAD_ADDRESS:
    case Cmnd_STK_PROG_FLASH:
    case Cmnd_STK_PROG_FUSE:
      return need(4);
    case Cmnd_STK_GET_PARAMETER:
    case Cmnd_STK_PROG_DATA:
    case Cmnd_STK_PROG_LOCK:
    case Cmnd_STK_READ_OSCCAL_EXT:
      return need(3);
    case Cmnd_STK_SET_DEVICE:
      return need(22);
    case Cmnd_STK_SET_DEVICE_EXT:
      // The first parameter counts itself and those after it.
      return input_.size() >= 2 ? need(2 + Byte(input_, 1)) : 0;
    case Cmnd_STK_UNIVERSAL:
      return need(6);
    case Cmnd_STK_UNIVERSAL_MULTI:
      return input_.size() >= 2 ? need(4 + Byte(input_, 1)) : 0;
    case Cmnd_STK_PROG_PAGE:
      return input_.size() >= 3 ? need(5 + (Byte(input_, 1) << 8 | Byte(input_, 2))) : 0;
    case Cmnd_STK_PROG_FUSE_EXT:
    case Cmnd_STK_READ_PAGE:
      return need(5);
    default:
      return need(2);
  }
}

bool Stk500v1Device::ChipAnswers() const {
  // targetSilent only hides a chip behind an ISP programmer. In bootloader mode the chip itself
  // speaks, so only its power counts.
  return chip_.Powered() && !(faults_.targetSilent && !config_.bootloader);
}

void Stk500v1Device::CountWrite(int writesBefore) {
  // Writes are detected by the growth of the chip's write counter across one command, so a command
  // that writes several times counts each of those writes.
  const int taken = chip_.Writes() - writesBefore;
  if (taken <= 0) return;
  faultWrites_ += taken;
  // The first write after ENTER_PROGMODE marks that session as a writing one. Example: with
  // powerLostInSession 2, the second session that writes loses power after its first write
  // command.
  if (!sessionWrote_) {
    sessionWrote_ = true;
    ++writingSessions_;
  }
  const bool cut = (faults_.powerLostAfterWrite > 0 && faultWrites_ >= faults_.powerLostAfterWrite) ||
                   (faults_.powerLostInSession > 0 && writingSessions_ >= faults_.powerLostInSession);
  if (cut) {
    // Both power faults are cleared, so a cut happens once per injection.
    faults_.powerLostAfterWrite = 0;
    faults_.powerLostInSession = 0;
    chip_.SetPowered(false);
    if (config_.bootloader) silent_ = true;
  }
}

void Stk500v1Device::Receive(QByteArray& out) {
  // Repeats while a whole command sits at the front of input_. Any incomplete tail waits for more
  // bytes.
  for (int length = CommandLength(); length > 0; length = CommandLength()) {
    const QByteArray command = input_.left(length);
    input_.remove(0, length);
    ++frames_;
    // Counted even while silent, so the fault numbers keep advancing with each command taken in.
    ++faultFrames_;
    if (silent_) continue;
    QByteArray answer;
    if (command.back() != Sync_CRC_EOP) {
      // Out of step: what came is dropped until a command ends where it should.
      answer = QByteArray(1, Resp_STK_NOSYNC);
      // Bytes already queued behind the bad frame are discarded, so the host must resend from a
      // clean start.
      input_.clear();
    } else {
      const int writesBefore = chip_.Writes();
      answer = Answer(command);
      CountWrite(writesBefore);
    }
    // Bit 2 of the first data byte is flipped, once. Answers of size 2 or less are bare INSYNC/OK
    // or a single NOSYNC or UNKNOWN byte, which carry no data to flip.
    if (faults_.flipData > 0 && faultFrames_ == faults_.flipData && answer.size() > 2)
      answer[1] = char(answer[1] ^ 0x04);
    // Set after this answer is built, so the command numbered silentAfter is still answered,
    // unless it is also dropped.
    if (faults_.silentAfter > 0 && faultFrames_ >= faults_.silentAfter) silent_ = true;
    // The command has already taken effect, whether a page write or a power cut; only its reply is
    // withheld.
    if (faults_.dropReply > 0 && faultFrames_ == faults_.dropReply) continue;
    out += answer;
  }
}

QByteArray Stk500v1Device::Answer(const QByteArray& command) {
  // Every known command is answered as INSYNC, its data, then OK. An unknown command gets UNKNOWN
  // alone.
  const auto reply = [](const QByteArray& data = {}) {
    return QByteArray(1, Resp_STK_INSYNC) + data + QByteArray(1, Resp_STK_OK);
  };
  const std::uint8_t cmd = Byte(command, 0);
  const bool answers = ChipAnswers();
  switch (cmd) {
    case Cmnd_STK_ENTER_PROGMODE:
      // Starts a new session for CountWrite's per-session count.
      sessionWrote_ = false;
      return reply();
    case Cmnd_STK_GET_SYNC:
    case Cmnd_STK_SET_PARAMETER:
    case Cmnd_STK_SET_DEVICE:
    case Cmnd_STK_SET_DEVICE_EXT:
    case Cmnd_STK_LEAVE_PROGMODE:
    case Cmnd_STK_CHECK_AUTOINC:
      return reply();
    case Cmnd_STK_GET_SIGN_ON:
      return reply(QByteArrayLiteral("AVR STK"));
    case Cmnd_STK_GET_PARAMETER: {
      const std::uint8_t parameter = Byte(command, 1);
      // An unrecognised parameter reads as 0.
      char value = 0;
      if (parameter == Parm_STK_HW_VER) value = 2;
      if (parameter == Parm_STK_SW_MAJOR) value = 1;
      if (parameter == Parm_STK_SW_MINOR) value = 18;
      if (parameter == Parm_STK_VTARGET) value = 50;
      return reply(QByteArray(1, value));
    }
    case Cmnd_STK_CHIP_ERASE:
      // A bootloader erases each page as it writes it.
      if (!config_.bootloader) chip_.ChipErase();
      return reply();
    case Cmnd_STK_LOAD_ADDRESS:
      // The address arrives low byte first. Example: bytes 0x40 0x00 give 0x40.
      address_ = Byte(command, 1) | Byte(command, 2) << 8;
      return reply();
    case Cmnd_STK_UNIVERSAL: {
      // A serial bootloader cannot reach its own fuses: it answers 0.
      if (config_.bootloader) return reply(QByteArray(1, '\0'));
      const std::uint8_t byte =
          chip_.Instruction(Byte(command, 1), Byte(command, 2), Byte(command, 3), Byte(command, 4));
      return reply(QByteArray(1, answers ? char(byte) : '\0'));
    }
    case Cmnd_STK_PROG_PAGE: {
      const int count = Byte(command, 1) << 8 | Byte(command, 2);
      // Memory type 'E' selects EEPROM; any other type byte selects flash.
      const bool eeprom = command.at(3) == 'E';
      if (answers)
        chip_.Write(eeprom, eeprom ? address_ : 2 * address_, command.mid(4, count), config_.bootloader);
      return reply();
    }
    case Cmnd_STK_READ_PAGE: {
      const int count = Byte(command, 1) << 8 | Byte(command, 2);
      const bool eeprom = command.at(3) == 'E';
      // count zeros keep the reply the length the host asked for.
      if (!answers) return reply(QByteArray(count, '\0'));
      return reply(chip_.Read(eeprom, eeprom ? address_ : 2 * address_, count));
    }
    case Cmnd_STK_READ_SIGN: {
      QByteArray signature(3, '\0');
      if (answers)
        for (int i = 0; i < 3; ++i) signature[i] = char(chip_.Signature() >> (8 * (2 - i)));
      return reply(signature);
    }
    case Cmnd_STK_READ_FUSE:
      // Fuse, lock, oscillator and single-location reads answer zeros of their fixed lengths. The
      // matching program commands are acknowledged without effect.
      return reply(QByteArray(2, '\0'));
    case Cmnd_STK_READ_LOCK:
    case Cmnd_STK_READ_OSCCAL:
    case Cmnd_STK_READ_OSCCAL_EXT:
      return reply(QByteArray(1, '\0'));
    case Cmnd_STK_READ_FUSE_EXT:
      return reply(QByteArray(3, '\0'));
    case Cmnd_STK_UNIVERSAL_MULTI:
    case Cmnd_STK_PROG_FLASH:
    case Cmnd_STK_PROG_DATA:
    case Cmnd_STK_PROG_FUSE:
    case Cmnd_STK_PROG_LOCK:
    case Cmnd_STK_PROG_FUSE_EXT:
      return reply();
    case Cmnd_STK_READ_FLASH:
      return reply(QByteArray(2, '\0'));
    case Cmnd_STK_READ_DATA:
      return reply(QByteArray(1, '\0'));
    default:
      return QByteArray(1, Resp_STK_UNKNOWN);
  }
}

}  // namespace quorix::sim
