/*
 * Turns an Arduino board or a programming box into an interface of the suite. Each path checks its
 * port or programmer, finds the firmware through FirmwareFile, asks Confirm and then flashes.
 * Arduinos are flashed with avrdude after their device signature is checked. Boxes are flashed
 * either through their own bootloader, after checking the name they report, or over ISP.
 * MakeArduino changes the runner's programmer, port and baud rate as a side effect. Failures show
 * a box and return false.
 */
#include "programmers/avrdude/InterfaceMaker.h"

#include <QFileInfo>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/MessageBoxes.h"
#include "base/Messages.h"
#include "comm/bootloader/BootloaderProtocol.h"
#include "comm/transport/SerialTransport.h"
#include "logging/Log.h"
#include "programmers/avrdude/AtmegaBoxes.h"
#include "settings/AvrDevices.h"

namespace quorix {

// Returns the interface to select and its speed. FourWay and the LCD boxes get an empty string,
// which MakeArduino then does not show.
QString InterfaceMaker::Instructions(InterfaceFirmware kind) {
  switch (kind) {
    case InterfaceFirmware::UsbLinker:
      return QStringLiteral(
                 "Please select \"ATMEL SK Bootloader (ArduinoUSBLinker)\" Interface\nand set connection "
                 "speed "
                 "between %1 and %2 baud.")
          .arg(19200)
          .arg(115200);
    case InterfaceFirmware::ArduinoIsp:
      return QStringLiteral(
                 "Please select \"ATMEL ISP Interface\" with \"ArduinoISP\" as programmer\nand set "
                 "connection "
                 "speed to %1 baud.")
          .arg(19200);
    case InterfaceFirmware::OneWire:
      return QStringLiteral("Please select \"SILABS or ATMEL Quorix Bootloader (USB/Com)\" Interface.");
    case InterfaceFirmware::FourWay:
    case InterfaceFirmware::Lcd1602Box:
    case InterfaceFirmware::Lcd4884Box:
      break;
  }
  return {};
}

// Search order: the given file, then the folder's matches, then a file dialog. Cancelling the
// variant chooser returns an empty string without any box.
QString InterfaceMaker::FirmwareFile(const QString& name, const QString& folder, const QString& pattern,
                                     QString file) {
  if (file.isEmpty()) {
    const QStringList found = FirmwareFiles(folder, pattern);
    const QStringList variants = FirmwareVariants(pattern, found);
    // The chooser is asked only when at least two variants exist. With one variant, or with no
    // chooser set, the first found file is taken.
    if (variants.size() > 1 && chooseVariant_) {
      const std::optional<QString> variant = chooseVariant_(name, variants);
      if (!variant) return {};
      // If the narrowed pattern matches nothing, file stays empty and the user is asked with the
      // dialog below.
      const QStringList narrowed = FirmwareFiles(folder, NarrowPattern(pattern, found, *variant));
      if (!narrowed.isEmpty()) file = narrowed.first();
    } else if (!found.isEmpty()) {
      file = found.first();
    }
  }
  if (file.isEmpty()) {
    FileQuestion question;
    question.title = QStringLiteral("Choose firmware file for %1").arg(name);
    question.folder = folder;
    question.filter = QStringLiteral(" \"%1\" files|%1").arg(pattern);
    file = Messages().AskOpenFileName(question);
  }
  // The message names folder plus pattern when nothing was picked, and the path itself when a
  // picked or given file does not exist.
  if (file.isEmpty() || !QFileInfo::exists(file)) {
    ErrorBox(QStringLiteral("Board is not supported yet - or missing File\n%1")
                 .arg(file.isEmpty() ? folder + pattern : file));
    return {};
  }
  return file;
}

bool InterfaceMaker::Confirm(const QString& name, const QString& port, const QString& file) {
  return MessageBox(QStringLiteral("Do you want to flash your\n\n\"%1\" at %2 with:\n\n%3?")
                        .arg(name, port, QFileInfo(file).fileName()),
                    MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
}

bool InterfaceMaker::MakeArduino(const ArduinoBoard& board, InterfaceFirmware kind, const QString& port,
                                 int baud, QString file) {
  if (port.trimmed().isEmpty()) {
    ErrorBox(QStringLiteral("Please select a valid COM port first"));
    return false;
  }
  // The runner is configured before the firmware lookup, so these settings stay even when the user
  // later declines.
  runner_.SelectProgrammer(QLatin1String(board.programmer));
  runner_.ResetDevice();
  runner_.SetPort(port);
  runner_.SetBaudRate(baud);
  file = FirmwareFile(QLatin1String(board.name), FirmwareFolder(kind), FirmwarePattern(kind, board), file);
  if (file.isEmpty() || !Confirm(QLatin1String(board.name), port, file)) return false;
  LogBlackLn(QStringLiteral("Flashing with AVRDude:"));
  if (!runner_.ConnectProgrammer(false)) {
    ErrorBox(QStringLiteral("Arduino flash by Avrdude FAILED!\n\n%1").arg(runner_.LastMessage()));
    return false;
  }
  // The expected signature comes from the board's part name and is compared with the one read on
  // connect. On a mismatch both device names are shown.
  const std::uint32_t expected = AVRSignatureOfName(QLatin1String(board.part));
  if (runner_.DeviceSignature() != expected) {
    ErrorBox(QStringLiteral(
                 "\"Arduino %1\" should have a %2 MCU on board.\nAVRDude found instead: %3. Please check "
                 "the settings!")
                 .arg(QLatin1String(board.shortName), AVRDevice(FindAVRBySignature(expected)).DeviceName(),
                      runner_.Fuses().DeviceName()));
    return false;
  }
  // "-D" stops avrdude's chip erase before writing, so only the flash file goes through the
  // board's own bootloader.
  if (!runner_.WriteFlashFile(file, false, {QStringLiteral("-D")})) {
    ErrorBox(QStringLiteral("Arduino flash by Avrdude FAILED!\n\n%1").arg(runner_.LastMessage()));
    return false;
  }
  InfoBox(QStringLiteral("Arduino flashed sucsessfully by Avrdude."));
  if (const QString next = Instructions(kind); !next.isEmpty()) InfoBox(next);
  return true;
}

bool InterfaceMaker::MakeBox(const QString& name, int kind, const QString& port, int baud, QString file) {
  if (port.trimmed().isEmpty()) {
    ErrorBox(QStringLiteral("Please select a valid COM port first"));
    return false;
  }
  const QString device = QStringLiteral("QuorixSuite-Box/Device");
  // The transport is built with the device label, and the chosen port is set through SetName.
  SerialTransport line(device);
  line.SetName(port);
  BootloaderProtocol boot(line, false, device);
  boot.SetBootsign(QStringLiteral("BOOT"));
  // The bare ATmega8 board has its RX and TX apart; a box joins them into one wire.
  boot.SetOneWire(kind != 0);
  boot.SetBaudrate(baud);
  // Waits until the box is powered up or the user cancels (nothing more to say then).
  if (!boot.Connect(false, true, QStringLiteral("Please connect and power up the QuorixSuite-Box")))
    return false;
  const QString identification = QString::fromLatin1(boot.DeviceInfo().infoText);
  // Case-insensitive substring check. The box's info text must contain the identification expected
  // for `kind`.
  if (!identification.contains(BoxIdentification(kind), Qt::CaseInsensitive)) {
    // Each exit after a successful connect closes the link before showing its box.
    boot.Close();
    ErrorBox(QStringLiteral("The box at %1 names itself \"%2\", which is not a \"%3\".\nPlease check the box "
                            "and the button you pressed!")
                 .arg(port, identification, name));
    return false;
  }
  // The variant named in the identification picks the firmware pattern, so boxes of one kind can
  // receive different files.
  const QString variant = BoxVariant(identification, kind);
  file = FirmwareFile(name, BoxFirmwareFolder(kind), BoxFirmwarePattern(kind, variant), file);
  if (file.isEmpty() || !Confirm(name, port, file)) {
    boot.Close();
    return false;
  }
  QByteArray image;
  try {
    // An unreadable hex file throws InputError, which is caught so the link can be closed before
    // the error is shown.
    image = ReadHexFileImage(file);
  } catch (const InputError& e) {
    boot.Close();
    ErrorBox(e.Text());
    return false;
  }
  while (!image.isEmpty() && image.back() == char(0xFF)) image.chop(1);
  // An image that is empty after trimming is rejected with the same message as one that is too
  // large.
  if (image.isEmpty() || image.size() > boot.GetAppFlashSize()) {
    boot.Close();
    ErrorBox(QStringLiteral("%1 does not fit into the %2 bytes of the box's flash below its bootloader.")
                 .arg(QFileInfo(file).fileName())
                 .arg(boot.GetAppFlashSize()));
    return false;
  }
  LogBlackLn(QStringLiteral("Flashing %1 through its bootloader:").arg(name));
  // The image is written in pages from address 0. The error text is taken while the link is still
  // open, and the box comes after Close.
  const bool ok = boot.WriteFlashPaged(0, image);
  const QString error = boot.LastError();
  boot.Close();
  if (!ok) {
    ErrorBox(QStringLiteral("%1 flash FAILED!\n\n%2").arg(name, error));
    return false;
  }
  InfoBox(QStringLiteral("%1 flashed successfully.").arg(name));
  return true;
}

bool InterfaceMaker::MakeBoxOverIsp(const QString& name, int kind, QString file) {
  // A runner without a programmer goes to AbortWithMessage before any firmware lookup.
  if (!runner_.Programmer()) AbortWithMessage(QStringLiteral("Programmer not in list."));
  file = FirmwareFile(name, BoxFirmwareFolder(kind), BoxFirmwarePattern(kind, {}), file);
  // A USB programmer has no port, so the confirmation shows "usb" in its place.
  const bool usb = runner_.Programmer()->connection == ProgrammerConnection::Usb;
  if (file.isEmpty() || !Confirm(name, usb ? QStringLiteral("usb") : runner_.Port(), file)) return false;
  LogBlackLn(QStringLiteral("Flashing %1 over ISP with AVRDude:").arg(name));
  runner_.ResetDevice();
  // Without -D avrdude erases the whole chip first: the file brings the box's bootloader along.
  if (!runner_.ConnectProgrammer(false) || !runner_.WriteFlashFile(file, false)) {
    ErrorBox(QStringLiteral("%1 flash by Avrdude FAILED!\n\n%2").arg(name, runner_.LastMessage()));
    return false;
  }
  InfoBox(QStringLiteral("%1 flashed successfully.").arg(name));
  return true;
}

}  // namespace quorix
