/*
 * Implements the "fuses" command, which reads an ATmega's fuse and lock bytes through avrdude and
 * an ISP programmer, and can also write new ones. Fuses checks the positional form and the
 * options, then sets up an AvrdudeRunner with the programmer, port and baud rate. It always reads
 * the current fuses first. For read it prints them; for write it builds the wanted set from the
 * read values plus the bytes given. FuseWriter does the write, and its lock-out question is
 * answered by --i-know rather than by a prompt. FuseCommands registers the command with its
 * options and help text.
 */
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Bits.h"
#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "programmers/avrdude/AvrdudeRunner.h"
#include "programmers/avrdude/FuseWriter.h"

namespace quorix {

namespace {

// Fuses reads the options under these names and FuseCommands declares them under the same names,
// so the two always agree.
const QString kProgrammer = QStringLiteral("programmer");
const QString kPort = QStringLiteral("port");
const QString kBaud = QStringLiteral("baud");
const QString kLock = QStringLiteral("lock");
const QString kIKnow = QStringLiteral("i-know");

// Whitespace is trimmed before parsing. Text that does not parse, or that lies outside 0..255, is
// a usage error naming the argument: " 0xE2 " gives 0xE2, while "0x100" (256) is refused.
std::uint8_t FuseByte(const QString& text, const QString& what) {
  const std::optional<qint64> value = ParseNumber(text.trimmed());
  if (!value || *value < 0 || *value > 0xFF)
    throw UsageError{QStringLiteral("%1: expected a byte (0x00 to 0xFF), not \"%2\"").arg(what, text)};
  return std::uint8_t(*value);
}

QString Hex2(int value) {
  return QStringLiteral("0x") + HexDigits(value, 2);
}

// The Extended line is printed only for a device that has an extended fuse; the Lock line is
// always printed.
void PrintFuses(const AvrFuses& f) {
  Out(QStringLiteral("Device: %1\nSignature: 0x%2\nLow: %3\nHigh: %4\n")
          .arg(f.DeviceName(), HexDigits(f.Signature(), 6), Hex2(f.Get(AvrFuses::Low)),
               Hex2(f.Get(AvrFuses::High))));
  if (f.HasExtendedFuse()) Out(QStringLiteral("Extended: %1\n").arg(Hex2(f.Get(AvrFuses::Extended))));
  Out(QStringLiteral("Lock: %1\n").arg(Hex2(f.Get(AvrFuses::LockByte))));
}

int Fuses(const CliArgs& args) {
  const QStringList pos = args.Positional();
  // With no positional argument the command is "read".
  const QString command = pos.value(0, QStringLiteral("read"));
  if (command != QLatin1String("read") && command != QLatin1String("write"))
    throw UsageError{QStringLiteral("expected read or write, not \"%1\"").arg(command)};
  if (command == QLatin1String("read") && pos.size() > 1)
    throw UsageError{QStringLiteral("unexpected argument: %1").arg(pos[1])};
  // The count includes the command word: "write LFUSE HFUSE" has 3 entries and "write LFUSE HFUSE
  // EFUSE" has 4.
  if (command == QLatin1String("write") && (pos.size() < 3 || pos.size() > 4))
    throw UsageError{QStringLiteral("write takes LFUSE HFUSE [EFUSE]")};
  if (!args.IsSet(kProgrammer)) throw UsageError{QStringLiteral("--programmer is required")};

  AvrdudeRunner runner;
  // The id is checked against the runner's list before SelectProgrammer is called. The error lists
  // the valid ids in drop-down order.
  if (!runner.Programmers().Find(args.Value(kProgrammer)))
    throw UsageError{
        QStringLiteral("--programmer: not in the list: %1 (one of: %2)")
            .arg(args.Value(kProgrammer), runner.Programmers().DropDownOrder({}).join(QStringLiteral(", ")))};
  runner.SelectProgrammer(args.Value(kProgrammer));
  // Only a serial programmer needs --port. SetPort below is called whether or not --port was
  // given.
  if (runner.Programmer()->connection == ProgrammerConnection::Serial && !args.IsSet(kPort))
    throw UsageError{
        QStringLiteral("--port is required for the serial programmer %1").arg(args.Value(kProgrammer))};
  runner.SetPort(args.Value(kPort));
  // The baud rate is set only when --baud is given; otherwise the runner keeps the programmer's
  // own rate.
  if (args.IsSet(kBaud)) {
    const std::optional<qint64> baud = ParseNumber(args.Value(kBaud));
    if (!baud || *baud < 300 || *baud > 3000000)
      throw UsageError{QStringLiteral("--baud: expected 300 to 3000000")};
    runner.SetBaudRate(int(*baud));
  }
  // Both modes read the fuses first. Read prints them. Write starts from them, so that any byte
  // not given on the command line keeps its current value and the device name is known.
  if (!runner.ReadFuses(true)) return CliExit::Failed;
  if (command == QLatin1String("read")) {
    PrintFuses(runner.Fuses());
    return CliExit::Ok;
  }

  // The wanted set is a copy of the fuses just read. Only Low and High, and, when given, Extended
  // and the lock byte, are replaced.
  AvrFuses wanted;
  wanted.Assign(runner.Fuses());
  wanted.Set(AvrFuses::Low, FuseByte(pos[1], QStringLiteral("LFUSE")));
  wanted.Set(AvrFuses::High, FuseByte(pos[2], QStringLiteral("HFUSE")));
  if (pos.size() == 4) {
    // EFUSE can only be judged after the read, because only then is the device, and whether it has
    // an extended fuse, known.
    if (!wanted.HasExtendedFuse())
      throw UsageError{QStringLiteral("EFUSE: the %1 has no extended fuse").arg(wanted.DeviceName())};
    wanted.Set(AvrFuses::Extended, FuseByte(pos[3], QStringLiteral("EFUSE")));
  }
  if (args.IsSet(kLock))
    wanted.Set(AvrFuses::LockByte, FuseByte(args.Value(kLock), QStringLiteral("--lock")));
  FuseWriter::Questions questions;
  // The command line is the confirmation; fuses that lock the programmer out need --i-know as well.
  questions.askToWrite = false;
  // FuseWriter calls this with the consequences when the wanted bytes could lock the programmer
  // out. Returning false stops the write. It captures args and wanted by reference, which holds
  // because Write runs inside this function.
  questions.acceptLockOut = [&](const QStringList& consequences) {
    if (args.IsSet(kIKnow)) return true;
    Err(QStringLiteral("These fuses can lock the programmer out of the %1:\n  %2\nNothing was written. Give "
                       "--i-know to write them anyway.\n")
            .arg(wanted.DeviceName(), consequences.join(QStringLiteral("\n  "))));
    return false;
  };
  // Written prints the fuses as the runner now holds them. NothingToWrite also succeeds. Every
  // other result exits with Failed.
  switch (FuseWriter(runner).Write(wanted, questions)) {
    case FuseWriter::Result::Written:
      PrintFuses(runner.Fuses());
      return CliExit::Ok;
    case FuseWriter::Result::NothingToWrite:
      return CliExit::Ok;
    default:
      return CliExit::Failed;
  }
}

}  // namespace

// Each entry gives the command name, the positional synopsis, the options, the summary and the
// help text, followed by the handler.
std::vector<CliCommand> FuseCommands() {
  return {
      {{QStringLiteral("fuses"),
        {QStringLiteral("[read|write]"), QStringLiteral("[ARGUMENT...]")},
        {{kProgrammer, QStringLiteral("ID"),
          QStringLiteral("the ISP programmer of the list (usbasp, ArduinoISP, ...)")},
         {kPort, QStringLiteral("PORT"),
          QStringLiteral("the serial programmer's port (ttyUSB0 or a full path)")},
         {kBaud, QStringLiteral("N"),
          QStringLiteral("the serial programmer's baud rate (its own by default)")},
         {kLock, QStringLiteral("N"), QStringLiteral("write: the lock byte too")},
         {kIKnow,
          {},
          QStringLiteral("write: fuses that can lock the programmer out (reset pin or serial programming "
                         "off, debugWIRE on, a clock the board may not have) are written")}},
        QStringLiteral(
            "Reads or writes the fuses and lock bits of an ATmega through avrdude and an ISP programmer."),
        QStringLiteral(
            "read (the default) prints the device, its signature and the fuse and lock bytes.\n"
            "write LFUSE HFUSE [EFUSE] writes the bytes that change, reads them back and compares. Lock\n"
            "bits the chip has programmed cannot be unprogrammed (only a chip erase can). Fuses that can\n"
            "lock the programmer out are refused with the consequence named, unless --i-know.\n"
            "Exit codes: 0 done (or nothing to write), 1 failed or refused, 2 bad command line.")},
       Fuses},
  };
}

}  // namespace quorix
