/*
 * Speaks the STK500v2 framed protocol to an AVR bootloader over a borrowed Transport. Every
 * command goes through Transact. Transact pauses the heartbeat timer and sends one frame with the
 * current sequence number. It then parses the answer into answerId_, answerStatus_ and
 * answerData_, records lastError_ and advances the sequence. SignOn sets the connection status,
 * and ReadSignature sets the device signature. That signature selects the device sizes and a row
 * of ISP parameters, which flash writes and chip erase depend on. Transfers are split into blocks
 * after LoadAddress, and a timer-driven heartbeat marks the link lost when the device stops
 * answering.
 */
#include "programmers/stk500v2/Stk500v2Client.h"

#include <algorithm>

#include "base/Bits.h"
#include "base/EventLoop.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"
#include "programmers/stk500v2/Stk500v2FrameCodec.h"
#include "programmers/stk500v2/Stk500v2Protocol.h"
#include "settings/AvrDevices.h"

namespace quorix {

using namespace stk500v2;

namespace {

constexpr char kErased = static_cast<char>(0xFF);
// Bytes drained from the line after a bad answer, before the link is closed.
constexpr int kDiscardAfterError = 10;

// Row 0 has no signature and is the fallback that IspRowOf returns for any unknown chip.
const Stk500v2Client::IspParams kIspParams[] = {{0, 20, 0, 64},         {0x1E9307, 20, 0, 64},
                                                {0x1E930A, 45, 1, 64},  {0x1E930F, 45, 1, 64},
                                                {0x1E9406, 45, 1, 128}, {0x1E940B, 45, 1, 128}};

QString HexLine(const QByteArray& bytes, int shown) {
  QString text;
  // Bytes go in rows of 16, capped at shown, and "(...)" marks a cut; 20 bytes with shown 16 give
  // one row and then "(...)".
  for (int i = 0; i < std::min<int>(shown, int(bytes.size())); ++i) {
    if (i > 0 && i % 16 == 0) text += QLatin1Char('\n');
    text += HexDigits(static_cast<std::uint8_t>(bytes[i]), 2) + QLatin1Char(' ');
  }
  if (shown < bytes.size()) text += QStringLiteral("(...)");
  return text;
}

// The body bytes a log line shows: everything at the detailed levels, else the first 16.
int Shown(const QByteArray& body) {
  return LogLevel() > 1 ? int(body.size()) : 16;
}

QByteArray Bytes(std::initializer_list<int> bytes) {
  QByteArray out;
  for (const int b : bytes) out.append(static_cast<char>(b));
  return out;
}

// A block command's count bytes.
QByteArray Count(int n) {
  // Big-endian 16 bits: 300 gives 0x01, 0x2C.
  return Bytes({(n >> 8) & 0xFF, n & 0xFF});
}

// The bootloader's jump to itself, written where the erase must clear it.
QByteArray ChipEraseMarker(int flashSize) {
  return flashSize == 8192 ? Bytes({0xFF, 0xC6}) : Bytes({0x0C, 0x94, 0x00, 0x1E});
}

}  // namespace

const Stk500v2Client::IspParams& Stk500v2Client::IspParamsRow(int row) {
  // An out-of-range row falls back to row 0.
  return kIspParams[row >= 0 && row < int(std::size(kIspParams)) ? row : 0];
}

int Stk500v2Client::IspRowOf(std::uint32_t signature) {
  // The search starts at 1, so row 0 is returned only when nothing else matches.
  for (int row = 1; row < int(std::size(kIspParams)); ++row)
    if (kIspParams[row].signature == signature) return row;
  return 0;
}

// The timer is created stopped; SetStatus starts it when the status reaches StatusConnected.
Stk500v2Client::Stk500v2Client(Transport& line) : line_(line), heartbeat_(std::make_unique<QTimer>()) {
  heartbeat_->setInterval(kHeartbeatInterval);
  QObject::connect(heartbeat_.get(), &QTimer::timeout, [this] { HeartbeatTick(); });
}

Stk500v2Client::~Stk500v2Client() {
  // The timer is stopped before closing, so no tick runs against a closing line.
  heartbeat_->stop();
  CloseLink();
}

QString Stk500v2Client::DeviceName() const {
  // Each device fact is looked up again from avrSignature_, so the facts change only when a
  // signature is read.
  return AVRDevice(FindAVRBySignature(avrSignature_)).DeviceName();
}

int Stk500v2Client::FlashSize() const {
  return AVRDevice(FindAVRBySignature(avrSignature_)).FlashSize;
}

int Stk500v2Client::FlashPageSize() const {
  return AVRDevice(FindAVRBySignature(avrSignature_)).PageSize;
}

int Stk500v2Client::EepromSize() const {
  return AVRDevice(FindAVRBySignature(avrSignature_)).EEPromSize;
}

// ---- Link ---------------------------------------------------------------------------------------------

bool Stk500v2Client::OpenLink(bool showError) {
  // A new link starts at sequence 0 with the default answer timeout.
  sequence_ = 0;
  ResetTimeouts();
  return line_.Open(showError);
}

bool Stk500v2Client::CloseLink() {
  const bool closed = line_.Close();
  // Only a successful close changes the status.
  if (closed) SetStatus(StatusDisconnected);
  return closed;
}

void Stk500v2Client::SetStatus(Status status) {
  const Status old = status_;
  // Any status change clears the fixed-erase flag; ChipErase sets it again at its end.
  fixedSkBootErase_ = false;
  {
    std::lock_guard lock(lock_);
    // The timer runs only while the status is StatusConnected or above. Crossing that line in
    // either direction starts or stops it under lock_.
    if (old >= StatusConnected && status < StatusConnected) heartbeat_->stop();
    if (old < StatusConnected && status >= StatusConnected) heartbeat_->start();
  }
  status_ = status;
  // Leaving the connected range forgets the programmer signature; only StatusLost calls the lost
  // callback.
  if (status < StatusConnected) progSignature_.clear();
  if (status == StatusLost && onLost_) onLost_();
}

void Stk500v2Client::HeartbeatTick() {
  std::unique_lock lock(lock_);
  // A tick that arrives after the timer was stopped is ignored. The timer stays stopped during the
  // probe, so no second tick overlaps it.
  if (!heartbeat_->isActive()) return;
  heartbeat_->stop();
  if (status_ != StatusConnected) return;
  // Unlocked for the probe, because SetStatus takes lock_ itself.
  lock.unlock();
  if (CheckAlive()) {
    std::lock_guard again(lock_);
    // Restarted only if the status is still connected after the probe.
    if (status_ == StatusConnected) heartbeat_->start();
  } else {
    SetStatus(StatusLost);
  }
}

// ---- Frames -------------------------------------------------------------------------------------------

bool Stk500v2Client::SendFrame(const QByteArray& body) {
  const QByteArray frame = Stk500v2FrameCodec::Frame(static_cast<std::uint8_t>(sequence_), body);
  // Stale input is dropped, so the answer read next belongs to this frame.
  line_.ClearBuffers();
  const int baud = std::max(1, line_.BaudRate());
  // The timeout is the answer timeout plus 10 bit times per byte in ms; 10 bytes at 19200 baud add
  // 5 ms.
  const bool sent = line_.Write(frame, kAnswerTimeout + int(frame.size()) * 10000 / baud) == frame.size();
  if (LogActive()) {
    LogBlackLn(QStringLiteral("stk500v2 >: SEQENCE_NUMBER: %1 MESSAGE_SIZE: %2 %3 (%4) CHECKSUM: %5")
                   .arg(HexDigits(sequence_ & 0xFF, 2), HexDigits(body.size() >> 8, 2),
                        HexDigits(body.size() & 0xFF, 2))
                   .arg(body.size())
                   .arg(HexDigits(static_cast<std::uint8_t>(frame.back()), 2)));
    LogBlackLn(QStringLiteral("MESSAGE_BODY (hex): ") + HexLine(body, Shown(body)));
  }
  return sent;
}

bool Stk500v2Client::ReceiveAnswer(QString& detail) {
  answerData_.clear();
  const qint64 start = MilliSeconds();
  // A read that brings nothing has waited for its whole time.
  QByteArray header = line_.Read(kHeaderSize, answerTimeout_);
  // Keeps reading the rest of a partly arrived header within what is left of answerTimeout_; an
  // empty first read means a timeout.
  while (!header.isEmpty() && header.size() < kHeaderSize) {
    const int left = answerTimeout_ - int(MilliSeconds() - start);
    const QByteArray more = left > 0 ? line_.Read(kHeaderSize - int(header.size()), left) : QByteArray();
    if (more.isEmpty()) break;
    header += more;
  }
  int size = -1;
  if (header.isEmpty())
    detail = QStringLiteral("Timeout (no answer)");
  else
    size =
        Stk500v2FrameCodec::CheckHeader(header, static_cast<std::uint8_t>(sequence_), kReceiveBuffer, detail);
  QByteArray frame = header;
  if (size > 0) {
    // Body and checksum in one read; a message that does not fit the buffer was refused above, unread.
    const int baud = std::max(1, line_.BaudRate());
    // Reads the body plus the checksum byte, with the same per-byte time allowance as sending.
    frame += line_.Read(size + 1, kAnswerTimeout + (size + 1) * 10000 / baud);
    if (frame.size() < kHeaderSize + size + 1)
      detail = QStringLiteral("Second Paket too small");
    else if (!Stk500v2FrameCodec::ChecksumOk(frame))
      detail = QStringLiteral("Wrong CHECKSUM");
  }
  if (LogActive())
    LogBlackLn(QStringLiteral("stk500v2 <: Reading Header (hex): ") + HexLine(header, kHeaderSize) +
               (LogLevel() > 1 ? QStringLiteral("%1 ms").arg(MilliSeconds() - start) : QString()));
  // Any error drains up to 10 bytes for 10 ms and closes the link. Closing also sets the status to
  // disconnected, which stops the heartbeat.
  if (!detail.isEmpty()) {
    if (LogActive()) LogRedLn(detail + QStringLiteral(" ERROR"));
    line_.Read(kDiscardAfterError, 10);
    CloseLink();
    return false;
  }
  const QByteArray body = frame.mid(kHeaderSize, size);
  // The body holds the answer id, then the status, then data; a one-byte body counts as a failed
  // status.
  answerId_ = static_cast<std::uint8_t>(body[0]);
  answerStatus_ = body.size() > 1 ? static_cast<std::uint8_t>(body[1]) : STATUS_CMD_FAILED;
  if (body.size() > 2) answerData_ = body.mid(2);
  // A heartbeat counts as answered on CMD_FAILED or CMD_UNKNOWN; any other command needs
  // STATUS_CMD_OK.
  const bool ok = answerId_ == CMD_HEARTBEAT
                      ? answerStatus_ == STATUS_CMD_FAILED || answerStatus_ == STATUS_CMD_UNKNOWN
                      : answerStatus_ == STATUS_CMD_OK;
  if (LogActive()) {
    LogBlackLn(QStringLiteral("Answer ID: %1 $%2 Status: %3 $%4")
                   .arg(CommandName(answerId_), HexDigits(answerId_, 2), StatusName(answerStatus_),
                        HexDigits(answerStatus_, 2)));
    if (!answerData_.isEmpty())
      LogBlackLn(QStringLiteral("MESSAGE_BODY (hex): ") + HexLine(answerData_, Shown(answerData_)));
  }
  return ok;
}

bool Stk500v2Client::Transact(const QByteArray& body, Kind kind) {
  const bool heartbeat = kind == Kind::Heartbeat;
  // Other commands pause the heartbeat, so a tick delivered by ProcessMessages below cannot start
  // a transaction inside this one.
  if (!heartbeat) {
    std::lock_guard lock(lock_);
    heartbeat_->stop();
  }
  // Reset so a failure before any answer reports a failed status.
  answerStatus_ = STATUS_CMD_FAILED;
  commandText_ = CommandName(static_cast<std::uint8_t>(body[0]));
  lastError_.clear();
  bool ok = false;
  QString phase;
  QString detail;
  {
    LogSection section(QStringLiteral("stk500v2 ") + commandText_, LogColor::Black);
    const bool write = kind == Kind::Write;
    // Activity is signalled on and then off around the exchange, with writes marked.
    if (activity_) activity_(write, true);
    ProcessMessages();
    if (!line_.Connected() || !SendFrame(body)) {
      phase = QStringLiteral("write");
      detail = line_.Connected() ? QStringLiteral("not all bytes written") : QStringLiteral("port closed");
    } else {
      ok = ReceiveAnswer(detail);
      if (!ok && !detail.isEmpty()) phase = QStringLiteral("read");
    }
    if (activity_) activity_(write, false);
    if (!ok && section.Logging())
      LogRedLn(phase + QLatin1Char(' ') + (detail.isEmpty() ? QStringLiteral("FAILED") : detail));
    section.Close(ok);
  }
  // A failure with no phase means an answer with a bad status; a failure with a phase names the
  // send or read step and its detail.
  if (!ok)
    lastError_ = phase.isEmpty()
                     ? commandText_ + QStringLiteral(": ") + StatusName(answerStatus_)
                     : commandText_ + QStringLiteral(": ") + phase + QStringLiteral(" => ") + detail;
  // The sequence advances after every attempt, even a failed one, and wraps at 256.
  sequence_ = (sequence_ + 1) & 0xFF;
  if (!heartbeat) {
    std::lock_guard lock(lock_);
    if (status_ == StatusConnected) heartbeat_->start();
  }
  return ok;
}

// ---- Commands -----------------------------------------------------------------------------------------

bool Stk500v2Client::SignOn() {
  LogSection section(QStringLiteral("stk500v2 SignOn:"));
  bool ok = Transact(Bytes({CMD_SIGN_ON}), Kind::Read);
  if (ok) {
    // The data starts with a length byte followed by the signature text. The length must be
    // positive and fit within the data.
    const int length = answerData_.isEmpty() ? 0 : static_cast<std::uint8_t>(answerData_[0]);
    ok = length > 0 && length < answerData_.size();
    if (ok)
      progSignature_ = QString::fromLatin1(answerData_.mid(1, length));
    else
      lastError_ = QStringLiteral("CMD_SIGN_ON: no programmer signature");
  }
  // Sign-on sets the connection status either way; a failure also stops the heartbeat.
  SetStatus(ok ? StatusConnected : StatusDisconnected);
  section.Append(ok ? progSignature_ : lastError_, ok ? LogColor::Green : LogColor::Red);
  section.Close(ok);
  return ok;
}

bool Stk500v2Client::SpiMulti(int numTx, int numRx, int rxStart, const QByteArray& tx, QByteArray& rx) {
  rx.clear();
  // Only the first numTx bytes of tx are sent.
  const QByteArray body = Bytes({CMD_SPI_MULTI, numTx, numRx, rxStart}) + tx.left(numTx);
  if (!Transact(body, Kind::Read)) return false;
  // The answer must hold numRx bytes followed by a zero status byte.
  if (answerData_.size() <= numRx || answerData_[numRx] != 0) {
    lastError_ = commandText_ + QStringLiteral(": wrong answer");
    return false;
  }
  rx = answerData_.left(numRx);
  return true;
}

std::optional<std::uint8_t> Stk500v2Client::SpiReadByte(std::uint8_t instruction, std::uint8_t high,
                                                        std::uint8_t low) {
  QByteArray rx;
  // Sends a four-byte instruction and reads four bytes back. Byte 0 and byte 2 must be zero, and
  // byte 1 must be zero or the instruction. Byte 3 is the result.
  if (!SpiMulti(4, 4, 0, Bytes({instruction, high, low, 0}), rx)) return std::nullopt;
  const auto r = [&](int i) { return static_cast<std::uint8_t>(rx[i]); };
  if (r(0) != 0 || (r(1) != instruction && r(1) != 0) || r(2) != 0) {
    lastError_ = commandText_ + QStringLiteral(": wrong answer");
    return std::nullopt;
  }
  return r(3);
}

bool Stk500v2Client::ReadSignature() {
  LogSection section(QStringLiteral("stk500v2 Read Signature:"));
  avrSignature_ = 0;
  std::uint32_t signature = 0;
  bool ok = true;
  // Three bytes, most significant first: reading 0x12, 0x34, 0x56 gives 0x123456.
  for (int i = 0; i < 3 && ok; ++i) {
    const std::optional<std::uint8_t> b = SpiReadByte(ISP_READ_SIGNATURE, 0, static_cast<std::uint8_t>(i));
    ok = b.has_value();
    if (ok) signature = signature << 8 | *b;
  }
  // A failed byte leaves avrSignature_ at 0 and ispRow_ unchanged.
  if (ok) {
    avrSignature_ = signature;
    ispRow_ = IspRowOf(signature);
  }
  section.Append(ok ? DeviceName() : QString(), LogColor::Green);
  section.Close(ok);
  return ok;
}

bool Stk500v2Client::ReadSignatureDirect() {
  avrSignature_ = 0;
  std::uint32_t signature = 0;
  for (int i = 0; i < 3; ++i) {
    // The answer: the signature byte, then the status of the instruction.
    if (!Transact(Bytes({CMD_READ_SIGNATURE_ISP, 0x03, i, 0, 0, 0}), Kind::Read)) return false;
    if (answerData_.size() < 2 || answerData_[1] != 0) {
      lastError_ = commandText_ + QStringLiteral(": wrong answer");
      return false;
    }
    signature = signature << 8 | static_cast<std::uint8_t>(answerData_[0]);
  }
  avrSignature_ = signature;
  ispRow_ = IspRowOf(signature);
  return true;
}

bool Stk500v2Client::LoadAddress(std::uint32_t address) {
  // The address is sent in four bytes, most significant first.
  return Transact(Bytes({CMD_LOAD_ADDRESS, int(address >> 24) & 0xFF, int(address >> 16) & 0xFF,
                         int(address >> 8) & 0xFF, int(address) & 0xFF}),
                  Kind::Read);
}

bool Stk500v2Client::ReadBlock(std::uint8_t command, int n, QByteArray& data) {
  data.clear();
  // The bootloader takes the EEPROM's read instruction for both memories.
  if (!Transact(Bytes({command}) + Count(n) + char(0xA0), Kind::Read)) return false;
  // The answer must carry n data bytes and a trailing zero status.
  if (answerData_.size() != n + 1 || answerData_.back() != 0) {
    lastError_ = commandText_ + QStringLiteral(": wrong answer size");
    return false;
  }
  data = answerData_.left(n);
  return true;
}

bool Stk500v2Client::ReadFlashBlock(int n, QByteArray& data) {
  return ReadBlock(CMD_READ_FLASH_ISP, n, data);
}

bool Stk500v2Client::ReadEepromBlock(int n, QByteArray& data) {
  return ReadBlock(CMD_READ_EEPROM_ISP, n, data);
}

bool Stk500v2Client::ProgramBlock(std::uint8_t command, const QByteArray& data) {
  // Counted before sending, so a failed write still adds to changes_.
  ++changes_;
  // The frame holds the command, the count, seven zero bytes, then the data.
  return Transact(Bytes({command}) + Count(int(data.size())) + QByteArray(7, '\0') + data, Kind::Write);
}

bool Stk500v2Client::ProgramFlashBlock(const QByteArray& data) {
  const int block = IspParamsRow(ispRow_).flashBlockSize;
  // Each flash block must be non-empty and at most the row's flash block size.
  if (data.isEmpty() || data.size() > block) {
    lastError_ = QStringLiteral("Flash block size cannot be handled! (%1)").arg(data.size());
    return false;
  }
  return ProgramBlock(CMD_PROGRAM_FLASH_ISP, data);
}

bool Stk500v2Client::ProgramEepromBlock(const QByteArray& data) {
  if (data.isEmpty() || data.size() > kMaxBlock) {
    lastError_ = QStringLiteral("EEprom block size cannot be handled! (%1)").arg(data.size());
    return false;
  }
  // The answer timeout grows per EEPROM byte for this block and is reset afterwards.
  answerTimeout_ += kEepromByteTimeout * int(data.size());
  const bool ok = ProgramBlock(CMD_PROGRAM_EEPROM_ISP, data);
  ResetTimeouts();
  return ok;
}

bool Stk500v2Client::ChipEraseCommand() {
  // Chip erase uses kChipEraseTimeout and takes the row's erase delay and poll method.
  answerTimeout_ = kChipEraseTimeout;
  const IspParams& row = IspParamsRow(ispRow_);
  ++changes_;
  return Transact(Bytes({CMD_CHIP_ERASE_ISP, row.eraseDelay, row.pollMethod, 0xAC, 0x88, 0x13, 0x76}),
                  Kind::Write);
}

bool Stk500v2Client::Heartbeat() {
  return Transact(Bytes({CMD_HEARTBEAT}), Kind::Heartbeat);
}

bool Stk500v2Client::CheckAlive() {
  // Heartbeats are logged only at level 4 and above.
  const bool quiet = LogActive() && LogLevel() < 4;
  if (quiet) SuspendLogging();
  const bool ok = Heartbeat();
  if (quiet) ResumeLogging();
  return ok;
}

// ---- Transfers ----------------------------------------------------------------------------------------

bool Stk500v2Client::ReadMemory(bool flash, int address, int length, QByteArray& data) {
  data.clear();
  // Length 0 means "to the end of the memory", which needs the signature; an 8192-byte flash read
  // from address 512 reads 7680 bytes.
  if (length == 0) {
    if (avrSignature_ == 0 && !ReadSignatureDirect()) return false;
    length = (flash ? FlashSize() : EepromSize()) - address;
  }
  LogSection section(flash ? QStringLiteral("stk500v2 Read Flash:")
                           : QStringLiteral("stk500v2 Read EEprom:"));
  const ProgressScope progress(BeginProgress(length, length > 256));
  ProgressText(flash ? QStringLiteral("Reading Flash ...") : QStringLiteral("Reading EEprom ..."));
  // Flash loads one word address (address / 2) before the first block, and later blocks continue
  // from it. EEPROM loads a byte address before every block.
  bool ok = !flash || LoadAddress(std::uint32_t(address) >> 1);
  QByteArray out;
  while (ok && out.size() < length) {
    // Blocks are at most kMaxBlock bytes.
    const int n = std::min(length - int(out.size()), kMaxBlock);
    QByteArray block;
    ok = (flash || LoadAddress(std::uint32_t(address + out.size()))) &&
         (flash ? ReadFlashBlock(n, block) : ReadEepromBlock(n, block));
    out += block;
    ProgressStep(n);
  }
  // data is set only on full success.
  if (ok) data = out;
  if (section.Logging() && ok && LogLevel() > 1)
    LogBlackLn((flash ? QStringLiteral("Flash (hex): ") : QStringLiteral("EEProm (hex): ")) +
               HexLine(data, int(data.size())));
  section.Append(QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
  section.Close(ok);
  return ok;
}

bool Stk500v2Client::ReadFlash(int address, int length, QByteArray& data) {
  return ReadMemory(true, address, length, data);
}

bool Stk500v2Client::ReadEeprom(int address, int length, QByteArray& data) {
  return ReadMemory(false, address, length, data);
}

bool Stk500v2Client::WriteFlash(int address, const QByteArray& data) {
  LogSection section(QStringLiteral("stk500v2 Write Flash:"));
  // Flash writes need a known chip (row not 0) and a start on a block boundary; with 64-byte
  // blocks, address 128 is accepted and 100 is not.
  const int block = IspParamsRow(ispRow_).flashBlockSize;
  bool ok = false;
  if (ispRow_ == 0)
    lastError_ = QStringLiteral("Device signature missing");
  else if (address % block != 0)
    lastError_ = QStringLiteral("flash must start at block: 0 or X * %1").arg(block);
  else if (data.isEmpty())
    lastError_ = QStringLiteral("Flash block size cannot be handled! (%1)").arg(data.size());
  else
    ok = true;
  if (ok) {
    const ProgressScope progress(BeginProgress(int(data.size()), data.size() > 256));
    ProgressText(QStringLiteral("Writing Flash ..."));
    ok = LoadAddress(std::uint32_t(address) >> 1);
    ProcessMessages();
    // All blocks follow one LoadAddress; the last block may be shorter.
    for (int at = 0; ok && at < data.size(); at += block) {
      ok = ProgramFlashBlock(data.mid(at, block));
      ProgressStep(int(std::min<qsizetype>(block, data.size() - at)));
    }
  }
  if (!ok && section.Logging()) LogRedLn(lastError_);
  section.Append(QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
  section.Close(ok);
  return ok;
}

bool Stk500v2Client::WriteEeprom(int address, const QByteArray& data) {
  LogSection section(QStringLiteral("stk500v2 Write EEprom:"));
  const ProgressScope progress(BeginProgress(int(data.size()), data.size() > 128));
  ProgressText(QStringLiteral("Writing EEprom ..."));
  // Empty data fails at once.
  bool ok = !data.isEmpty();
  if (!ok) lastError_ = QStringLiteral("EEprom block size cannot be handled! (0)");
  for (int at = 0; ok && at < data.size(); at += kMaxBlock) {
    const QByteArray piece = data.mid(at, kMaxBlock);
    // Each EEPROM piece loads its own byte address.
    ok = LoadAddress(std::uint32_t(address + at)) && ProgramEepromBlock(piece);
    ProgressStep(int(piece.size()));
  }
  section.Append(QStringLiteral("(%1 Bytes)").arg(data.size()), LogColor::Blue);
  section.Close(ok);
  return ok;
}

bool Stk500v2Client::ChipErase(bool fixErase) {
  LogSection section(QStringLiteral("stk500v2 ChipErase:"));
  fixedSkBootErase_ = false;
  const ProgressScope progress(BeginProgress(FlashSizeForApp(), false));
  ProgressText(QStringLiteral("Erase chip ..."));
  // A marker is written at half the user flash, the erase command is sent, and the two bytes there
  // are read back; 7168 bytes of user flash puts the marker at 3584.
  const int marker = FlashSizeForApp() / 2;
  const int page = FlashPageSize();
  const QByteArray jump = ChipEraseMarker(FlashSize());
  QByteArray back;
  bool ok = FlashSize() > 0 && WriteFlash(marker, jump) && ChipEraseCommand() && ReadFlash(marker, 2, back) &&
            back.size() == 2;
  // Erased bytes at the marker mean the erase reached it. Otherwise, with fixErase, the area from
  // the marker up is cleared by writing erased bytes and reading them back.
  const bool fixed = ok && back == Bytes({0xFF, 0xFF});
  if (ok && !fixed && fixErase) {
    // The bootloader cleared only the lower part: the rest by hand, the marker's page last.
    const auto clear = [&](int address, int length) {
      QByteArray check;
      const QByteArray erased(length, kErased);
      if (!WriteFlash(address, erased)) return false;
      if (ReadFlash(address, length, check) && check == erased) return true;
      lastError_ = QStringLiteral("Flash verify failed");
      return false;
    };
    // With user flash 7168, marker 3584 and page 64, this clears 3648 to 7167 (3520 bytes) first,
    // then 3584 to 3647.
    ok = clear(marker + page, FlashSizeForApp() - page - marker) && clear(marker, page);
  }
  // Records whether the bootloader's own erase reached the marker, even when fixErase did the
  // clearing.
  fixedSkBootErase_ = fixed;
  section.Close(ok);
  if (ok)
    section.Append(fixed ? QStringLiteral("[fixed]") : QStringLiteral("[unfixed]"),
                   fixed ? LogColor::Green : LogColor::Fuchsia);
  return ok;
}

}  // namespace quorix
