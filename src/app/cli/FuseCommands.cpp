#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/Bits.h"
#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "programmers/avrdude/AvrdudeRunner.h"

namespace quorix {

namespace {

const QString kProgrammer = QStringLiteral("programmer");
const QString kPort = QStringLiteral("port");
const QString kBaud = QStringLiteral("baud");
const QString kLock = QStringLiteral("lock");
const QString kIKnow = QStringLiteral("i-know");

std::uint8_t FuseByte(const QString& text, const QString& what) {
  const std::optional<qint64> value = ParseNumber(text.trimmed());
  if (!value || *value < 0 || *value > 0xFF)
    throw UsageError{QStringLiteral("%1: expected a byte (0x00 to 0xFF), not \"%2\"").arg(what, text)};
  return std::uint8_t(*value);
}

QString Hex2(int value) {
  return QStringLiteral("0x") + HexDigits(value, 2);
}

void PrintFuses(const AvrFuses& f) {
  Out(QStringLiteral("Device: %1\nSignature: 0x%2\nLow: %3\nHigh: %4\n")
          .arg(f.DeviceName(), HexDigits(f.Signature(), 6), Hex2(f.Get(AvrFuses::Low)),
               Hex2(f.Get(AvrFuses::High))));
  if (f.HasExtendedFuse()) Out(QStringLiteral("Extended: %1\n").arg(Hex2(f.Get(AvrFuses::Extended))));
  Out(QStringLiteral("Lock: %1\n").arg(Hex2(f.Get(AvrFuses::LockByte))));
}

int Fuses(const CliArgs& args) {
  const QStringList pos = args.Positional();
  const QString command = pos.value(0, QStringLiteral("read"));
  if (command != QLatin1String("read") && command != QLatin1String("write"))
    throw UsageError{QStringLiteral("expected read or write, not \"%1\"").arg(command)};
  if (command == QLatin1String("read") && pos.size() > 1)
    throw UsageError{QStringLiteral("unexpected argument: %1").arg(pos[1])};
  if (command == QLatin1String("write") && (pos.size() < 3 || pos.size() > 4))
    throw UsageError{QStringLiteral("write takes LFUSE HFUSE [EFUSE]")};
  if (!args.IsSet(kProgrammer)) throw UsageError{QStringLiteral("--programmer is required")};

  AvrdudeRunner runner;
  if (!runner.Programmers().Find(args.Value(kProgrammer)))
    throw UsageError{
        QStringLiteral("--programmer: not in the list: %1 (one of: %2)")
            .arg(args.Value(kProgrammer), runner.Programmers().DropDownOrder({}).join(QStringLiteral(", ")))};
  runner.SelectProgrammer(args.Value(kProgrammer));
  if (runner.Programmer()->connection == ProgrammerConnection::Serial && !args.IsSet(kPort))
    throw UsageError{
        QStringLiteral("--port is required for the serial programmer %1").arg(args.Value(kProgrammer))};
  runner.SetPort(args.Value(kPort));
  if (args.IsSet(kBaud)) {
    const std::optional<qint64> baud = ParseNumber(args.Value(kBaud));
    if (!baud || *baud < 300 || *baud > 3000000)
      throw UsageError{QStringLiteral("--baud: expected 300 to 3000000")};
    runner.SetBaudRate(int(*baud));
  }
  if (!runner.ReadFuses(true)) return CliExit::Failed;
  if (command == QLatin1String("read")) {
    PrintFuses(runner.Fuses());
    return CliExit::Ok;
  }

  const AvrFuses current = runner.Fuses();
  AvrFuses wanted;
  wanted.Assign(current);
  wanted.Set(AvrFuses::Low, FuseByte(pos[1], QStringLiteral("LFUSE")));
  wanted.Set(AvrFuses::High, FuseByte(pos[2], QStringLiteral("HFUSE")));
  if (pos.size() == 4) {
    if (!current.HasExtendedFuse())
      throw UsageError{QStringLiteral("EFUSE: the %1 has no extended fuse").arg(current.DeviceName())};
    wanted.Set(AvrFuses::Extended, FuseByte(pos[3], QStringLiteral("EFUSE")));
  }
  if (args.IsSet(kLock))
    wanted.Set(AvrFuses::LockByte, FuseByte(args.Value(kLock), QStringLiteral("--lock")));
  if (wanted == current) {
    InfoBox(QStringLiteral("Nothing to write. Fuses are already up to date."));
    return CliExit::Ok;
  }
  if (wanted.UnprogramsLockBits(current)) {
    ErrorBox(
        QStringLiteral("Lock bits cannot be disabled (unprogrammed) this way.\nThis can only be done by a "
                       "complete erase of the chip..."));
    return CliExit::Failed;
  }
  const QStringList risks = wanted.LockOutRisks(current);
  if (!risks.isEmpty() && !args.IsSet(kIKnow)) {
    Err(QStringLiteral("These fuses can lock the programmer out of the %1:\n  %2\nNothing was written. Give "
                       "--i-know to write them anyway.\n")
            .arg(current.DeviceName(), risks.join(QStringLiteral("\n  "))));
    return CliExit::Failed;
  }
  AvrFuseWrite write{wanted.Get(AvrFuses::Low), wanted.Get(AvrFuses::High), wanted.Get(AvrFuses::Extended),
                     wanted.Get(AvrFuses::LockByte)};
  // A byte that does not change is not written.
  if (write.low == current.Get(AvrFuses::Low)) write.low = 0;
  if (write.high == current.Get(AvrFuses::High)) write.high = 0;
  if (write.extended == current.Get(AvrFuses::Extended)) write.extended = 0;
  if (write.lock == current.Get(AvrFuses::LockByte)) write.lock = 0;
  if (!runner.WriteFuses(write, true) || !runner.ReadFuses(true)) return CliExit::Failed;
  AvrFuses expected = wanted;
  expected.SetUnusedBits(false);
  AvrFuses back = runner.Fuses();
  back.SetUnusedBits(false);
  if (!(back == expected)) {
    ErrorBox(QStringLiteral("Failed to write Fuses."));
    return CliExit::Failed;
  }
  InfoBox(QStringLiteral("Fuses successfully written."));
  PrintFuses(runner.Fuses());
  return CliExit::Ok;
}

}  // namespace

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
