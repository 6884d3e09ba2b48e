#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "programmers/AvrFuses.h"
#include "programmers/avrdude/AvrdudeProgrammers.h"

namespace quorix {

// The four fuse bytes to write; a byte of 0 is not written.
struct AvrFuseWrite {
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  std::uint8_t extended = 0;
  std::uint8_t lock = 0;
};

// Programs an ATmega by running the system's avrdude with an argument list (never through a shell): the
// programmer, port and part, the operations as -U options on transfer files in a private temporary folder
// made for each run, retries for USB programmers with a slower bit clock as the fall-back, and what the
// output says (the device signature, the firmware version, the failure). A failure keeps its text in
// LastMessage(); with `showError` it is shown and the operation ends (AbortWithMessage).
class AvrdudeRunner {
 public:
  explicit AvrdudeRunner(AvrdudeProgrammers programmers = AvrdudeProgrammers::Load());

  // The avrdude to run: a path, or a name looked up on PATH ("avrdude").
  void SetProgram(const QString& program) { program_ = program; }
  // The program's path; empty when it cannot be found.
  QString ProgramPath() const;

  const AvrdudeProgrammers& Programmers() const { return programmers_; }
  // Chooses the programmer; an id the list does not have ends the operation with "Unknown AVRDude
  // Programmer: "<id>"".
  void SelectProgrammer(const QString& id);
  const std::optional<AvrdudeProgrammer>& Programmer() const { return programmer_; }
  // The serial port's device name (a full path or "ttyUSB0").
  void SetPort(const QString& port) { port_ = port; }
  const QString& Port() const { return port_; }
  void SetParallelPort(int lpt) { lpt_ = lpt; }
  int ParallelPort() const { return lpt_; }
  void SetBaudRate(int baud) { baud_ = baud; }
  int BaudRate() const { return baud_; }
  void SetPart(const QString& part) { part_ = part; }
  const QString& Part() const { return part_; }
  // 0..3: how much avrdude says (-v repeated); by default one less than the log's detail level.
  void SetVerbosity(int level) { verbosity_ = level; }
  int Verbosity() const;
  // The programmer is a serial bootloader: fuses and lock bits are out of reach.
  bool BootloaderMode() const { return programmer_ && programmer_->IsBootloader(); }

  // The program exists; otherwise "AVRDude not available (<path>)".
  bool CheckAvailable(bool showError);
  // Detects the device (one run without operations) when none is known yet.
  bool ConnectProgrammer(bool showError);
  bool DeviceKnown() const { return fuses_.Signature() != 0; }
  // Forgets the device, so that the next connect detects it again.
  void ResetDevice();

  // Reads the fuses and the lock byte (and with `withEeprom` the EEPROM, which later range reads then take
  // from); without a device known yet, the same run detects it.
  bool ReadFuses(bool showError, bool withEeprom = false);
  // Reads the lock byte alone (into Fuses()); without a device known yet, the same run detects it.
  bool ReadLockBits(bool showError);
  bool WriteFuses(const AvrFuseWrite& fuses, bool showError);
  bool ReadEepromRange(QByteArray& data, int address, int length, bool showError);
  bool ReadFlashRange(QByteArray& data, int address, int length, bool showError);
  bool WriteEepromImage(const QByteArray& data, int address, bool showError);
  // Writes a HEX file to the flash; `extraOptions` go in front of the write ("-D").
  bool WriteFlashFile(const QString& file, bool showError, const QStringList& extraOptions = {});
  // Writes `data` into the flash at `address` without erasing first (after EraseChip); avrdude reads it
  // back unless `verify` is false.
  bool WriteFlashImage(const QByteArray& data, int address, bool verify, bool showError);
  bool EraseChip(bool showError);
  // Erase, flash, EEPROM and the fuses that are not 0, in one run.
  bool FlashFirmware(const QByteArray& flash, const QByteArray& eeprom, const AvrFuseWrite& fuses,
                     bool showError);

  std::uint32_t DeviceSignature() const { return fuses_.Signature(); }
  int FlashSize() const { return fuses_.FlashSize(); }
  // The flash an application may use: all of it over ISP; below the bootloader in bootloader mode.
  int FlashSizeForApp() const;
  int EEPromSize() const { return fuses_.EEPromSize(); }
  // The device and the fuses as last read.
  const AvrFuses& Fuses() const { return fuses_; }
  AvrFuses& Fuses() { return fuses_; }

  int LastExitCode() const { return exitCode_; }
  const QString& LastOutput() const { return output_; }
  const QString& LastMessage() const { return message_; }
  int FirmwareVersion() const { return firmwareVersion_; }
  // The runs of avrdude since the runner was made.
  int Runs() const { return runs_; }

  // The arguments of one run with `operations` (after the checks of Run).
  QStringList Arguments(const QStringList& operations) const;

 private:
  // Runs avrdude with `operations` in the transfer folder `folder`, with the retries; false with the
  // message kept (and shown with showError).
  bool Run(const QStringList& operations, bool showError);
  bool Fail(const QString& message, bool showError);
  // The reason the settings cannot make a command line; empty when they can.
  QString SettingsProblem() const;
  bool Interpret(bool showError);
  // The steps of ConnectProgrammer before and after the run that detects the device.
  bool BeginConnect(bool showError);
  bool EndConnect(bool showError);
  // The ArduinoUSBLinker on the port runs at the baud rate chosen, and keeps it as its power-on rate.
  bool PrepareUsbLinker(bool showError);
  // The EEPROM image padded with erased bytes to the device's EEPROM size.
  QByteArray SizedEeprom(QByteArray image) const;
  static QStringList FuseOptions(const AvrFuseWrite& fuses, const AvrFuses& model);

  AvrdudeProgrammers programmers_;
  std::optional<AvrdudeProgrammer> programmer_;
  QString program_ = QStringLiteral("avrdude");
  QString port_;
  int lpt_ = 1;
  int baud_ = 19200;
  QString part_ = QStringLiteral("m8");
  QString bitClock_;
  std::optional<int> verbosity_;
  AvrFuses fuses_;
  QByteArray eepromImage_;  // the EEPROM as last read or written; empty when unknown
  int exitCode_ = 0;
  QString output_;
  QString message_;
  int firmwareVersion_ = 0;
  int runs_ = 0;
};

}  // namespace quorix
