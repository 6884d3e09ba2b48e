#include "programmers/avrdude/InterfaceMaker.h"

#include <QFileInfo>

#include "base/MessageBoxes.h"
#include "base/Messages.h"
#include "logging/Log.h"
#include "settings/AvrDevices.h"

namespace quorix {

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
      break;
  }
  return {};
}

bool InterfaceMaker::MakeArduino(const ArduinoBoard& board, InterfaceFirmware kind, const QString& port,
                                 int baud, QString file) {
  if (port.trimmed().isEmpty()) {
    ErrorBox(QStringLiteral("Please select a valid COM port first"));
    return false;
  }
  runner_.SelectProgrammer(QLatin1String(board.programmer));
  runner_.ResetDevice();
  runner_.SetPort(port);
  runner_.SetBaudRate(baud);
  const QString pattern = FirmwarePattern(kind, board);
  if (file.isEmpty()) file = FindFirmware(kind, board);
  if (file.isEmpty()) {
    FileQuestion question;
    question.title = QStringLiteral("Choose firmware file for %1").arg(QLatin1String(board.name));
    question.folder = FirmwareFolder(kind);
    question.filter = QStringLiteral(" \"%1\" files|%1").arg(pattern);
    file = Messages().AskOpenFileName(question);
  }
  if (file.isEmpty() || !QFileInfo::exists(file)) {
    ErrorBox(QStringLiteral("Board is not supported yet - or missing File\n%1")
                 .arg(file.isEmpty() ? FirmwareFolder(kind) + pattern : file));
    return false;
  }
  if (MessageBox(QStringLiteral("Do you want to flash your\n\n\"%1\" at %2 with:\n\n%3?")
                     .arg(QLatin1String(board.name), port, QFileInfo(file).fileName()),
                 MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes)
    return false;
  LogBlackLn(QStringLiteral("Flashing with AVRDude:"));
  if (!runner_.ConnectProgrammer(false)) {
    ErrorBox(QStringLiteral("Arduino flash by Avrdude FAILED!\n\n%1").arg(runner_.LastMessage()));
    return false;
  }
  const std::uint32_t expected = AVRSignatureOfName(QLatin1String(board.part));
  if (runner_.DeviceSignature() != expected) {
    ErrorBox(QStringLiteral(
                 "\"Arduino %1\" should have a %2 MCU on board.\nAVRDude found instead: %3. Please check "
                 "the settings!")
                 .arg(QLatin1String(board.shortName), AVRDevice(FindAVRBySignature(expected)).DeviceName(),
                      runner_.Fuses().DeviceName()));
    return false;
  }
  if (!runner_.WriteFlashFile(file, false, {QStringLiteral("-D")})) {
    ErrorBox(QStringLiteral("Arduino flash by Avrdude FAILED!\n\n%1").arg(runner_.LastMessage()));
    return false;
  }
  InfoBox(QStringLiteral("Arduino flashed sucsessfully by Avrdude."));
  if (const QString next = Instructions(kind); !next.isEmpty()) InfoBox(next);
  return true;
}

}  // namespace quorix
