/*
 * Drives the avrdude command-line tool to read and write an AVR chip's fuses, lock byte, EEPROM
 * and flash. Every public operation first makes sure the device is known (ConnectProgrammer, or a
 * detecting read in ReadFuses and ReadLockBits). It then builds -U options on files in a
 * TransferFolder, and hands them to Run, which retries and may lower the bit clock. Interpret
 * reads the exit code and output, and takes the device signature into fuses_, which sets the part
 * name and the sizes used by later calls. eepromImage_ caches the EEPROM between calls and is
 * cleared whenever an operation may change the chip's contents unseen.
 */
#include "programmers/avrdude/AvrdudeRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "base/ChildProcess.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "logging/Log.h"
#include "logging/Progress.h"
#include "programmers/usblinker/UsbLinker.h"
#include "settings/AvrDevices.h"

namespace quorix {

namespace {

// The image of a transfer file avrdude wrote; empty when there is none.
QByteArray ImageOf(const QString& file) {
  // Both a missing file and text that cannot be parsed as HEX give an empty image, which callers
  // treat as a failed read.
  if (!QFileInfo::exists(file)) return {};
  try {
    return HexTextToImage(ReadFileText(file));
  } catch (const OperationError&) {
    return {};
  } catch (const InputError&) {
    return {};
  }
}

QString MemoryOption(const char* memory, char operation, const QString& file) {
  // For example ("lfuse", 'r', "/tmp/d/r_lfuse.hex") gives "lfuse:r:/tmp/d/r_lfuse.hex:i", with
  // the file in Intel HEX.
  return QStringLiteral("%1:%2:%3:i").arg(QLatin1String(memory)).arg(QLatin1Char(operation)).arg(file);
}

// A private folder for one run's transfer files, removed with it.
struct TransferFolder {
  // QTemporaryDir replaces the XXXXXX with a unique name and by default deletes the folder and its
  // files when the object is destroyed.
  QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/quorix-avrdude-XXXXXX")};
  QString File(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

}  // namespace

AvrdudeRunner::AvrdudeRunner(AvrdudeProgrammers programmers) : programmers_(std::move(programmers)) {}

QString AvrdudeRunner::ProgramPath() const {
  // A name containing '/' is taken as a path and must be executable; a bare name is searched on
  // PATH.
  if (program_.contains(QLatin1Char('/'))) return QFileInfo(program_).isExecutable() ? program_ : QString();
  return QStandardPaths::findExecutable(program_);
}

void AvrdudeRunner::SelectProgrammer(const QString& id) {
  programmer_ = programmers_.Find(id);
  // A later SelectProgrammer resets the bit clock to the list's value, undoing an earlier
  // slow-down; the baud rate is only overridden when the list gives one above 0.
  if (!programmer_) AbortWithMessage(QStringLiteral("Unknown AVRDude Programmer: \"%1\"").arg(id));
  bitClock_ = programmer_->bitClock;
  if (programmer_->baudRate > 0) baud_ = programmer_->baudRate;
}

int AvrdudeRunner::Verbosity() const {
  // With log level 2 avrdude gets level 1; level 0 gives -1, clamped to 0, and high levels stop at
  // 3.
  return std::clamp(verbosity_.value_or(LogLevel() - 1), 0, 3);
}

int AvrdudeRunner::FlashSizeForApp() const {
  // For example, 32768 bytes of flash leave 31744 for the application in bootloader mode; the
  // result never goes below 0.
  return BootloaderMode() ? std::max(0, FlashSize() - 1024) : FlashSize();
}

void AvrdudeRunner::ResetDevice() {
  fuses_.Clear();
  eepromImage_.clear();
}

bool AvrdudeRunner::Fail(const QString& message, bool showError) {
  // The message is kept whether or not it is shown, and returning false lets callers write return
  // Fail(...).
  message_ = message;
  if (showError) AbortWithMessage(message);
  return false;
}

bool AvrdudeRunner::CheckAvailable(bool showError) {
  if (!ProgramPath().isEmpty()) return true;
  return Fail(QStringLiteral("AVRDude not available (%1)").arg(program_), showError);
}

QString AvrdudeRunner::SettingsProblem() const {
  if (!programmer_) return QStringLiteral("Programmer not in list.");
  switch (programmer_->connection) {
    case ProgrammerConnection::Invalid:
      return QStringLiteral("Invalid port \" \"");
    case ProgrammerConnection::Parallel:
      // Port numbers start at 1; Arguments turns lpt1 into /dev/parport0.
      if (lpt_ < 1) return QStringLiteral("Invalid parallel port number: lpt%1").arg(lpt_);
      break;
    case ProgrammerConnection::Serial:
      if (port_.trimmed().isEmpty()) return QStringLiteral("Invalid serial port number: \"%1\"").arg(port_);
      // Serial needs a non-blank port name and at least 300 baud.
      if (baud_ < 300) return QStringLiteral("Invalid serial port baudrate: %1").arg(baud_);
      break;
    case ProgrammerConnection::Usb:
      break;
  }
  if (programmer_->avrdudeId.isEmpty()) return QStringLiteral("Invalid programmer \" \"");
  return {};
}

QStringList AvrdudeRunner::Arguments(const QStringList& operations) const {
  QStringList args;
  // Until the signature is known the part is a guess: avrdude reads the real one and goes on.
  if (!DeviceKnown()) args << QStringLiteral("-F");
  args << QStringLiteral("-p") << part_;
  if (programmer_) {
    args << QStringLiteral("-c") << programmer_->avrdudeId;
    if (!bitClock_.isEmpty()) args << QStringLiteral("-B") << bitClock_;
    switch (programmer_->connection) {
      case ProgrammerConnection::Parallel:
        // For example, lpt_ 2 gives /dev/parport1.
        args << QStringLiteral("-P") << QStringLiteral("/dev/parport%1").arg(lpt_ - 1);
        break;
      case ProgrammerConnection::Serial:
        args << QStringLiteral("-P") << port_ << QStringLiteral("-b") << QString::number(baud_);
        break;
      case ProgrammerConnection::Usb:
        args << QStringLiteral("-P") << QStringLiteral("usb");
        break;
      case ProgrammerConnection::Invalid:
        break;
    }
  }
  args << operations;
  // Verbosity 3 adds four -v, 1 adds one, and 0 adds none.
  for (int i = 0, n = Verbosity() == 3 ? 4 : Verbosity(); i < n; ++i) args << QStringLiteral("-v");
  return args;
}

bool AvrdudeRunner::Run(const QStringList& operations, bool showError) {
  // The settings are checked before the program lookup, so a bad port is reported even when
  // avrdude is missing.
  if (const QString problem = SettingsProblem(); !problem.isEmpty()) return Fail(problem, showError);
  const QString program = ProgramPath();
  // CheckAvailable repeats the lookup and returns false with the usual "not available" message.
  if (program.isEmpty()) return CheckAvailable(showError);

  bool cancel = false;
  // The cancel callback only sets the flag that the attempt loop and RunHidden watch.
  const bool owned =
      ShowInfo(QStringLiteral("Wait for Avrdude to complete...."), true, [&] { cancel = true; });
  ProgressScope window(owned);
  // Only USB programmers are retried, up to 10 attempts; the others get one.
  const int tries = programmer_->connection == ProgrammerConnection::Usb ? 10 : 1;
  bool slowed = false;
  const QString portText = programmer_->connection == ProgrammerConnection::Usb ? QStringLiteral("usb")
                           : programmer_->connection == ProgrammerConnection::Parallel
                               ? QStringLiteral("LPT %1").arg(lpt_)
                               : port_;
  for (int attempt = 1;; ++attempt) {
    // From the third attempt on, the loop waits 500 ms before trying again.
    if (attempt >= 3) WaitPumping(500);
    ProgressText(
        QStringLiteral("Connecting %1 at %2 [%3. Try] ...").arg(programmer_->id, portText).arg(attempt));
    // The arguments are rebuilt for each attempt because bitClock_ may have changed to "8" after
    // the previous one.
    const QStringList args = Arguments(operations);
    LogBlackLn(QStringLiteral("Running AVRDude [%1.Try]: cmd: %2 %3")
                   .arg(attempt)
                   .arg(program, args.join(QLatin1Char(' '))));
    const qint64 started = MilliSeconds();
    // runs_ counts every attempt, not every call.
    ++runs_;
    // A programmer that does not answer keeps avrdude trying for minutes: the run ends once avrdude has
    // found it out of step once (or timed out five times).
    bool unanswered = false;
    QString seen;
    // Output arrives in pieces, so it is gathered in seen, where a marker split across two pieces
    // is still found. Setting cancel, which RunHidden is given, stops the running avrdude.
    const bool ran = RunHidden(program, args, exitCode_, output_, &cancel, [&](const QString& piece) {
      seen += piece;
      if (seen.contains(QLatin1String("attempt 1 of")) || seen.count(QLatin1String("timeout")) >= 5)
        unanswered = cancel = true;
      cancel = cancel || ProgressCancelPressed();
    });
    // false means the process could not be run at all, which is not retried.
    if (!ran) return Fail(QStringLiteral("AVRDude not available (%1)").arg(program), showError);
    if (unanswered) {
      // After a stop for no answer, the output is what was gathered, and exit code 1 makes the
      // attempt count as a failure.
      output_ = seen;
      exitCode_ = 1;
    }
    static const QRegularExpression prefix(QStringLiteral("avrdude(\\.exe)?(: )?"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Strips every "avrdude: " or "avrdude.exe: " prefix, in any letter case, leaving the plain
    // messages.
    output_.remove(prefix);
    output_ = output_.trimmed();
    // The slow-down happens once per Run: for a programmer whose list entry has a bitclock key, on
    // an invalid signature or on a failure after the fourth attempt. For a USB programmer failing
    // fast, attempt 5 sets -B 8, and attempts 6 to 10 use it.
    if (programmer_->hasBitClock && !slowed &&
        (output_.contains(QLatin1String("INVALID DEVICE SIGNATURE"), Qt::CaseInsensitive) ||
         (exitCode_ != 0 && attempt > 4))) {
      bitClock_ = QStringLiteral("8");
      slowed = true;
    }
    // The loop stops on a user cancel (a stop for no answer is retried instead), on success, on
    // exit code 2, on an attempt that took over 5 s, or once the attempts allowed are used up.
    if ((cancel && !unanswered) || exitCode_ == 0 || exitCode_ == 2 || MilliSeconds() - started > 5000 ||
        attempt >= tries)
      break;
  }
  return Interpret(showError);
}

bool AvrdudeRunner::Interpret(bool showError) {
  // For exit code 2 the output is shown as it is, without the "FAILED" frame.
  if (exitCode_ == 2) return Fail(output_, showError);
  if (exitCode_ != 0) return Fail(QStringLiteral("Avrdude FAILED!\n\n\"%1\"").arg(output_), showError);
  if (Verbosity() > 0) {
    // The firmware version is only looked for when avrdude was asked for verbose output.
    const int at = output_.indexOf(QLatin1String("firmware version"), 0, Qt::CaseInsensitive);
    if (at >= 0) {
      QString digits;
      // The search starts just past the 16 characters of "firmware version". Spaces, dots and
      // colons are skipped, so "Firmware Version: 2.10" gives "210", and then 210.
      for (int i = at + 16; i < output_.size(); ++i) {
        const QChar c = output_.at(i);
        if (c.isDigit()) {
          digits += c;
        } else if (c != QLatin1Char(' ') && c != QLatin1Char('.') && c != QLatin1Char(':')) {
          break;
        }
      }
      firmwareVersion_ = digits.toInt();
    }
  }
  // The signature is the first "0x" followed by six hex digits at or after "device signature".
  const int at = output_.indexOf(QLatin1String("device signature"), 0, Qt::CaseInsensitive);
  if (at >= 0) {
    static const QRegularExpression hex(QStringLiteral("0x([0-9a-fA-F]{6})"));
    const QRegularExpressionMatch match = hex.match(output_, at);
    if (match.hasMatch()) {
      const std::uint32_t signature = match.captured(1).toUInt(nullptr, 16);
      // The same known signature again changes nothing; a new one switches the device.
      if (signature != fuses_.Signature() || AvrFuses::FamilyOf(signature) == 0) {
        if (AvrFuses::FamilyOf(signature) == 0) {
          // An unknown family forgets the device, so the next call detects it again.
          ResetDevice();
          return Fail(QStringLiteral("Avrdude successfully. But unknow MCU: \"%1\"").arg(match.captured(0)),
                      showError);
        }
        fuses_.SetDevice(signature);
        // The cached EEPROM belonged to the old device.
        eepromImage_.clear();
        // With the real part name and a known signature, later runs pass it without -F.
        part_ = fuses_.DeviceName();
      }
    }
  }
  message_ = QStringLiteral("Avrdude successfully.[%1]").arg(part_);
  return true;
}

bool AvrdudeRunner::BeginConnect(bool showError) {
  ResetDevice();
  // A guessed part that avrdude is told to accept with -F until the signature is read.
  part_ = QStringLiteral("m8");
  LogBlackLn(QStringLiteral("AVRDude Connect:"));
  // Only ids containing "arduinousblinker" have their linker's baud rate set before avrdude opens
  // the port.
  if (programmer_ && programmer_->id.contains(QLatin1String("arduinousblinker"), Qt::CaseInsensitive) &&
      !PrepareUsbLinker(showError))
    return false;
  if (programmer_ && programmer_->avrdudeId.contains(QLatin1String("arduinoisp"), Qt::CaseInsensitive))
    verbosity_ = std::max(Verbosity(), 1);
  return true;
}

bool AvrdudeRunner::EndConnect(bool showError) {
  // The run succeeded but gave no usable signature.
  if (!DeviceKnown()) return Fail(QStringLiteral("Avrdude successfully. But unknow MCU: \"\""), showError);
  LogBlackLn(QStringLiteral(": ") + part_);
  return true;
}

bool AvrdudeRunner::ConnectProgrammer(bool showError) {
  if (!CheckAvailable(showError)) return false;
  // With a device already known, no run is needed.
  if (DeviceKnown()) return true;
  // Each step runs only if the one before succeeded.
  return BeginConnect(showError) && Run({}, showError) && EndConnect(showError);
}

bool AvrdudeRunner::PrepareUsbLinker(bool showError) {
  UsbLinker linker;
  linker.SetPortName(port_);
  // Tried first at the rate avrdude will speak, which the linker most likely runs at.
  linker.SetBaud(baud_);
  if (!linker.ConnectLinker(false)) {
    linker.CloseLinker();
    return Fail(QStringLiteral("No ArduinoUSBLinker found at %1").arg(port_), showError);
  }
  bool ok = true;
  // The settings are only written when the linker's baud rate differs.
  if (linker.Settings().Baud() != baud_) {
    linker.SetLinkerBaud(baud_);
    // Success needs both the write and a read-back showing the new rate.
    ok = linker.WriteSettings(true) && linker.Settings().Baud() == baud_;
  }
  // The linker is closed on both paths, so the port is free for avrdude.
  linker.CloseLinker();
  if (!ok)
    return Fail(QStringLiteral("Unable to set baud rate to ArduinoUSBLinker at %1").arg(port_), showError);
  return true;
}

bool AvrdudeRunner::ReadFuses(bool showError, bool withEeprom) {
  if (BootloaderMode()) return Fail(QStringLiteral("Cannot read fuses in bootloader mode."), showError);
  if (!CheckAvailable(showError)) return false;
  // Without a device yet, the run that detects it reads as well: the fuses and the lock byte are read
  // alike on every part, and the EEPROM as far as the part guessed has one.
  const bool detect = !DeviceKnown();
  if (detect && !BeginConnect(showError)) return false;
  // While detecting, avrdude reads as much EEPROM as the guessed part has, which may differ from
  // the device found.
  const int eepromRead = detect ? AVRDevice(FindAVRByName(part_)).EEPromSize : EEPromSize();
  TransferFolder folder;
  const QString low = folder.File("r_lfuse.hex");
  const QString high = folder.File("r_hfuse.hex");
  const QString extended = folder.File("r_efuse.hex");
  const QString lock = folder.File("r_lock.hex");
  const QString eeprom = folder.File("r_eeprom.eep");
  QStringList options{QStringLiteral("-U"), MemoryOption("lfuse", 'r', low),
                      QStringLiteral("-U"), MemoryOption("hfuse", 'r', high),
                      QStringLiteral("-U"), MemoryOption("lock", 'r', lock)};
  // The efuse is only read in this run when the device already known has one.
  if (fuses_.HasExtendedFuse()) options << QStringLiteral("-U") << MemoryOption("efuse", 'r', extended);
  if (withEeprom) options << QStringLiteral("-U") << MemoryOption("eeprom", 'r', eeprom);
  if (!Run(options, showError)) return false;
  if (detect && !EndConnect(showError)) return false;
  // A device found with an extended fuse has it read on its own.
  if (detect && fuses_.HasExtendedFuse() &&
      !Run({QStringLiteral("-U"), MemoryOption("efuse", 'r', extended)}, showError))
    return false;
  // Each fuse file holds one byte, and a missing or empty file leaves the byte unset.
  const auto first = [](const QString& file, std::optional<std::uint8_t>& byte) {
    const QByteArray image = ImageOf(file);
    if (!image.isEmpty()) byte = std::uint8_t(image.at(0));
  };
  std::optional<std::uint8_t> l, h, e, k;
  first(low, l);
  first(high, h);
  first(lock, k);
  if (fuses_.HasExtendedFuse()) first(extended, e);
  // The low, high and lock bytes are all required, and the extended one when the device has it.
  if (!l || !h || !k || (fuses_.HasExtendedFuse() && !e))
    return Fail(QStringLiteral("Avrdude FAILED!\n\n\"%1\"").arg(output_), showError);
  fuses_.Set(AvrFuses::Low, *l);
  fuses_.Set(AvrFuses::High, *h);
  // A device without an extended fuse records 0.
  fuses_.Set(AvrFuses::Extended, e.value_or(0));
  fuses_.Set(AvrFuses::LockByte, *k);
  if (withEeprom) {
    // Only what avrdude read: the part guessed may have less EEPROM than the device found.
    QByteArray image = ImageOf(eeprom).left(eepromRead);
    // For example, if the guessed part has 512 bytes and the device 1024, the cache holds 512
    // bytes. A later ReadEepromRange past byte 512 then reads the EEPROM again.
    if (image.size() < eepromRead) image.append(QByteArray(eepromRead - image.size(), char(0xFF)));
    eepromImage_ = image.left(EEPromSize());
  }
  return true;
}

bool AvrdudeRunner::ReadLockBits(bool showError) {
  if (BootloaderMode()) return Fail(QStringLiteral("Cannot read fuses in bootloader mode."), showError);
  if (!CheckAvailable(showError)) return false;
  const bool detect = !DeviceKnown();
  if (detect && !BeginConnect(showError)) return false;
  TransferFolder folder;
  const QString lock = folder.File("r_lock.hex");
  if (!Run({QStringLiteral("-U"), MemoryOption("lock", 'r', lock)}, showError)) return false;
  if (detect && !EndConnect(showError)) return false;
  const QByteArray image = ImageOf(lock);
  if (image.isEmpty()) return Fail(QStringLiteral("Avrdude FAILED!\n\n\"%1\"").arg(output_), showError);
  fuses_.Set(AvrFuses::LockByte, std::uint8_t(image.at(0)));
  return true;
}

QByteArray AvrdudeRunner::SizedEeprom(QByteArray image) const {
  // Erased EEPROM reads as 0xFF, so the padding matches a blank chip.
  if (image.size() < EEPromSize()) image.append(QByteArray(EEPromSize() - image.size(), char(0xFF)));
  return image;
}

QStringList AvrdudeRunner::FuseOptions(const AvrFuseWrite& fuses, const AvrFuses& model) {
  AvrFuses copy;
  // The given bytes go through a copy of the device model with SetUnusedBits(false) applied, and
  // the copy's values are the ones written.
  copy.Assign(model);
  copy.Set(AvrFuses::Low, fuses.low);
  copy.Set(AvrFuses::High, fuses.high);
  copy.Set(AvrFuses::Extended, fuses.extended);
  copy.Set(AvrFuses::LockByte, fuses.lock);
  copy.SetUnusedBits(false);
  QStringList options;
  const struct {
    std::uint8_t given;
    AvrFuses::Byte byte;
    const char* memory;
  } bytes[] = {{fuses.low, AvrFuses::Low, "lfuse"},
               {fuses.high, AvrFuses::High, "hfuse"},
               {fuses.extended, AvrFuses::Extended, "efuse"},
               {fuses.lock, AvrFuses::LockByte, "lock"}};
  for (const auto& b : bytes) {
    // A given value of 0 means "leave alone", and efuse is skipped on devices without one.
    if (b.given == 0 || (b.byte == AvrFuses::Extended && !model.HasExtendedFuse())) continue;
    // The value goes as two hex digits in avrdude's immediate mode, for example "lock:w:0x05:m".
    options << QStringLiteral("-U")
            << QStringLiteral("%1:w:0x%2:m")
                   .arg(QLatin1String(b.memory))
                   .arg(copy.Get(b.byte), 2, 16, QLatin1Char('0'));
  }
  return options;
}

bool AvrdudeRunner::WriteFuses(const AvrFuseWrite& fuses, bool showError) {
  if (BootloaderMode()) return Fail(QStringLiteral("Cannot write fuses in bootloader mode."), showError);
  if (!ConnectProgrammer(showError)) return false;
  LogBlackLn(QStringLiteral("WriteFuses: "));
  const QStringList options = FuseOptions(fuses, fuses_);
  // With nothing to write, there is no run, and the call succeeds.
  if (options.isEmpty()) return true;
  return Run(options, showError);
}

bool AvrdudeRunner::ReadEepromRange(QByteArray& data, int address, int length, bool showError) {
  if (!ConnectProgrammer(showError)) return false;
  // The cache serves the range when it covers it: address 100 with length 50 needs at least 150
  // bytes. Otherwise the whole EEPROM is read again.
  if (eepromImage_.size() < address + length) {
    TransferFolder folder;
    const QString file = folder.File("r_eeprom.eep");
    if (!Run({QStringLiteral("-U"), MemoryOption("eeprom", 'r', file)}, showError)) return false;
    if (!QFileInfo::exists(file))
      return Fail(QStringLiteral("Avrdude FAILED!\n\n\"%1\"").arg(output_), showError);
    eepromImage_ = SizedEeprom(ImageOf(file));
    if (eepromImage_.size() < address + length)
      eepromImage_.append(QByteArray(address + length - eepromImage_.size(), char(0xFF)));
  }
  data = eepromImage_.mid(address, length);
  return true;
}

bool AvrdudeRunner::ReadFlashRange(QByteArray& data, int address, int length, bool showError) {
  if (!ConnectProgrammer(showError)) return false;
  TransferFolder folder;
  const QString file = folder.File("r_flash.hex");
  // Flash is not cached, so every range read reads the whole flash.
  if (!Run({QStringLiteral("-U"), MemoryOption("flash", 'r', file)}, showError)) return false;
  if (!QFileInfo::exists(file))
    return Fail(QStringLiteral("Avrdude FAILED!\n\n\"%1\"").arg(output_), showError);
  QByteArray image = ImageOf(file);
  if (image.size() < address + length) image.append(QByteArray(address + length - image.size(), char(0xFF)));
  data = image.mid(address, length);
  return true;
}

bool AvrdudeRunner::WriteEepromImage(const QByteArray& data, int address, bool showError) {
  if (!ConnectProgrammer(showError)) return false;
  TransferFolder folder;
  const QString file = folder.File("w_eeprom.eep");
  // The HEX records start at `address`, so avrdude writes only that range.
  if (!WriteHexFile(data, quint32(address), file, false))
    return Fail(QStringLiteral("Cannot write the file %1").arg(file), showError);
  // Whether the cache covers the range is decided before the run, which may change nothing else in
  // it.
  const bool known = eepromImage_.size() >= address + data.size();
  // -D stops avrdude from erasing the chip before the write. After a failure the EEPROM contents
  // are uncertain, so the cache is dropped.
  if (!Run({QStringLiteral("-D"), QStringLiteral("-U"), MemoryOption("eeprom", 'w', file)}, showError)) {
    eepromImage_.clear();
    return false;
  }
  if (known) {
    // The cache is patched with what was written, so later reads of the range need no run.
    eepromImage_.replace(address, data.size(), data);
  } else {
    eepromImage_.clear();
  }
  return true;
}

bool AvrdudeRunner::WriteFlashFile(const QString& file, bool showError, const QStringList& extraOptions) {
  if (!ConnectProgrammer(showError)) return false;
  // The file goes to avrdude as a copy of our own, whatever its name holds (blanks, colons, dashes).
  TransferFolder folder;
  const QString copy = folder.File("w_flash.hex");
  if (!QFile::copy(file, copy)) return Fail(QStringLiteral("Cannot read the file %1").arg(file), showError);
  // The extra options come before the -U, as avrdude options.
  return Run(extraOptions + QStringList{QStringLiteral("-U"), MemoryOption("flash", 'w', copy)}, showError);
}

bool AvrdudeRunner::WriteFlashImage(const QByteArray& data, int address, bool verify, bool showError) {
  if (!ConnectProgrammer(showError)) return false;
  TransferFolder folder;
  const QString file = folder.File("w_flash.hex");
  if (!WriteHexFile(data, quint32(address), file, false))
    return Fail(QStringLiteral("BinStringToHexFile Failed for Flash"), showError);
  QStringList options{QStringLiteral("-D"), QStringLiteral("-U"), MemoryOption("flash", 'w', file)};
  // -V turns off avrdude's read-back verification.
  if (!verify) options.prepend(QStringLiteral("-V"));
  return Run(options, showError);
}

bool AvrdudeRunner::EraseChip(bool showError) {
  if (!ConnectProgrammer(showError)) return false;
  // The erase may clear the EEPROM too, so the cache is dropped before the run.
  eepromImage_.clear();
  return Run({QStringLiteral("-e")}, showError);
}

bool AvrdudeRunner::FlashFirmware(const QByteArray& flash, const QByteArray& eeprom,
                                  const AvrFuseWrite& fuses, bool showError) {
  if (!ConnectProgrammer(showError)) return false;
  LogBlackLn(QStringLiteral("WriteComplete: "));
  // In bootloader mode the image is cut to the application area below the bootloader.
  QByteArray image = BootloaderMode() ? flash.left(FlashSizeForApp()) : flash;
  while (!image.isEmpty() && image.back() == char(0xFF)) image.chop(1);
  // A flash image that is all 0xFF or empty throws rather than returning false.
  if (image.isEmpty())
    throw OperationError(QStringLiteral("Empty Flash: WriteComplete not for EEprom only."));
  TransferFolder folder;
  const QString flashFile = folder.File("w_flash.hex");
  const QString eepromFile = folder.File("w_eeprom.eep");
  if (!WriteHexFile(image, 0, flashFile, false))
    return Fail(QStringLiteral("BinStringToHexFile Failed for Flash"), showError);
  QStringList options{QStringLiteral("-e"), QStringLiteral("-U"), MemoryOption("flash", 'w', flashFile)};
  if (!eeprom.isEmpty()) {
    // If the EEPROM file cannot be made, this is logged, and the flash is still written without
    // the EEPROM.
    if (WriteHexFile(eeprom, 0, eepromFile, false)) {
      options << QStringLiteral("-U") << MemoryOption("eeprom", 'w', eepromFile);
    } else {
      LogRedLn(QStringLiteral("BinStringToHexFile Failed for EEprom "));
    }
  }
  // Fuses are only written over ISP, never through a bootloader.
  if (!BootloaderMode()) options << FuseOptions(fuses, fuses_);
  // The erase and the EEPROM write change the chip, so the cache no longer holds.
  eepromImage_.clear();
  return Run(options, showError);
}

}  // namespace quorix
