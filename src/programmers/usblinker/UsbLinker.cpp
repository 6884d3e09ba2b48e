/*
 * Talks to an ArduinoUSBLinker over one serial port, whose settings line it parses into
 * `settings_`. ConnectLinker looks for the linker by sending "$M<" at one speed after another
 * until a reply parses. WriteSettings reads the settings again, then sends each staged value that
 * differs, checking every reply, and can end with the store command. Every reply goes through
 * ReadLine, with a deadline, and then ReadSettings, which parses it. The Select/Set calls only
 * stage values in optionals; nothing reaches the linker before WriteSettings. SetArduinoLinkerBaud
 * runs connect, stage, write and close on a linker of its own.
 */
#include "programmers/usblinker/UsbLinker.h"

#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "logging/Log.h"
#include "logging/LogSection.h"

namespace quorix {

namespace {

// The speeds a linker is looked for at, after the port's current one.
constexpr int kSearchSpeeds[] = {9600, 19200, 14400, 38400, 57600, 115200, 56000, 128000, 256000, 921600};
// Both deadlines count from the start of ReadLine. Until a byte arrives the line has 200 ms; after
// that it has 500 ms from the start, not from the first byte.
constexpr int kFirstByteMs = 200;
constexpr int kWholeLineMs = 500;

}  // namespace

UsbLinker::UsbLinker() : port_(QStringLiteral("ArduinoUSBLinker Interface")) {
  port_.SetBaudRate(19200);
  port_.SetFraming(QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
  port_.SetFlowControl(QSerialPort::NoFlowControl);
  port_.Timeouts().writeMultiplier = 2;
}

bool UsbLinker::OpenLinker(bool showError) {
  return port_.OpenPort(showError);
}

bool UsbLinker::CloseLinker() {
  return port_.ClosePort();
}

void UsbLinker::Send(const QByteArray& command) {
  port_.ClearBuffers(true, false);
  port_.Write(command);
}

QString UsbLinker::ReadLine() {
  const qint64 start = MilliSeconds();
  QByteArray line;
  while (true) {
    // For example, if the first byte comes at 150 ms, the next read may wait up to 500 - 150 = 350
    // ms, and each byte after that waits less.
    const qint64 remaining = start + (line.isEmpty() ? kFirstByteMs : kWholeLineMs) - MilliSeconds();
    if (remaining <= 0) break;
    // Each read of one byte is given only the time left, so a silent linker cannot hold the loop
    // past the deadline.
    port_.Timeouts().readMultiplier = 0;
    port_.Timeouts().readConstant = int(remaining);
    const QByteArray byte = port_.Read(1);
    // An empty read means nothing came in time. The LF ends the line and is not kept.
    if (byte.isEmpty() || byte[0] == '\n') break;
    line += byte;
  }
  // A CR before the LF is dropped, so "…\r\n" and "…\n" give the same text.
  if (line.endsWith('\r')) line.chop(1);
  const QString text = QString::fromLatin1(line);
  LogBlackLn(QStringLiteral("Read: \"") + text + QLatin1Char('"'));
  LogBlackLn(
      FormatMessage(QStringLiteral("Read time: %d ms@%d baud"), {MilliSeconds() - start, port_.BaudRate()}));
  return text;
}

bool UsbLinker::ReadSettings() {
  LogSection section(QStringLiteral("ReadSettings"));
  // When the port does not open, nothing is read or parsed and `settings_` keeps what it held.
  const bool ok = OpenLinker(false) && settings_.Parse(ReadLine());
  section.Close(ok);
  return ok;
}

bool UsbLinker::TryCurrentSpeed() {
  LogBlueLn(QStringLiteral("InitRead"));
  Send("$M<");
  return ReadSettings();
}

bool UsbLinker::ConnectLinker(bool showError) {
  const QString name = PortName();
  LogSection section(QStringLiteral("AUL Connect at ") + name);
  if (!OpenLinker(showError)) {
    section.Close(false);
    return false;
  }
  const int formerBaud = port_.BaudRate();
  bool firstTry = true;
  // The current speed is tried first and then the table without it. From 19200 the order is 19200,
  // 9600, 14400, 38400, and so on.
  QList<int> speeds{formerBaud};
  for (const int speed : kSearchSpeeds)
    if (speed != formerBaud) speeds.append(speed);
  for (const int speed : speeds) {
    if (!firstTry) {
      const int previous = port_.BaudRate();
      // When a speed cannot be set, the former one is restored and the port is reopened. If
      // reopening fails, the search stops and takes the failure path below.
      if (!port_.SetBaudRate(speed)) {
        LogRedLn(QStringLiteral("AUL failed to set baudrate @%1|%2").arg(name).arg(speed));
        port_.SetBaudRate(previous);
        port_.ClosePort();
        if (!port_.OpenPort(false)) break;
        continue;
      }
    }
    LogBlueLn(QStringLiteral("AUL Connect @%1|%2").arg(name).arg(speed));
    bool found = TryCurrentSpeed();
    // Only the first speed gets a second try after the pause. Later speeds are tried once.
    if (!found && firstTry) {
      LogBlackLn(QStringLiteral("AUL Failed first try: Waiting ms %1").arg(firstTryWaitMs_));
      WaitPumping(firstTryWaitMs_);
      found = TryCurrentSpeed();
    }
    firstTry = false;
    if (found) {
      section.Close(true);
      return true;
    }
  }
  // On failure the port returns to the speed it had before, so the next attempt starts from the
  // same state.
  port_.ClosePort();
  port_.SetBaudRate(formerBaud);
  section.Close(false);
  if (showError) ErrorBox(QStringLiteral(" Unable to connect to ArduinoUSBLinker at ") + name);
  return false;
}

void UsbLinker::SelectSignalPort(QChar letter) {
  // The letter is staged even when `settings_` ignores it because the port is not offered.
  // WriteSettings applies it again to the settings it reads then.
  stagedPort_ = letter;
  settings_.SelectSignalPort(letter);
}

void UsbLinker::SelectSignalBit(int bit) {
  stagedBit_ = bit;
  settings_.SelectSignalBit(bit);
}

bool UsbLinker::WriteValue(const QString& what, char command, std::optional<int> wanted,
                           int (UsbLinkerSettings::*reported)() const) {
  // Nothing staged, or a value the linker already reports, counts as success without sending
  // anything.
  if (!wanted || *wanted == (settings_.*reported)()) {
    LogBlackLn(QStringLiteral("Skip Write ") + what);
    return true;
  }
  LogSection section(QStringLiteral("Write ") + what);
  Send(QByteArray("$M<") + command + QByteArray::number(*wanted));
  // A write succeeds only when the reply parses and reports exactly the wanted value.
  const bool ok = ReadSettings() && (settings_.*reported)() == *wanted;
  // The linker answers at its old speed and then runs at the new one.
  if (ok && command == 'R') SetBaud(*wanted);
  section.Close(ok);
  return ok;
}

bool UsbLinker::WriteSettings(bool saveToEeprom) {
  LogSection section(QStringLiteral("AUL Write Settings"));
  // The settings are read fresh, so every comparison below is made against what the linker holds
  // now.
  bool ok = OpenLinker(false);
  if (ok) {
    Send("$M<");
    ok = ReadSettings();
  }
  // The staged port and bit give the pin on the ports the linker reports now.
  std::optional<int> pin;
  // Only the staged parts change the pin. For example, reported P2 with ports D0:B8:C14 and staged
  // port B gives pin 8 + 2 = 10.
  if (ok && (stagedPort_ || stagedBit_)) {
    UsbLinkerSettings wanted = settings_;
    if (stagedPort_) wanted.SelectSignalPort(*stagedPort_);
    if (stagedBit_) wanted.SelectSignalBit(*stagedBit_);
    pin = wanted.Pin();
  }
  // Baud goes last, so the earlier commands and their replies all run at the speed the settings
  // were read at.
  ok = ok && WriteValue(QStringLiteral("Pin"), 'P', pin, &UsbLinkerSettings::Pin);
  ok = ok && WriteValue(QStringLiteral("BitTime"), 'B', stagedBitTime_, &UsbLinkerSettings::BitTime);
  ok = ok && WriteValue(QStringLiteral("Baud"), 'R', stagedBaud_, &UsbLinkerSettings::Baud);
  if (ok && saveToEeprom) {
    LogSection save(QStringLiteral("Save to EEProm"));
    Send("$M<W");
    // Storing counts as done only when the reply carries SAVED.
    ok = ReadSettings() && settings_.Saved();
    save.Close(ok);
  }
  section.Close(ok);
  return ok;
}

bool SetArduinoLinkerBaud(const QString& port, int baud, bool showError) {
  LogSection section(QStringLiteral("ArduinoUSBLinker baud rate %1:").arg(baud));
  UsbLinker linker;
  linker.SetPortName(port);
  // The search stays quiet so that only the one message below reports the failure.
  bool ok = linker.ConnectLinker(false);
  // The linker is written only when its reported baud rate differs, and never to EEPROM.
  if (ok && linker.Settings().Baud() != baud) {
    linker.SetLinkerBaud(baud);
    ok = linker.WriteSettings(false) && linker.Settings().Baud() == baud;
  }
  // The port is closed whether or not the steps succeeded.
  linker.CloseLinker();
  section.Close(ok);
  if (!ok) {
    const QString text = QStringLiteral("Unable to set baud rate to ArduinoUSBLinker at ") + port;
    LogRedLn(text);
    if (showError) ErrorBox(text);
  }
  return ok;
}

}  // namespace quorix
