// quorix-fuzz-seeds FOLDER: writes the seed corpus of every fuzz target from the program's own files, one
// folder per target: demonstration images as Intel HEX, their settings blocks, setup files the program
// saves, a log it writes, the layout lists and the hex libraries the build makes; and for the reply targets
// the answers the emulated 4-way board and bootloader ESC give to a whole session.

#include <QDir>
#include <QFile>
#include <cstdio>

#include "CommSessions.h"
#include "EmulatedBootloaderEsc.h"
#include "FourWayBoard.h"
#include "FuzzSupport.h"
#include "ReplyScript.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/transport/LoopbackTransport.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "firmware/ResourceContainer.h"
#include "logging/Log.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"
#include "settings/SetupFiles.h"

using namespace quorix;

namespace {

QDir root;

void Seed(const char* target, const QString& name, const QByteArray& data) {
  root.mkpath(QString::fromLatin1(target));
  QFile file(root.filePath(QStringLiteral("%1/%2").arg(QString::fromLatin1(target), name)));
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

// Saves to the file names it is given, in turn.
class SavingMessages : public fuzz::QuietMessages {
 public:
  QString next;
  QString AskSaveFileName(const FileQuestion&) override { return next; }
};

QByteArray LayoutLine(const EscLayout& e) {
  return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;%8;%9;%10;%11;%12\n")
      .arg(e.Name)
      .arg(e.Reserved)
      .arg(e.DampedMinRevision)
      .arg(e.BecSteps)
      .arg(e.Description)
      .arg(e.ClockMHz)
      .arg(e.OwnHardwareData ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
      .arg(e.BootloaderPin1, e.BootloaderPin2)
      .arg(e.FuseLow)
      .arg(e.FuseHigh)
      .arg(e.FuseExtended)
      .toLatin1();
}

// Stands between the program and an emulated device and writes down each answer as a ReplyScript chunk
// (without the echo of a line that echoes, which the script adds back).
template <typename Device>
class ReplyRecorder {
 public:
  ReplyRecorder(Device& device, bool echo) : device_(device), echo_(echo) {}
  QByteArray HandleBytes(const QByteArray& in) {
    const QByteArray out = device_.HandleBytes(in);
    script_ += fuzz::ReplyScript::Chunk(echo_ && out.startsWith(in) ? out.mid(in.size()) : out);
    return out;
  }
  bool HungUp() const { return device_.HungUp(); }
  const QByteArray& Script() const { return script_; }

 private:
  Device& device_;
  bool echo_;
  QByteArray script_;
};

// One recorded session: the seed's name, the emulated ESC, the session's choice byte.
struct SessionCase {
  const char* name;
  sim::EscType esc;
  std::uint8_t choice;
};

using sim::BootloaderKind;
using sim::Mcu;

void FourWaySeeds() {
  const SessionCase cases[] = {
      {"c2-f330", {Mcu::F330, BootloaderKind::SiLabsQxb}, imC2},
      {"silabs-f330-verify", {Mcu::F330, BootloaderKind::SiLabsQxb}, imSilQXB | 0x80},
      {"silabs-f390-echo", {Mcu::F390, BootloaderKind::SiLabsQxb}, imSilQXB | 0x04},
      {"atmel-m8-verify", {Mcu::ATmega8, BootloaderKind::AtmelQxb}, imAtmQXB | 0x80},
      {"atmel-m168-echo", {Mcu::ATmega168, BootloaderKind::AtmelQxb}, imAtmQXB | 0x04 | 0x08},
      {"sk-m8", {Mcu::ATmega8, BootloaderKind::AtmelSk}, imSK},
      {"sk-m168-verify", {Mcu::ATmega168, BootloaderKind::AtmelSk}, imSK | 0x80},
  };
  for (const SessionCase& c : cases) {
    sim::FourWayBoardConfig config;
    config.escs = {c.esc};
    config.oneWire = c.choice & 0x04;
    sim::FourWayBoard board(config);
    ReplyRecorder recorder(board, config.oneWire);
    FourWayConnection connection(LoopbackTransport::To(recorder));
    const QString steps = fuzz::RunFourWaySession(connection, c.choice);
    std::fprintf(stderr, "FourWayReplies %s: %s\n", c.name, qPrintable(steps));
    Seed("FourWayReplies", QString::fromLatin1(c.name), QByteArray(1, char(c.choice)) + recorder.Script());
  }
}

void BootloaderSeeds() {
  const SessionCase cases[] = {
      {"f330-echo", {Mcu::F330, BootloaderKind::SiLabsQxb}, 0x01},
      {"f330-verify-echo", {Mcu::F330, BootloaderKind::SiLabsQxb}, 0x01 | 0x04 | 0x10},
      {"f390-echo", {Mcu::F390, BootloaderKind::SiLabsQxb}, 0x01 | 0x04},
      {"m8-echo", {Mcu::ATmega8, BootloaderKind::AtmelQxb}, 0x01 | 0x04 | 0x10},
      {"m168-multi", {Mcu::ATmega168, BootloaderKind::AtmelQxb}, 0x01 | 0x08},
  };
  for (const SessionCase& c : cases) {
    sim::BootloaderEscConfig config;
    config.type = c.esc;
    config.oneWire = c.choice & 0x01;
    sim::EmulatedBootloaderEsc esc(config);
    ReplyRecorder recorder(esc, config.oneWire);
    BootloaderConnection connection(LoopbackTransport::To(recorder), nullptr);
    const QString steps = fuzz::RunBootloaderSession(connection, c.choice);
    std::fprintf(stderr, "BootloaderReplies %s: %s\n", c.name, qPrintable(steps));
    Seed("BootloaderReplies", QString::fromLatin1(c.name), QByteArray(1, char(c.choice)) + recorder.Script());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorix-fuzz-seeds FOLDER\n");
    return 2;
  }
  fuzz::Initialize();
  SavingMessages messages;
  SetMessages(&messages);
  QDir().mkpath(QString::fromLocal8Bit(argv[1]));
  root = QDir(QString::fromLocal8Bit(argv[1]));
  fuzz::LoadDemoLayouts();

  // Settings blocks and images of the demonstration releases.
  const std::vector<QByteArray>& blocks = fuzz::DemoBlocks();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Seed("SettingsBlock", QStringLiteral("release-%1").arg(i), QByteArray("\x06", 1) + char(i) + blocks[i]);
    QByteArray block = blocks[i];
    EscSettings q;
    if (!q.DecodeBlock(block, false, false)) std::fprintf(stderr, "release %zu does not decode\n", i);
    if (i % 3 == 0) {
      Seed("IntelHex", QStringLiteral("eeprom-%1.hex").arg(i),
           HexRecordsToText(ImageToHexRecords(blocks[i], 0, true)));
    }
    // Setup files the program saves.
    messages.next = root.filePath(QStringLiteral("setup-%1.ini").arg(i));
    try {
      if (SaveToIniFile(q)) {
        QFile saved(messages.next);
        if (saved.open(QIODevice::ReadOnly))
          Seed("SetupFile", QStringLiteral("setup-%1.ini").arg(i), saved.readAll());
        saved.remove();
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "setup file %zu: %s\n", i, e.what());
    }
  }
  // A name with control characters, as a block and as the setup file the program saves of it; that file
  // with values that are no byte and with one the catalogue does not offer.
  {
    QByteArray block = blocks[0];
    block.replace(EepOffset(EepParam::Eep_Name), 16,
                  QByteArray("N\0\x1b]0;t\x07\\x1b\x9b\xa0", 14).leftJustified(16, ' '));
    Seed("SettingsBlock", QStringLiteral("control-name"), QByteArray("\x06\x00", 2) + block);
    EscSettings q;
    messages.next = root.filePath(QStringLiteral("control-name.ini"));
    if (q.DecodeBlock(block, false, false) && SaveToIniFile(q)) {
      QFile saved(messages.next);
      const QByteArray text = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
      saved.remove();
      Seed("SetupFile", QStringLiteral("control-name.ini"), text);
      int n = 0;
      for (const char* entry :
           {"Eep_Pgm_Beep_Strength=999", "Eep_Pgm_Beep_Strength=-5", "Eep_Pgm_Beep_Strength=loud",
            "Eep_Pgm_Ppm_Min_Throttle=300", "Eep_Pgm_Direction=7", "Eep_Layout_Revision=0x10"}) {
        const QByteArray line(entry);
        const QByteArray key = line.left(line.indexOf('=') + 1);
        QByteArray changed = text;
        const int at = changed.indexOf(key);
        if (at < 0) continue;
        changed.replace(at, changed.indexOf('\r', at) - at, line);
        Seed("SetupFile", QStringLiteral("value-%1.ini").arg(++n), changed);
      }
    }
  }
  DemoRelease release;
  release.layoutName = QStringLiteral("QX_20A_BEC");
  release.mcuTag = QStringLiteral("#QUORIX#F330#");
  const QByteArray flash = DemoFlashImage(release);
  Seed("IntelHex", QStringLiteral("flash.hex"), HexRecordsToText(ImageToHexRecords(flash, 0, true)));
  Seed("IntelHex", QStringLiteral("high.hex"),
       HexRecordsToText(ImageToHexRecords(QByteArray(0x10010, '\x5A'), 0xFFF0, true)).left(4000) +
           ":00000001FF\n");
  Seed("SettingsBlock", QStringLiteral("flash-image"), QByteArray("\x00\x00", 2) + flash);
  // Records that give bytes again: with the same values (accepted) and with another value (refused), in
  // place, overlapping, and through a segment and a linear base that meet.
  const QByteArray twice = HexRecordsToText(ImageToHexRecords(flash.left(0x40), 0x100, false));
  const QByteArray body = twice.left(twice.lastIndexOf(':'));
  Seed("IntelHex", QStringLiteral("same-twice.hex"), body + twice);
  Seed("IntelHex", QStringLiteral("overlap-same.hex"),
       ":03010000010203F6\r\n:020102000304F4\r\n:00000001FF\r\n");
  Seed("IntelHex", QStringLiteral("overlap-other.hex"),
       ":0401FE0001020304F3\r\n:02010000039961\r\n:00000001FF\r\n");
  Seed("IntelHex", QStringLiteral("overlap-bases.hex"),
       ":020000021000EC\r\n:0101000001FD\r\n:020000040001F9\r\n:0101000002FC\r\n:00000001FF\r\n");

  // A log as the program writes it.
  OpenLogWindow(false, true);
  LogNavyLn(QStringLiteral("Connect"));
  LogIndent();
  LogBlue(QStringLiteral("Port: "));
  LogFuchsiaLn(QStringLiteral("ttyUSB0 {x} \\ \u00e9"));
  LogIndent(2);
  LogHexDump(QByteArray::fromHex("2f00aa0102030405060708090a0b0c0d0e0f"), true);
  LogUnindent(2);
  LogResult(true);
  LogUnindent();
  {
    QByteArray block = blocks[0];
    EscSettings q;
    q.DecodeBlock(block, false, false);
    q.LogSettings();
  }
  Seed("LogFile", QStringLiteral("program.tlg"), ProgramLog().ToTlg());
  CloseLogWindow();

  // Layout lists and the hex libraries.
  for (const bool atmel : {false, true}) {
    const QByteArray library = fuzz::DemoLibraryFile(atmel);
    const QString family = atmel ? QStringLiteral("atmel") : QStringLiteral("silabs");
    if (library.isEmpty()) {
      std::fprintf(stderr, "no hex library for %s\n", qPrintable(family));
      continue;
    }
    Seed("ResourceContainer", family + QStringLiteral(".rcc"), library);
    const std::optional<QByteArray> layouts = ResourceContainer(library).Data(
        LayoutResourceName(atmel ? McuFamilyKind::Atmel : McuFamilyKind::SiLabs));
    if (!layouts) continue;
    Seed("LayoutList", family + QStringLiteral("-resource"), QByteArray(1, '\x01') + *layouts);
    QByteArray text = "// name;reserved;damped;BEC;description;clock;own;pin 1;pin 2;fuses\n";
    for (const EscLayout& e : ParseLayoutResource(*layouts)) text += LayoutLine(e);
    Seed("LayoutList", family + QStringLiteral("-text"), QByteArray(1, '\x00') + text);
  }

  FourWaySeeds();
  BootloaderSeeds();
  return 0;
}
