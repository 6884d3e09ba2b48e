/*
 * Speaks the ESC bootloader's framed command-and-answer protocol over one Transport, which is a
 * serial line with TX and RX joined or the FVT linker. Connect sends the boot sign through
 * BootStart and decodes the reply into info_, kind_ and successCode_. Reads and writes depend on
 * that device info. After that, SendCommand, SetAddress and SetBuffer send CRC-framed requests and
 * read a one-byte acknowledgement. ReadMemory and WriteBlocks split data into blocks and retry
 * each block once. While the status is StatusConnected, a timer sends keep-alives. KeepAliveHold
 * keeps that timer off during any other exchange, and lock_ guards the timer, status_ and the hold
 * count.
 */
#include "comm/bootloader/BootloaderProtocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "base/Bits.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/ScopeGuard.h"
#include "logging/Log.h"
#include "logging/LogSection.h"
#include "logging/Progress.h"
#include "settings/AvrDevices.h"

namespace quorix {

namespace {

// Fixed part of every time-out, added to the per-byte times derived from allowance_.
constexpr int kBaseTimeout = 50;    // ms
constexpr double kQuietMargin = 5;  // ms

// Prefix of the log lines for frames sent and received.
QString TransportName(bool usb) {
  return usb ? QStringLiteral("USB") : QStringLiteral("COM");
}

QString Hex2(int value) {
  return HexDigits(value & 0xFF, 2);
}

// "$[lo hi]" as the CRC logs show it.
QString CrcText(std::uint16_t crc) {
  return QStringLiteral("$[%1 %2]").arg(Hex2(crc & 0xFF), Hex2(crc >> 8));
}

// Commands after which SendCommand reads a one-byte answer. The read commands are not listed
// because ReadMemory reads their data reply itself. CMD_VERIFY_FLASH is answered only on Atmel.
bool WantsAck(std::uint8_t code, bool atmel) {
  return code == CMD_PROG_FLASH || code == CMD_ERASE_FLASH || (code == CMD_VERIFY_FLASH && atmel) ||
         code == CMD_PROG_EEPROM || code == CMD_KEEP_ALIVE || code == CMD_SET_ADDRESS;
}

}  // namespace

// Any kind other than the two named ones is shown as AutoQXB.
QString BootKindName(BootKind kind) {
  switch (kind) {
    case BootKind::silQXB:
      return QStringLiteral("silQXB");
    case BootKind::atmQXB:
      return QStringLiteral("atmQXB");
    default:
      return QStringLiteral("AutoQXB");
  }
}

// Holds the keep-alive off for the life of the scope (nested holds count).
class BootloaderProtocol::KeepAliveHold {
 public:
  // Stops the timer at once and counts the hold, so a nested hold only adds to the count.
  explicit KeepAliveHold(BootloaderProtocol& p) : p_(p) {
    std::lock_guard lock(p_.lock_);
    ++p_.holdNesting_;
    p_.keepAliveTimer_->stop();
  }
  // Only the outermost hold restarts the timer, and only if the connection is still up. A hold
  // that ends after the connection was lost leaves the timer off.
  ~KeepAliveHold() {
    std::lock_guard lock(p_.lock_);
    if (--p_.holdNesting_ == 0 && p_.status_ == StatusConnected) p_.keepAliveTimer_->start();
  }
  KeepAliveHold(const KeepAliveHold&) = delete;
  KeepAliveHold& operator=(const KeepAliveHold&) = delete;

 private:
  BootloaderProtocol& p_;
};

// The line is referenced, not owned. The keep-alive interval starts at 2000 ms until
// SetKeepAliveInterval. SetBaudrate takes the line's current rate so that allowance_ is set before
// any frame goes out.
BootloaderProtocol::BootloaderProtocol(Transport& line, bool linker, QString displayName)
    : displayName_(std::move(displayName)),
      line_(&line),
      useUsb_(linker),
      keepAliveTimer_(std::make_unique<QTimer>()) {
  keepAliveTimer_->setInterval(2000);
  QObject::connect(keepAliveTimer_.get(), &QTimer::timeout, [this] { KeepAliveTick(); });
  SetBaudrate(line_->BaudRate());
}

// Closes the line but does not delete it.
BootloaderProtocol::~BootloaderProtocol() {
  keepAliveTimer_->stop();
  line_->Close();
}

void BootloaderProtocol::SetBaudrate(int baud) {
  // The linker keeps its own pace on the ESC's side; only a serial line takes the rate.
  baud_ = baud;
  if (!useUsb_) line_->SetBaudRate(baud);
  // Milliseconds per byte, counting 12 bit times per byte. For example, 19200 baud gives
  // 12000/19200 = 0.625 ms. The max keeps a zero rate from dividing by zero.
  allowance_ = 12000.0 / std::max(1, baud);
}

int BootloaderProtocol::SizeOfBootInfo() const {
  // Number of bytes that BootStart asks for as the boot-info reply.
  return bootsign_ == QLatin1String("Quorix") ? 9 : 256;
}

int BootloaderProtocol::Ms(double value) const {
  // Rounds to the nearest millisecond, so 52.5 becomes 53.
  return int(std::lround(value));
}

void BootloaderProtocol::SetKeepAliveInterval(int ms) {
  std::lock_guard lock(lock_);
  keepAliveTimer_->setInterval(ms);
}

// Setting the same status again does nothing. Leaving StatusConnected stops the timer, and
// entering it starts the timer unless a hold is active. The callback runs after the lock is
// released.
void BootloaderProtocol::SetStatus(int status) {
  if (status == status_) return;
  {
    std::lock_guard lock(lock_);
    if (status_ == StatusConnected) keepAliveTimer_->stop();
    status_ = status;
    if (status_ == StatusConnected && holdNesting_ == 0) keepAliveTimer_->start();
  }
  if (onStatusChanged_) onStatusChanged_(status);
}

// ---- Frames -------------------------------------------------------------------------------------------

bool BootloaderProtocol::SendFrame(const QByteArray& frame, bool appendCrc) {
  // Writes the frame, with its CRC appended when asked. On a one-wire line the frame's own bytes
  // come back on RX, so they are read and compared. Success leaves ACK_SUCCESS_FIRST in lastAck_.
  // A closed line or a short write gives ERROR_COM_WRITE, and a wrong echo gives ERROR_COM_ECHO.
  Transport& line = Line();
  if (!line.Connected()) {
    lastAck_ = ERROR_COM_WRITE;
    return false;
  }
  const bool logging = LogActive();
  if (logging) {
    LogBlueLn(QStringLiteral(">") + TransportName(useUsb_) + QStringLiteral(": "));
    LogIndent();
  }
  // Discards stale bytes so that they are not taken for the echo or for an answer.
  if (!useUsb_) line.ClearBuffers();
  const QByteArray out = appendCrc ? WithBootloaderCrc(frame) : frame;
  const int n = int(out.size());
  QByteArray echo;
  // Example of the write time-out: a 6-byte frame at 19200 baud gets lround(3.75) + 50 = 54 ms.
  if (line.Write(out, Ms(n * allowance_) + kBaseTimeout) < n) {
    lastAck_ = ERROR_COM_WRITE;
  } else if (TwoWire()) {
    lastAck_ = ACK_SUCCESS_FIRST;
  } else {
    echo = line.Read(n, Ms(n * allowance_) + 250);
    lastAck_ = echo == out ? ACK_SUCCESS_FIRST : ERROR_COM_ECHO;
    // The bootloader may have taken the frame all the same: let its answer pass before anything else goes
    // out.
    if (lastAck_ == ERROR_COM_ECHO) Drain();
  }
  const bool ok = lastAck_ == ACK_SUCCESS_FIRST;
  if (logging) {
    LogHexDump(frame, false);
    if (appendCrc) LogBlackLn(CrcText(BootloaderCrc(frame)) + QStringLiteral(" CRC"));
    if (lastAck_ == ERROR_COM_ECHO) {
      LogRed(QStringLiteral("<"));
      LogHexDump(echo, false);
    }
    LogUnindent();
    LogAppend(LogDepth(), BootloaderAckText(lastAck_), ok ? LogColor::Green : LogColor::Red);
  }
  return ok;
}

// Reads and discards bytes until a read comes back empty. It stops after at most 64 reads of up to
// 4096 bytes each, or earlier if the line drops.
void BootloaderProtocol::Drain() {
  Transport& line = Line();
  for (int i = 0; i < 64 && line.Connected(); ++i)
    if (line.Read(4096, Ms(8 * allowance_) + kBaseTimeout).isEmpty()) break;
}

// The first code that IsBootSuccess accepts is latched in successCode_; from then on only that
// exact code counts. Connect resets the latch and then sets it from the boot info. A keep-alive
// also accepts ERROR_COMMAND.
bool BootloaderProtocol::AckAccepted(std::uint8_t ack, bool keepAlive) {
  if (successCode_ != 0) return ack == successCode_ || (keepAlive && ack == ERROR_COMMAND);
  if (!IsBootSuccess(ack)) return keepAlive && ack == ERROR_COMMAND;
  successCode_ = ack;
  return true;
}

// Reads n bytes, and the last byte is the acknowledgement. A reply of one byte is only the
// acknowledgement. A reply of four or more bytes is data, then the CRC low and high bytes, then
// the acknowledgement. Lengths of two or three are rejected. A boot-info reply is kept whole,
// without CRC or acknowledgement checks. On failure data_ is left empty.
bool BootloaderProtocol::Receive(int n, int timeoutMs, bool bootInfo, bool exactTimeout) {
  // A read that gets nothing leaves NO_ANSWER; SetBuffer relies on this.
  lastAck_ = NO_ANSWER;
  data_.clear();
  Transport& line = Line();
  const bool logging = LogActive();
  if (logging) {
    LogMaroonLn(bootInfo ? QStringLiteral("<BOOLOADER ANSWER: ")
                         : QStringLiteral("<") + TransportName(useUsb_) + QStringLiteral(": "));
    LogIndent();
  }
  const ScopeGuard unindent([logging] {
    if (logging) LogUnindent();
  });
  QByteArray got;
  const auto asked = std::chrono::steady_clock::now();
  // On a serial line the first byte of the boot info gets only a short wait, and the rest is read
  // only if that byte came.
  if (bootInfo && !useUsb_) {
    got = line.Read(1, Ms(allowance_) + kBaseTimeout);
    if (!got.isEmpty()) got += line.Read(n - 1, Ms(n * allowance_) + kBaseTimeout);
  } else {
    // The linker is allowed twice the byte time. exactTimeout takes timeoutMs as it is, which the
    // quiet window of SetBuffer needs. Otherwise the time-out is at least the byte time, so
    // passing 0 means the byte time alone.
    const int raised = useUsb_ ? Ms(n * allowance_ * 2) + kBaseTimeout : Ms(n * allowance_) + kBaseTimeout;
    const int timeout = exactTimeout ? timeoutMs : std::max(timeoutMs, raised);
    got = line.Read(n, timeout);
    // How long the bootloader and the line take to answer a frame that needs no work (see QuietWindowMs).
    if (n == 1 && got.size() == 1 &&
        (currentCommand_ == CMD_SET_ADDRESS || currentCommand_ == CMD_KEEP_ALIVE)) {
      // Measured from before the read, so the time includes the wait for the first byte.
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
      slowestAnswerMs_ = std::max(slowestAnswerMs_, ms);
      ++answersTimed_;
    }
    // Keeps reading while partial data still arrives, and stops at the first empty read.
    while (!got.isEmpty() && got.size() < n) {
      const QByteArray more = line.Read(n - int(got.size()), timeout);
      if (more.isEmpty()) break;
      if (logging) LogRedLn(QStringLiteral("Repeated Read: ") + QString::number(more.size()));
      got += more;
    }
  }
  const int count = int(got.size());
  if (count == 0) {
    if (logging && (LogLevel() >= 3 || !bootInfo))
      LogAppend(LogDepth(), BootloaderAckText(NO_ANSWER), LogColor::Red);
    return false;
  }
  // The acknowledgement is the last byte, even for data replies.
  lastAck_ = static_cast<std::uint8_t>(got[count - 1]);
  if (bootInfo) {
    data_ = got;
    if (logging) LogHexDump(got, false);
    return true;
  }
  bool ok = AckAccepted(lastAck_, currentCommand_ == CMD_KEEP_ALIVE);
  // For example, a 256-byte flash read expects 259 bytes: 256 data bytes, 2 CRC bytes and the
  // acknowledgement.
  if (count == 2 || count == 3) {
    if (logging) LogRedLn(QStringLiteral("Wrong Size of received String"));
    ok = false;
  } else if (count >= 4) {
    const QByteArray data = got.left(count - 3);
    // The CRC arrives low byte first, as CrcText logs it.
    const std::uint16_t received = static_cast<std::uint16_t>(static_cast<std::uint8_t>(got[count - 3]) |
                                                              static_cast<std::uint8_t>(got[count - 2]) << 8);
    const std::uint16_t expected = BootloaderCrc(data);
    if (logging) {
      LogHexDump(data, false);
      LogBlack(CrcText(received) + QStringLiteral(" CRC"));
      if (received == expected)
        LogGreenLn(QStringLiteral(" OK"));
      else
        LogRedLn(QStringLiteral(" ERROR -> expected ") + CrcText(expected));
    }
    if (received != expected) {
      if (logging) LogRedLn(QStringLiteral("Wrong CRC of received String"));
      ok = false;
    } else {
      data_ = data;
    }
  }
  if (logging) {
    LogBlackLn(QStringLiteral("ACK: ") + BootloaderAckText(lastAck_));
    LogAppend(LogDepth(), QStringLiteral("%1 Bytes %2").arg(count).arg(BootloaderAckText(lastAck_)),
              ok ? LogColor::Green : LogColor::Red);
  }
  // A failed check never leaves partial data behind.
  if (!ok) data_.clear();
  return ok;
}

// ---- Commands -----------------------------------------------------------------------------------------

bool BootloaderProtocol::SendCommand(std::uint8_t code, std::uint8_t parameter) {
  // Sends a two-byte frame (code and parameter) with a CRC. Every command except the keep-alive
  // holds the timer; KeepAliveTick manages the timer itself.
  const bool atmel = kind_ == BootKind::atmQXB;
  LogSection section(
      BootloaderCommandName(code, atmel) + QStringLiteral("[$") + Hex2(parameter) + QLatin1Char(']'),
      LogColor::Navy);
  std::optional<KeepAliveHold> hold;
  if (code != CMD_KEEP_ALIVE) hold.emplace(*this);
  currentCommand_ = code;
  QByteArray frame;
  frame.append(static_cast<char>(code));
  frame.append(static_cast<char>(parameter));
  bool ok = SendFrame(frame, true);
  // Counts program and erase commands once the frame is sent, even before their answer;
  // ChangesSent reports this count.
  if (ok && (code == CMD_PROG_FLASH || code == CMD_ERASE_FLASH || code == CMD_PROG_EEPROM)) ++changes_;
  if (ok && WantsAck(code, atmel)) {
    int timeout = 500;
    // Allows 10 ms per buffered byte for EEPROM and 10 ms per page for an erase. For example, a
    // 256-byte buffer gets 2560 ms.
    if (code == CMD_PROG_EEPROM) timeout = 10 * lastBufferLength_;
    if (code == CMD_ERASE_FLASH) timeout = 10 * parameter;
    ok = Receive(1, timeout);
  }
  // Mirrors the bootloader's address moving past the programmed buffer, so a later kContinue write
  // goes on from here.
  if (ok && (code == CMD_PROG_FLASH || code == CMD_PROG_EEPROM)) currentAddress_ += lastBufferLength_;
  section.Close(ok);
  return ok;
}

// Sends the low 24 bits of the address, high byte first. For example, 0x1A00 goes out as 00 1A 00.
// The answer gets four byte times plus the base time-out.
bool BootloaderProtocol::SetAddress(int address) {
  LogSection section(QStringLiteral("CMD_SET_ADDRESS ($%1) : ").arg(HexDigits(address, 4)), LogColor::Navy);
  const KeepAliveHold hold(*this);
  currentCommand_ = CMD_SET_ADDRESS;
  QByteArray frame;
  frame.append(static_cast<char>(CMD_SET_ADDRESS));
  frame.append(static_cast<char>((address >> 16) & 0xFF));
  frame.append(static_cast<char>((address >> 8) & 0xFF));
  frame.append(static_cast<char>(address & 0xFF));
  const bool ok = SendFrame(frame, true) && Receive(1, Ms(4 * allowance_) + kBaseTimeout);
  if (ok) currentAddress_ = address;
  section.Close(ok);
  return ok;
}

// Sends a header with the 16-bit length, high byte first (300 goes out as 01 2C). It then waits
// out the quiet window, sends the data with a CRC, and reads the one-byte answer.
bool BootloaderProtocol::SetBuffer(const QByteArray& data) {
  const KeepAliveHold hold(*this);
  const int length = int(data.size());
  LogSection section(QStringLiteral("CMD_SET_BUFFER[$00](%1) : ").arg(length), LogColor::Navy);
  currentCommand_ = CMD_SET_BUFFER;
  QByteArray header;
  header.append(static_cast<char>(CMD_SET_BUFFER));
  header.append('\0');
  header.append(static_cast<char>((length >> 8) & 0xFF));
  header.append(static_cast<char>(length & 0xFF));
  bool ok = SendFrame(header, true);
  if (ok) {
    // The bootloader stays silent while it waits for the data; an answer now is a refusal, and the data
    // must not follow it (the bootloader would take them for commands).
    Receive(1, QuietWindowMs(), false, true);
    ok = lastAck_ == NO_ANSWER;
    if (!ok && LogActive()) LogRedLn(QStringLiteral("Unexpected answer: ") + BootloaderAckText(lastAck_));
  } else if (lastAck_ == ERROR_COM_ECHO) {
    // Whether the bootloader took the header cannot be told: bytes of 0xFF fill the data it may wait for
    // and fail its CRC check, and where it does not wait they form no valid command either.
    SendFrame(QByteArray(length + 2, static_cast<char>(0xFF)), false);
    // Discards any answer that the filler bytes drew.
    Drain();
  }
  // After a refusal or a failed header the data is never sent.
  if (ok) ok = SendFrame(data, true);
  if (ok) {
    // ProgramEeprom's time-out and the address advance in SendCommand both use this length.
    lastBufferLength_ = length;
    ok = Receive(1, Ms(length * allowance_) + kBaseTimeout);
  }
  section.Close(ok);
  return ok;
}

// Worked example at 19200 baud: the full time is 4 × 0.625 + 50 = 52.5 and rounds to 53. Once the
// slowest timed answer was 3 ms, the window is min(52.5, 2.5 + 6 + 5 = 13.5) and rounds to 14.
int BootloaderProtocol::QuietWindowMs() const {
  // A refusal of the buffer header is a one-byte answer to a six-byte frame that needs no work, as the
  // answer to CMD_SET_ADDRESS is: it comes as quickly as those answers came on this line (the bootloader's
  // reaction and the adapter's latency together). The header's four byte times, twice the slowest of those
  // answers and kQuietMargin for this program's own scheduling are waited for; until a few answers were
  // timed, or on a line slower than that, the full time-out.
  const double full = 4 * allowance_ + kBaseTimeout;
  if (answersTimed_ < kAnswersToTime) return Ms(full);
  return Ms(std::min(full, 4 * allowance_ + 2 * slowestAnswerMs_ + kQuietMargin));
}

// Throws OperationError instead of sending a buffer longer than the device reported.
// WriteFlashBuffered uses this check.
bool BootloaderProtocol::SetBufferChecked(const QByteArray& data) {
  if (data.size() > info_.bufferSize)
    throw OperationError(
        QStringLiteral("Length of data exeeds buffer size: %1 > %2").arg(data.size()).arg(info_.bufferSize));
  return SetBuffer(data);
}

// On Atmel the page count is the parameter, cut to 8 bits. Other devices erase exactly one page,
// and asking for more throws OperationError.
bool BootloaderProtocol::EraseFlash(int pages) {
  if (kind_ == BootKind::atmQXB) return SendCommand(CMD_ERASE_FLASH, static_cast<std::uint8_t>(pages));
  if (pages > 1)
    throw OperationError(QStringLiteral("SendCMDEraseFlash: for SiLabs pageCount is ignored and set to 1"));
  return SendCommand(CMD_ERASE_FLASH, 1);
}

// ---- Memory -------------------------------------------------------------------------------------------

bool BootloaderProtocol::ReadEeprom(int address, int count, QByteArray& data) {
  // EEPROM and flash reads share ReadMemory, which picks the command for the memory and the device
  // kind.
  return ReadMemory(true, address, count, data);
}

bool BootloaderProtocol::ReadFlash(int address, int count, QByteArray& data) {
  return ReadMemory(false, address, count, data);
}

// A count of 0 reads the whole memory as info_ reports it. Reading goes in blocks of 256 bytes or
// fewer; a full 256-byte block goes out as parameter 0.
bool BootloaderProtocol::ReadMemory(bool eeprom, int address, int count, QByteArray& data) {
  const KeepAliveHold hold(*this);
  if (count == 0) count = eeprom ? info_.eepromSize : info_.flashSize;
  data.clear();
  // The progress display is offered only for more than 256 bytes.
  const ProgressScope progress(BeginProgress(count, count > 256));
  ProgressText(eeprom ? QStringLiteral("Reading EEProm ...") : QStringLiteral("Reading Flash..."));
  const std::uint8_t command = eeprom                      ? CMD_READ_EEPROM
                               : kind_ == BootKind::atmQXB ? CMD_READ_FLASH_ATM
                                                           : CMD_READ_FLASH_SIL;
  bool ok = SetAddress(address);
  for (int done = 0; ok && done < count;) {
    const int n = std::min(256, count - done);
    LogSection block(QStringLiteral("(%1 Bytes)").arg(n), LogColor::Black);
    // A damaged or lost reply is asked for once more from the block's start.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The retry sets the address to the block's start again. Receive(n + 3, 0) expects the data,
      // two CRC bytes and the acknowledgement, and a short reply fails the size check.
      ok = (attempt == 0 || SetAddress(address + done)) &&
           SendCommand(command, static_cast<std::uint8_t>(n & 0xFF)) && Receive(n + 3, 0) &&
           data_.size() == n;
      if (ok) break;
    }
    block.Close(ok);
    if (ok) {
      // currentAddress_ follows the end of the data read so far.
      currentAddress_ = address + done + n;
      data += data_;
      ProgressStep(n);
      done += n;
    }
  }
  // A failure discards everything read, including the blocks that succeeded.
  if (!ok) data.clear();
  return ok;
}

// Each block is buffered and then programmed. With setAddressOnce, the address is set once and
// each block relies on the bootloader's address moving on; otherwise every block is addressed.
// kContinue starts at currentAddress_ without setting the address. A retry always sets the address
// again.
bool BootloaderProtocol::WriteBlocks(int address, const QByteArray& data, int blockSize, bool eeprom,
                                     bool checked, bool setAddressOnce) {
  const KeepAliveHold hold(*this);
  lastError_.clear();
  const ProgressScope progress(BeginProgress(int(data.size()), data.size() > 256));
  ProgressText(eeprom ? QStringLiteral("Writing EEProm ...") : QStringLiteral("Writing Flash ..."));
  const int start = address == kContinue ? currentAddress_ : address;
  bool ok = !setAddressOnce || address == kContinue || SetAddress(address);
  for (int done = 0; ok && done < data.size();) {
    // The max keeps a block size of 0 from making empty blocks that never advance.
    QByteArray block = data.mid(done, std::max(1, blockSize));
    const int n = int(block.size());
    // Atmel flash blocks are padded with 0xFF to whole pages; for example, 200 bytes with 128-byte
    // pages get 56 bytes of padding. Progress counts only the data bytes.
    if (!eeprom && kind_ == BootKind::atmQXB && info_.pageSize > 0 && n % info_.pageSize != 0)
      block.append(QByteArray(info_.pageSize - n % info_.pageSize, static_cast<char>(0xFF)));
    // Programming the same bytes at the same place twice leaves the same memory: a block whose answer was
    // damaged or lost is sent once more from its start.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool addressed =
          attempt == 0 ? setAddressOnce || SetAddress(start + done) : SetAddress(start + done);
      ok = addressed && (checked ? SetBufferChecked(block) : SetBuffer(block)) &&
           (eeprom ? ProgramEeprom() : ProgramFlash());
      if (ok) break;
    }
    if (ok) {
      ProgressStep(n);
      done += n;
    }
  }
  if (!ok) {
    lastError_ = eeprom ? QStringLiteral("Error writing to the EEPROM!")
                        : QStringLiteral("Error writing to the Flash!");
    if (LogActive()) LogRedLn(lastError_);
  }
  return ok;
}

bool BootloaderProtocol::WriteEeprom(int address, const QByteArray& data) {
  // EEPROM goes in buffer-size blocks, each with its own address, without the size check.
  return WriteBlocks(address, data, info_.bufferSize, true, false, false);
}

bool BootloaderProtocol::WriteFlashPaged(int address, const QByteArray& data) {
  const int page = std::max(1, info_.pageSize);
  // Each block is the largest whole number of pages that fits the buffer, and never less than one
  // page. For example, a 1000-byte buffer with 128-byte pages gives 896-byte blocks.
  return WriteBlocks(address, data, std::max(1, info_.bufferSize / page) * page, false, false, true);
}

bool BootloaderProtocol::WriteFlashBuffered(int address, const QByteArray& data) {
  // Flash goes in buffer-size blocks with the size check, and the address is set once.
  return WriteBlocks(address, data, info_.bufferSize, false, true, true);
}

// ---- Keep-alive ---------------------------------------------------------------------------------------

void BootloaderProtocol::KeepAliveTick() {
  // Returns early if a hold stopped the timer before this tick ran, or if the connection is not
  // up. Logging is muted below level 4 and the line's errors are quiet. Any exception counts as a
  // failure. The timer restarts only while still connected and not held. A failure closes the line
  // and marks the connection lost, after the lock is released.
  bool ok = false;
  {
    std::lock_guard lock(lock_);
    if (!keepAliveTimer_->isActive() || status_ != StatusConnected) return;
    keepAliveTimer_->stop();
    const bool quiet = LogActive() && LogLevel() < 4;
    if (quiet) SuspendLogging();
    const ScopeGuard resume([quiet] {
      if (quiet) ResumeLogging();
    });
    Line().SetQuietErrors(true);
    const ScopeGuard loud([this] { Line().SetQuietErrors(false); });
    try {
      ok = KeepAlive();
    } catch (...) {
      ok = false;
    }
    if (ok && status_ == StatusConnected && holdNesting_ == 0) keepAliveTimer_->start();
  }
  if (!ok) {
    Line().Close();
    SetStatus(StatusLost);
  }
}

// ---- Connecting ---------------------------------------------------------------------------------------

bool BootloaderProtocol::OpenTransport() {
  // Only the linker logs its opening.
  if (useUsb_ && LogActive()) {
    LogNavy(BootKindName(kind_) + QStringLiteral(" Open "));
    LogGreenLn(QStringLiteral("USB") + (line_->Connected() ? QStringLiteral(" allready open") : QString()));
  }
  return line_->Open(false);
}

// Returns whether the line closed; the status becomes StatusClosed either way.
bool BootloaderProtocol::Close() {
  {
    std::lock_guard lock(lock_);
    keepAliveTimer_->stop();
  }
  const bool closed = Line().Close();
  SetStatus(StatusClosed);
  return closed;
}

// Like Close, but the status becomes StatusLost and the result of closing is ignored.
void BootloaderProtocol::ConnectionLost() {
  {
    std::lock_guard lock(lock_);
    keepAliveTimer_->stop();
  }
  Line().Close();
  SetStatus(StatusLost);
}

// The frame is kBootSignPreamble zero bytes, the start byte, then the sign with its own CRC, so
// SendFrame adds no further CRC. The reply is read as boot info, with SizeOfBootInfo bytes and no
// acknowledgement check. Logging below level 3 is muted so that repeated tries do not fill the
// log.
bool BootloaderProtocol::BootStart(const QString& sign) {
  if (!useUsb_) Line().ClearBuffers();
  const bool quiet = LogActive() && LogLevel() < 3;
  if (quiet) SuspendLogging();
  const ScopeGuard resume([quiet] {
    if (quiet) ResumeLogging();
  });
  LogSection section(QStringLiteral("BOOTSTART"), LogColor::Navy);
  const KeepAliveHold hold(*this);
  currentCommand_ = CMD_BOOTSIGN;
  const QByteArray chars = sign.toLatin1();
  QByteArray frame(kBootSignPreamble, '\0');
  frame.append(static_cast<char>(kBootSignStart));
  frame.append(WithBootloaderCrc(chars));
  const bool ok = SendFrame(frame, false) && Receive(SizeOfBootInfo(), 0, true);
  if (section.Logging())
    section.Append(ok ? QStringLiteral("OK") : BootloaderAckText(lastAck_),
                   ok ? LogColor::Green : LogColor::Red);
  return ok;
}

// Finds the last success code in the reply. Counting back from it come the four version bytes
// (only with FLAG_Versioning), the boot page count, the bootloader version, then the short id (low
// byte at k-3, high byte at k-4); the bytes before that are the info text. For example, with nine
// bytes and the code at index 8, the info text is bytes 0 to 3. A failure after the reset may
// leave some fields of info filled.
bool BootloaderProtocol::DecodeBootInfo(const QByteArray& reply, bool twoWire, BootDeviceInfo& info,
                                        BootKind& kind, std::uint8_t& successCode) {
  info = BootDeviceInfo{};
  kind = BootKind::AutoQXB;
  const auto b = [&](int i) { return i >= 0 && i < reply.size() ? static_cast<std::uint8_t>(reply[i]) : 0; };
  int k = int(reply.size()) - 1;
  while (k >= 0 && !IsBootSuccess(b(k))) --k;
  // At least five bytes must come before the code.
  if (k + 1 <= 5) return false;
  const std::uint8_t code = b(k);
  info.cryptography = code & FLAG_Crypt;
  info.flashEncrypted = code & FLAG_CryptFLASH;
  info.eepromEncrypted = code & FLAG_CryptE2;
  info.versioning = code & FLAG_Versioning;
  if (info.versioning) {
    if (k < 9) return false;
    info.appVersionText =
        QStringLiteral("%1.%2.%3.%4").arg(b(k - 1)).arg(b(k - 2)).arg(b(k - 3)).arg(b(k - 4));
    info.appVersion = b(k - 1) * 1000 + b(k - 2) * 100 + b(k - 3) * 10 + b(k - 4);
    k -= 4;
  }
  const int bootPages = b(k - 1);
  info.bootloaderVersion = b(k - 2);
  const std::uint32_t shortId = std::uint32_t(b(k - 4)) * 256 + b(k - 3);
  info.infoText = reply.left(std::max(0, k - 4));
  info.infoCrc = BootloaderCrc(info.infoText);
  info.connection = twoWire ? QStringLiteral("2-Wire") : QStringLiteral("1-Wire");
  const int row = shortId ? FindAVRByShortId(shortId) : 0;
  // An id of 0 or one not in the device table fails the decode.
  if (row <= 0) return false;
  const AvrDevice& d = AVRDevice(row);
  info.tableIndex = row;
  info.name = d.DeviceName();
  info.signature = d.Signature;
  info.sramSize = d.SRAMSize;
  info.eepromSize = d.EEPromSize;
  info.flashSize = d.FlashSize;
  info.pageSize = d.PageSize;
  info.sramStart = d.DataStart;
  info.bootloaderSize = bootPages * d.PageSize;
  if (d.Signature >= 0x1E0000) {
    kind = BootKind::atmQXB;
    // All SRAM pages but one, plus 24 bytes. For example, 1024 bytes of SRAM with 64-byte pages
    // give 64 × 15 + 24 = 984.
    info.bufferSize = d.PageSize > 0 ? d.PageSize * (d.SRAMSize / d.PageSize - 1) + 24 : 0;
    info.appFlashSize = d.FlashSize - info.bootloaderSize;
  } else {
    kind = BootKind::silQXB;
    // Signatures in this range get a 256-byte buffer and all others 512, with 7168 bytes of flash
    // for the app.
    info.bufferSize = d.Signature >= 0x3001 && d.Signature <= 0x30F3 ? 256 : 512;
    info.appFlashSize = 7168;
  }
  successCode = code;
  return true;
}

void BootloaderProtocol::LogDeviceInfo() const {
  const auto line = [](const char* label, const QString& value) {
    LogBlue(QString::fromLatin1(label));
    LogGreenLn(QLatin1Char(' ') + value);
  };
  const auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
  LogBlue(QStringLiteral("FOUND:"));
  LogFuchsiaLn(info_.name + QLatin1Char('[') + QString::fromLatin1(info_.infoText) + QLatin1Char('|') +
               info_.appVersionText + QLatin1Char(']'));
  line("Connection:            ", info_.connection);
  line("Device name:           ", info_.name);
  line("Device signature:      ", QLatin1Char('$') + HexDigits(info_.signature, 6));
  line("SRAM size:             ", QString::number(info_.sramSize));
  line("EEPROM size:           ", QString::number(info_.eepromSize));
  line("FLASH size:            ", QString::number(info_.flashSize));
  line("FLASH size for app:    ", QString::number(info_.appFlashSize));
  line("FLASH page pize:       ", QString::number(info_.pageSize));
  line("Bootloader size:       ", QString::number(info_.bootloaderSize));
  line("Buffersize for data:   ", QString::number(info_.bufferSize));
  line("SRAM start address:    ", QString::number(info_.sramStart));
  line("Bootloader version:    ", QString::number(info_.bootloaderVersion));
  line("Versioning supported : ", yesNo(info_.versioning));
  line("Cryptography supported:", yesNo(info_.cryptography));
  line("FLASH data encrypted:  ", yesNo(info_.flashEncrypted));
  line("EEPROM data encrypted: ", yesNo(info_.eepromEncrypted));
  line("Bootloader info:       ", QString::fromLatin1(info_.infoText));
  line("App software version : ", info_.appVersionText);
}

// Unless reconnecting, an existing connection returns true, and a connect that is still waiting
// makes this call return false.
bool BootloaderProtocol::Connect(bool reconnect, bool waitForPowerUp, const QString& waitText) {
  abort_ = false;
  if (!reconnect) {
    if (status_ == StatusConnected) return true;
    if (status_ == StatusWaiting) return false;
  }
  // The linker never waits for power-up.
  if (useUsb_) waitForPowerUp = false;
  // Waiting without end needs a Cancel the user can press. Without one (a text display) the ESC gets the
  // tries of a connect without the wait, while the prompt says what to do.
  const bool prompt = waitForPowerUp;
  if (!ProgressCancelOffered()) waitForPowerUp = false;
  // Two tries over the linker or in multi-ESC mode, otherwise ten.
  const int attempts = useUsb_ || multiEscMode_ ? 2 : 10;
  kind_ = BootKind::AutoQXB;
  successCode_ = 0;
  // How quickly answers come is the line's (the adapter's, the flight controller's) at its rate: an ESC
  // connected on the same line and rate keeps what was timed, as the ESCs behind a flight controller do.
  const QString line = Line().Name() + QLatin1Char('@') + QString::number(baud_);
  if (line != timedLine_) {
    timedLine_ = line;
    slowestAnswerMs_ = 0;
    answersTimed_ = 0;
  }
  if (!OpenTransport()) {
    Line().Close();
    SetStatus(StatusClosed);
    return false;
  }
  SetStatus(StatusWaiting);
  LogSection section(reconnect ? QStringLiteral("Reconnect Device:") : QStringLiteral("Waiting for Device:"),
                     LogColor::Navy);
  bool windowOwned = false;
  const ScopeGuard closeWindow([&windowOwned] { EndProgress(windowOwned); });
  bool connected = false;
  int tries = 0;
  while (!connected && !abort_) {
    ProcessMessages();
    // The second sign is tried with bootsign_ swapped for it, because SizeOfBootInfo reads
    // bootsign_. The guard puts the first sign back, even if an exception is thrown.
    bool answered = BootStart(bootsign_);
    if (!answered && !bootsign2_.isEmpty()) {
      const QString first = bootsign_;
      bootsign_ = bootsign2_;
      const ScopeGuard back([this, first] { bootsign_ = first; });
      answered = BootStart(bootsign2_);
    }
    if (answered) {
      // Also latches the success code from the boot info, so AckAccepted takes only that code from
      // then on.
      connected = DecodeBootInfo(data_, TwoWire(), info_, kind_, successCode_);
      if (LogActive()) {
        if (connected)
          LogGreenLn(QStringLiteral("OK: ") + info_.name);
        else
          LogRedLn(QStringLiteral("BOOTINFO WRONG"));
      }
      if (!connected) successCode_ = 0;
    }
    if (connected) break;
    ++tries;
    if (!waitForPowerUp && tries >= attempts) break;
    // The prompt is shown once, after a failed try, and only if no progress window is already
    // open. windowOwned makes the guard close only a window that this call opened.
    if (prompt && !windowOwned && !ProgressWindowOpen()) {
      if (waitForPowerUp)
        windowOwned = ShowInfo(waitText, true, [this] { abort_ = true; });
      else
        windowOwned = ShowInfo(waitText, false);
    }
    if (waitForPowerUp && ProgressCancelPressed()) abort_ = true;
  }
  // On failure the line closes and the kind returns to AutoQXB, so GetKind reports auto-detection
  // again.
  if (!connected) {
    section.Append(abort_ ? QStringLiteral("ABORTED") : QStringLiteral("FAILED"), LogColor::Red);
    std::lock_guard lock(lock_);
    keepAliveTimer_->stop();
    Line().Close();
    kind_ = BootKind::AutoQXB;
    SetStatus(StatusClosed);
    return false;
  }
  section.Close(true);
  if (LogActive()) LogDeviceInfo();
  // Entering StatusConnected starts the keep-alive timer before onConnect_ runs.
  SetStatus(StatusConnected);
  if (onConnect_) onConnect_(info_);
  return true;
}

}  // namespace quorix
