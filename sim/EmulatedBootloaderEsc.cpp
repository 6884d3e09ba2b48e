/*
 * Emulates an ESC's one-wire bootloader: bytes come from the pseudo-terminal thread (Run) or from
 * in-process callers (HandleBytes, ForwardBytes), and all of them meet under mutex_ in Receive.
 * Process cuts the collected input into boot signatures, command frames and buffer data;
 * HandleFrame checks each CRC and either keeps state (address, buffer length, run) or passes the
 * command to Execute, which works on the EmulatedEsc memory. Reply builds each answer and applies
 * the injected faults, which hold absolute frame and write counts. Once the firmware runs, power
 * is lost or the ESC turns silent, nothing answers until PowerCycle.
 */
#include "EmulatedBootloaderEsc.h"

#include <QStringList>
#include <chrono>

#include "FaultList.h"
#include "LineClock.h"
#include "comm/bootloader/BootloaderWireProtocol.h"
#include "comm/fourway/FourWayProtocol.h"

namespace quorix::sim {

namespace {

constexpr std::uint8_t kSuccess = 0x30;
constexpr char kErased = static_cast<char>(0xFF);

// The CRC a frame carries in its last two bytes, low byte first: a frame ending 0x34 0x12 carries
// 0x1234. Every caller passes at least two bytes.
std::uint16_t CrcOfFrame(const QByteArray& frame) {
  const qsizetype n = frame.size();
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame[n - 2]) |
                                    static_cast<std::uint8_t>(frame[n - 1]) << 8);
}

}  // namespace

std::optional<BootloaderFaults> BootloaderFaults::Parse(const QString& text, QString* error) {
  using F = BootloaderFaults;
  // Each name fills one field; the numbers stay absolute counts, as the constructor takes them
  // with frames_ and writes_ at 0.
  static const FaultKind<F> kinds[] = {{"corrupt", &F::corruptReply}, {"drop", &F::dropReply},
                                       {"silent", &F::silentAfter},   {"power", &F::powerLostAfterWrite},
                                       {"echo", &F::corruptEcho},     {"flip", &F::flipData}};
  return ParseFaultList(text, kinds, error);
}

EmulatedBootloaderEsc::EmulatedBootloaderEsc(BootloaderEscConfig config)
    : config_(std::move(config)), esc_(config_.type) {
  if (config_.infoText.isEmpty())
    config_.infoText = esc_.IsAtmel() ? QStringLiteral("938c") : QStringLiteral("471d");
  // The data buffer: Atmel the SRAM (1 KiB on these MCUs) less one page plus 24 bytes; EFM8BB1 256 bytes,
  // the other SiLabs MCUs 512.
  if (esc_.IsAtmel())
    bufferSize_ = esc_.PageSize() * (1024 / esc_.PageSize() - 1) + 24;
  else
    bufferSize_ = config_.type.mcu == Mcu::EFM8BB1 ? 256 : 512;
  faults_ = config_.faults;
  poweredNs_ = NowNs();
  // When the reset vector leads to the firmware, the bootloader counts as never having run.
  appRunning_ = !esc_.InBootloader();
}

EmulatedBootloaderEsc::~EmulatedBootloaderEsc() {
  Stop();
}

void EmulatedBootloaderEsc::Start() {
  // A second Start while running does nothing; the pseudo-terminal is made once and kept across
  // Stop and Start.
  if (thread_.joinable()) return;
  if (!pty_) pty_ = std::make_unique<PtyPair>();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void EmulatedBootloaderEsc::Stop() {
  // Run checks stop_ before each read, so the join returns once the read in progress and its
  // answer are done.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool EmulatedBootloaderEsc::PowerCycle() {
  // Resets what a session holds but not the counters: frames_ and writes_ keep rising, so a
  // silentAfter or power fault already passed cannot fire again. The result tells whether the
  // bootloader runs.
  std::lock_guard lock(mutex_);
  esc_.PowerOff();
  const bool boot = esc_.PowerOn();
  poweredNs_ = NowNs();
  signedIn_ = false;
  appRunning_ = !boot;
  silent_ = false;
  pendingData_ = -1;
  input_.clear();
  return boot;
}

void EmulatedBootloaderEsc::PowerOff() {
  std::lock_guard lock(mutex_);
  esc_.PowerOff();
  signedIn_ = false;
}

bool EmulatedBootloaderEsc::InBootloader() {
  std::lock_guard lock(mutex_);
  return esc_.InBootloader() && !appRunning_;
}

void EmulatedBootloaderEsc::WithEsc(const std::function<void(EmulatedEsc&)>& work) {
  std::lock_guard lock(mutex_);
  work(esc_);
}

QByteArray EmulatedBootloaderEsc::Flash() {
  std::lock_guard lock(mutex_);
  return esc_.Flash();
}

QByteArray EmulatedBootloaderEsc::Eeprom() {
  std::lock_guard lock(mutex_);
  return esc_.Eeprom();
}

void EmulatedBootloaderEsc::InjectFaults(const BootloaderFaults& faults) {
  std::lock_guard lock(mutex_);
  // Counts given relative to now become absolute: with 10 frames taken, corrupt:3 fires on frame
  // 13; 0 stays never.
  const auto from = [](int base, int n) { return n > 0 ? base + n : 0; };
  faults_.corruptReply = from(frames_, faults.corruptReply);
  faults_.dropReply = from(frames_, faults.dropReply);
  faults_.silentAfter = from(frames_, faults.silentAfter);
  faults_.powerLostAfterWrite = from(writes_, faults.powerLostAfterWrite);
  faults_.corruptEcho = from(frames_, faults.corruptEcho);
  faults_.flipData = from(frames_, faults.flipData);
  // Lets the new echo fault fire; each injection alters at most one echo.
  echoCorrupted_ = false;
}

int EmulatedBootloaderEsc::Writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

int EmulatedBootloaderEsc::Frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

qint64 EmulatedBootloaderEsc::LineBytes() {
  std::lock_guard lock(mutex_);
  return lineBytes_;
}

int EmulatedBootloaderEsc::PaceBaud() const {
  // A configured rate, 0 included, is used as it stands; only a negative one follows the rate set
  // on the line.
  if (config_.paceBaud >= 0) return config_.paceBaud;
  const int line = pty_ ? pty_->LineBaud() : 0;
  return line > 0 ? line : 19200;
}

void EmulatedBootloaderEsc::PacedWrite(const QByteArray& data) {
  pty_->WritePaced(data, PaceBaud());
}

void EmulatedBootloaderEsc::Run() {
  qint64 lastByteNs = 0;
  while (!stop_) {
    QByteArray chunk;
    if (!pty_->Read(chunk, 5)) break;
    QByteArray out;
    if (chunk.isEmpty()) {
      std::lock_guard lock(mutex_);
      // Input left after 10 ms of quiet may be a lone run of zeros, which Idle takes as CMD_RUN.
      if (!input_.isEmpty() && NowNs() - lastByteNs > 10'000'000) Idle(out);
    } else {
      lastByteNs = NowNs();
      // The bytes take their time on the wire; on a one-wire line they come back as they go.
      const int baud = PaceBaud();
      if (config_.oneWire) {
        QByteArray echo;
        {
          std::lock_guard lock(mutex_);
          echo = chunk;
          // frames_ + 1 is the frame these bytes belong to; the first byte of this chunk is
          // altered.
          if (faults_.corruptEcho > 0 && frames_ + 1 == faults_.corruptEcho && !echoCorrupted_) {
            echo[0] = static_cast<char>(echo[0] ^ 0x01);
            echoCorrupted_ = true;
          }
        }
        PacedWrite(echo);
      } else if (baud > 0) {
        // Without an echo, the time the bytes took on the wire is waited out at 10 bits a byte: 6
        // bytes at 19200 baud end 3.125 ms after they came.
        SleepUntilNs(lastByteNs + qint64(chunk.size()) * 10'000'000'000LL / baud);
      }
      // This lock ends with the block, so the replies are written without holding it.
      std::lock_guard lock(mutex_);
      Receive(chunk, out);
    }
    if (!out.isEmpty()) PacedWrite(out);
  }
}

QByteArray EmulatedBootloaderEsc::HandleBytes(const QByteArray& in) {
  std::lock_guard lock(mutex_);
  QByteArray out;
  if (config_.oneWire) {
    QByteArray echo = in;
    if (faults_.corruptEcho > 0 && frames_ + 1 == faults_.corruptEcho && !echoCorrupted_) {
      echo[0] = static_cast<char>(echo[0] ^ 0x01);
      echoCorrupted_ = true;
    }
    out += echo;
  }
  Receive(in, out);
  // What the program wrote at once is all there is: the line is quiet now.
  Idle(out);
  return out;
}

QByteArray EmulatedBootloaderEsc::ForwardBytes(const QByteArray& in) {
  // No echo and no quiet-line check here: the caller forwards pieces and calls LineQuiet when the
  // line rests.
  std::lock_guard lock(mutex_);
  QByteArray out;
  Receive(in, out);
  return out;
}

void EmulatedBootloaderEsc::LineQuiet() {
  std::lock_guard lock(mutex_);
  QByteArray out;
  Idle(out);
}

bool EmulatedBootloaderEsc::Listening() {
  if (!esc_.Powered() || !esc_.InBootloader() || appRunning_ || silent_) return false;
  // Once the window passes with no sign-in, appRunning_ is set, so a later signature finds the
  // firmware running until a power cycle.
  if (!signedIn_ && config_.listenWindowMs > 0 &&
      NowNs() - poweredNs_ > qint64(config_.listenWindowMs) * 1'000'000) {
    appRunning_ = true;  // nobody spoke to the bootloader in time: it started the firmware
    return false;
  }
  return true;
}

void EmulatedBootloaderEsc::Receive(const QByteArray& chunk, QByteArray& out) {
  // Bytes count toward LineBytes even when nobody listens; they are then dropped.
  lineBytes_ += chunk.size();
  if (!Listening()) {
    input_.clear();
    return;
  }
  input_ += chunk;
  Process(out);
}

void EmulatedBootloaderEsc::Idle(QByteArray& out) {
  if (input_.isEmpty() || !Listening()) return;
  // Only four or more zeros and nothing else, after sign-in, are CMD_RUN; any other rest stays in
  // input_ for more bytes.
  if (signedIn_ && input_.size() >= 4 && input_.count('\0') == input_.size()) {
    ++frames_;
    input_.clear();
    appRunning_ = true;  // CMD_RUN: the firmware runs
    return;
  }
  Q_UNUSED(out);
}

void EmulatedBootloaderEsc::Process(QByteArray& out) {
  while (!input_.isEmpty() && Listening()) {
    if (pendingData_ >= 0) {
      // Buffer data are the announced length plus a two-byte CRC: a 256-byte buffer waits for 258
      // bytes.
      if (input_.size() < pendingData_ + 2) return;
      const QByteArray data = input_.left(pendingData_ + 2);
      input_.remove(0, data.size());
      pendingData_ = -1;
      HandleBufferData(data, out);
      continue;
    }
    int zeros = 0;
    while (zeros < input_.size() && input_[zeros] == '\0') ++zeros;
    if (zeros == input_.size()) return;  // zeros only: a signature's start or CMD_RUN, decided later
    // Zeros followed by the start byte begin a signature; a start byte with no zeros before it
    // does not.
    if (zeros > 0 && static_cast<std::uint8_t>(input_[zeros]) == kBootSignStart) {
      if (!TakeSignature(zeros, out)) return;
      continue;
    }
    if (!signedIn_) {
      // Before sign-in all that is not a signature is dropped: a run of zeros at once, anything
      // else one byte at a time.
      input_.remove(0, std::max(1, zeros));  // noise before a signature
      continue;
    }
    if (zeros >= 4) {  // CMD_RUN with something behind it
      ++frames_;
      // Only the four zeros are taken; the rest is dropped by the next Receive, which finds nobody
      // listening.
      input_.remove(0, 4);
      appRunning_ = true;
      return;
    }
    const std::uint8_t code = static_cast<std::uint8_t>(input_[0]);
    // Address and buffer headers are 6 bytes with their CRC, every other command 4: code, one
    // parameter, CRC.
    const int size = code == CMD_SET_ADDRESS || code == CMD_SET_BUFFER ? 6 : 4;
    if (input_.size() < size) return;
    const QByteArray frame = input_.left(size);
    input_.remove(0, size);
    HandleFrame(frame, out);
  }
}

bool EmulatedBootloaderEsc::TakeSignature(int zeros, QByteArray& out) {
  const QByteArray sign = config_.bootsign.toLatin1();
  // Zeros, start byte, signature text and CRC: four zeros and "Quorix" make 4 + 1 + 6 + 2 = 13
  // bytes.
  const int size = zeros + 1 + int(sign.size()) + 2;
  // A signature that is not ours ends at the first byte that differs.
  const QByteArray got = input_.mid(zeros + 1, sign.size());
  // got is shorter than sign while bytes are still coming, so a matching prefix waits (false) and
  // only a differing byte drops the zeros and the start byte.
  if (!sign.startsWith(got)) {
    input_.remove(0, zeros + 1);
    return true;
  }
  if (input_.size() < size) return false;
  const QByteArray frame = input_.mid(zeros + 1, sign.size() + 2);
  input_.remove(0, size);
  ++frames_;
  // The frame is counted even when its CRC fails, so faults aimed at later frames still line up.
  if (BootloaderCrc(sign) != CrcOfFrame(frame)) return true;  // a damaged signature gets no answer
  signedIn_ = true;
  address_ = 0;
  pendingData_ = -1;
  QByteArray info = config_.infoText.toLatin1();
  // The info text, then the short id high byte first, the version, and the pages from the
  // bootloader start to flash end (8192 bytes, bootloader at 7680, 512-byte pages: 1).
  info.append(static_cast<char>(esc_.ShortId() >> 8));
  info.append(static_cast<char>(esc_.ShortId() & 0xFF));
  info.append(static_cast<char>(config_.bootloaderVersion));
  info.append(static_cast<char>((esc_.FlashSize() - esc_.BootloaderStart()) / esc_.PageSize()));
  Reply(info, kSuccess, false, out);
  return true;
}

void EmulatedBootloaderEsc::Reply(const QByteArray& data, std::uint8_t ack, bool withData, QByteArray& out) {
  // Faults match the frame just counted; silentAfter still lets this reply out, while dropReply
  // skips it, its line bytes included.
  const int frame = frames_;
  if (frame == faults_.silentAfter) silent_ = true;
  if (frame == faults_.dropReply) return;
  QByteArray reply = data;
  if (withData) reply = WithBootloaderCrc(data);
  reply.append(static_cast<char>(ack));
  // Without data the ack itself is altered; with data the byte just before the ack.
  if (frame == faults_.corruptReply) reply[reply.size() - 1 - (withData ? 1 : 0)] ^= 0x01;
  // Bit 4 of the first byte flips after WithBootloaderCrc ran, so the CRC still fits the data
  // sent.
  if (frame == faults_.flipData && withData && !data.isEmpty()) reply[0] = static_cast<char>(reply[0] ^ 0x10);
  lineBytes_ += reply.size();
  out += reply;
}

void EmulatedBootloaderEsc::HandleFrame(const QByteArray& frame, QByteArray& out) {
  // Counted before the CRC check, so a damaged frame takes a frame number too.
  ++frames_;
  const std::uint8_t code = static_cast<std::uint8_t>(frame[0]);
  if (BootloaderCrc(frame.left(frame.size() - 2)) != CrcOfFrame(frame)) {
    Reply({}, ERROR_CRC, false, out);
    return;
  }
  const auto byte = [&](int i) { return static_cast<std::uint8_t>(frame[i]); };
  if (code == CMD_SET_ADDRESS) {
    // A 24-bit address, high byte first: bytes 01 02 00 give 0x010200.
    address_ = byte(1) << 16 | byte(2) << 8 | byte(3);
    Reply({}, kSuccess, false, out);
    return;
  }
  if (code == CMD_SET_BUFFER) {
    const int length = byte(2) << 8 | byte(3);
    // Zero or more than the buffer holds is refused at once, and no data are awaited.
    if (length == 0 || length > bufferSize_) {
      Reply({}, ERROR_BOUNDS, false, out);
      return;
    }
    pendingData_ = length;  // silent until the data have come
    // No Reply is made for the header, so silentAfter is checked here in its place.
    if (frames_ == faults_.silentAfter) silent_ = true;
    return;
  }
  if (code == CMD_RUN) {
    appRunning_ = true;
    return;
  }
  if (code == CMD_BOOTINIT) return;
  std::uint8_t ack = kSuccess;
  const QByteArray data = Execute(code, byte(1), ack);
  Reply(data, ack, !data.isEmpty(), out);
}

void EmulatedBootloaderEsc::HandleBufferData(const QByteArray& data, QByteArray& out) {
  ++frames_;
  const QByteArray bytes = data.left(data.size() - 2);
  if (BootloaderCrc(bytes) != CrcOfFrame(data)) {
    // A damaged transfer empties the buffer, so a following program command is refused instead of
    // writing old data.
    buffer_.clear();
    Reply({}, ERROR_CRC, false, out);
    return;
  }
  buffer_ = bytes;
  Reply({}, kSuccess, false, out);
}

void EmulatedBootloaderEsc::CountWrite() {
  ++writes_;
  // The counted write has already landed when the power goes; Listening then fails until
  // PowerCycle.
  if (writes_ == faults_.powerLostAfterWrite) {
    esc_.PowerOff();
    signedIn_ = false;
  }
}

QByteArray EmulatedBootloaderEsc::Execute(std::uint8_t code, std::uint8_t parameter, std::uint8_t& ack) {
  const bool atmel = esc_.IsAtmel();
  // A count parameter of 0 means 256 bytes.
  const int count = parameter == 0 ? 256 : parameter;
  const int mode = atmel ? imAtmQXB : imSilQXB;
  const int page = esc_.PageSize();
  const auto readFlash = [&]() -> QByteArray {
    QByteArray out;
    if (esc_.ReadFlash(mode, address_, count, out) != SimAck::OK) {
      ack = ERROR_BOUNDS;
      return {};
    }
    address_ += count;
    return out;
  };
  switch (code) {
    case CMD_PROG_FLASH: {
      // Atmel takes whole pages at a page-aligned address: with 64-byte pages, 128 bytes at 128
      // pass and any at 100 fail. The buffer stays, so a repeat writes it again at the advanced
      // address.
      if (buffer_.isEmpty() || (atmel && (address_ % page != 0 || buffer_.size() % page != 0))) {
        ack = ERROR_PROG;
        return {};
      }
      if (esc_.WriteFlash(mode, address_, buffer_) != SimAck::OK) {
        ack = ERROR_BOUNDS;
        return {};
      }
      address_ += int(buffer_.size());
      CountWrite();
      return {};
    }
    case CMD_ERASE_FLASH: {
      // Atmel erases count pages from the page holding address_, SiLabs one; address_ stays. With
      // 512-byte pages, address 1000 erases the page at 512, allowed while 1024 does not pass the
      // bootloader start.
      const int pages = atmel ? count : 1;
      const int first = address_ - address_ % page;
      if (first + pages * page > esc_.BootloaderStart()) {
        ack = ERROR_BOUNDS;
        return {};
      }
      esc_.Flash().replace(first, pages * page, QByteArray(pages * page, kErased));
      CountWrite();
      return {};
    }
    case CMD_READ_FLASH_SIL: {  // CMD_VERIFY_FLASH on Atmel
      if (atmel) {
        // Verify compares the buffer with flash at address_ without moving it; a mismatch or a
        // range past flash end gives ERROR_VERIFY.
        if (address_ + buffer_.size() > esc_.FlashSize() ||
            esc_.Flash().mid(address_, buffer_.size()) != buffer_)
          ack = ERROR_VERIFY;
        return {};
      }
      return readFlash();
    }
    case CMD_READ_FLASH_ATM: {
      // Atmel flash reads need a four-letter info text whose fourth letter lies above 'b', as the
      // default "938c" does.
      if (!atmel || config_.infoText.size() != 4 || config_.infoText[3].toLatin1() <= 'b') {
        ack = ERROR_COMMAND;
        return {};
      }
      return readFlash();
    }
    case CMD_READ_EEPROM: {
      QByteArray out;
      const std::uint8_t status = esc_.ReadEeprom(mode, address_, count, out);
      if (status != SimAck::OK) {
        ack = atmel ? ERROR_BOUNDS : ERROR_COMMAND;
        return {};
      }
      address_ += count;
      return out;
    }
    case CMD_PROG_EEPROM: {
      const std::uint8_t status =
          buffer_.isEmpty() ? SimAck::CommandFailed : esc_.WriteEeprom(mode, address_, buffer_);
      if (status != SimAck::OK) {
        ack = atmel ? ERROR_BOUNDS : ERROR_COMMAND;
        return {};
      }
      address_ += int(buffer_.size());
      CountWrite();
      return {};
    }
    case CMD_READ_SRAM:
      // SRAM reads give count zero bytes and leave address_ where it is.
      return QByteArray(count, '\0');
    default:
      // CMD_KEEP_ALIVE included: this bootloader knows no such command, and its refusal shows it is there.
      ack = ERROR_COMMAND;
      return {};
  }
}

}  // namespace quorix::sim
