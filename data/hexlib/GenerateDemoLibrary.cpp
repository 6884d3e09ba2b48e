// quorix-hexlib-demo: writes the folder of demonstration firmware from which the build makes the hex
// library files that ship with the program: an ESC layout list of invented ESC designs ("ESC.cfg") and,
// for every design and mode, a few releases as demonstration images (see firmware/DemoFirmware.h).
//
//   quorix-hexlib-demo OUTFOLDER --family silabs|atmel

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <vector>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"

using namespace quorix;

namespace {

// Marks a folder this program wrote, so that it only ever clears its own output.
constexpr char kMarkerFile[] = ".quorix-demo-firmware";

// One invented ESC design: the fields from name to fuseExtended become, in that order, the columns
// of its line in "ESC.cfg", and the design's releases are written for each of the three modes. The
// Atmel designs with ownHardwareData set carry pins and fuses, and the others leave them empty or
// zero.
struct TDesign {
  McuFamilyKind family;
  const char* name;
  const char* description;
  const char* mcuTag;
  int dampedMinRevision;  // 255: never runs damped
  int becSteps;
  int clockMHz;
  bool ownHardwareData;
  const char* pin1;
  const char* pin2;
  int fuseLow;
  int fuseHigh;
  int fuseExtended;
  // The releases offered: indexes into kReleases.
  std::vector<int> releases;
};

// A release number main.sub and the settings layout revision its images carry; for example, {14,
// 4, 20} is release 14.4 and writes layout 20, the same as 14.0.
struct Revision {
  int main;
  int sub;
  int layoutRevision;
};

// Releases between 10.x and 14.4 and the layout revision each one writes.
constexpr Revision kReleases[] = {{10, 4, 16}, {11, 2, 17}, {12, 1, 18},
                                  {13, 2, 19}, {14, 0, 20}, {14, 4, 20}};

// Built once on the first call. The order of the rows fixes the order of the lines in "ESC.cfg"
// and of the files written. There are seven SiLabs and five Atmel designs. Every design offers
// release index 5 (14.4), and the indexes are used unchecked, so they must stay below the six
// entries of kReleases.
const std::vector<TDesign>& Designs() {
  static const std::vector<TDesign> designs = {
      {McuFamilyKind::SiLabs,
       "QX_6A",
       "Quorix QX 6A (demo)",
       "#QUORIX#F330#",
       255,
       0,
       0,
       false,
       "",
       "",
       0,
       0,
       0,
       {0, 3, 5}},
      {McuFamilyKind::SiLabs,
       "QX_12A",
       "Quorix QX 12A (demo)",
       "#QUORIX#F330#",
       14,
       0,
       0,
       false,
       "",
       "",
       0,
       0,
       0,
       {1, 4, 5}},
      {McuFamilyKind::SiLabs,
       "QX_20A_BEC",
       "Quorix QX 20A BEC (demo)",
       "#QUORIX#F330#",
       14,
       2,
       0,
       false,
       "",
       "",
       0,
       0,
       0,
       {2, 3, 5}},
      {McuFamilyKind::SiLabs,
       "Swift_30A",
       "Swift 30A (demo)",
       "#QUORIX#F310#",
       255,
       0,
       0,
       false,
       "",
       "",
       0,
       0,
       0,
       {0, 2, 5}},
      {McuFamilyKind::SiLabs,
       "Swift_40A_HV",
       "Swift 40A HV (demo)",
       "#QUORIX#F390#",
       14,
       3,
       0,
       false,
       "",
       "",
       0,
       0,
       0,
       {3, 4, 5}},
      {McuFamilyKind::SiLabs,
       "Mira_2",
       "Mira 2 (demo)",
       "#QUORIX#F850#",
       255,
       0,
       0,
       false,
       "",
       "",
       0,
       0,
       0,
       {1, 3, 5}},
      {McuFamilyKind::SiLabs,
       "Mira_10",
       "Mira 10 (demo)",
       "#QUORIX#EFM8B10#",
       14,
       1,
       0,
       false,
       "",
       "",
       0,
       0,
       0,
       {2, 4, 5}},
      {McuFamilyKind::Atmel,
       "Kestrel_8",
       "Kestrel 8A (demo)",
       "#QUORIX#Am8A#",
       255,
       0,
       8,
       true,
       "PD2",
       "PB0",
       0x3F,
       0xCA,
       0x00,
       {0, 3, 5}},
      {McuFamilyKind::Atmel,
       "Kestrel_18",
       "Kestrel 18A (demo)",
       "#QUORIX#Am8L#",
       14,
       0,
       16,
       true,
       "PD2",
       "PB4",
       0x3F,
       0xCA,
       0x00,
       {1, 4, 5}},
      {McuFamilyKind::Atmel,
       "Heron_25",
       "Heron 25A BEC (demo)",
       "#QUORIX#Am168#",
       14,
       2,
       16,
       true,
       "PD2",
       "PB0",
       0xEE,
       0xDD,
       0xF8,
       {2, 3, 5}},
      {McuFamilyKind::Atmel,
       "Heron_40",
       "Heron 40A (demo)",
       "#QUORIX#Am168PA#",
       255,
       0,
       16,
       false,
       "",
       "",
       0,
       0,
       0,
       {0, 4, 5}},
      {McuFamilyKind::Atmel,
       "Kite_12",
       "Kite 12A (demo)",
       "#QUORIX#Am8A#",
       14,
       0,
       8,
       false,
       "",
       "",
       0,
       0,
       0,
       {1, 2, 5}},
  };
  return designs;
}

// Two upper-case hex digits, zero-padded: 0x3F gives "3F", 0 gives "00" and 0xF8 gives "F8". A
// value above 0xFF would give more than two digits.
QString Hex2(int value) {
  return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// One line of the layout list in the text form of "ESC.cfg".
QString LayoutLine(const TDesign& d) {
  // Twelve fields joined by ';', with the second column always "0". Kestrel_8 gives
  // "Kestrel_8;0;255;0;Kestrel 8A (demo);8;yes;PD2;PB0;3F;CA;00". QX_6A gives
  // "QX_6A;0;255;0;Quorix QX 6A (demo);0;no;;;00;00;00".
  return QStringList{QString::fromLatin1(d.name),
                     QStringLiteral("0"),
                     QString::number(d.dampedMinRevision),
                     QString::number(d.becSteps),
                     QString::fromLatin1(d.description),
                     QString::number(d.clockMHz),
                     d.ownHardwareData ? QStringLiteral("yes") : QStringLiteral("no"),
                     QString::fromLatin1(d.pin1),
                     QString::fromLatin1(d.pin2),
                     Hex2(d.fuseLow),
                     Hex2(d.fuseHigh),
                     Hex2(d.fuseExtended)}
      .join(QLatin1Char(';'));
}

// The defaults a release carries: startup power grows with the releases, the tail starts a step harder,
// SiLabs releases before layout 19 start stepped (MAIN, TAIL) or direct (MULTI), the governor spools up a
// little slower from 14.0.
DemoRelease Release(const TDesign& d, EscModeKind mode, const Revision& r) {
  DemoRelease release;
  release.layoutName = QString::fromLatin1(d.name);
  release.mcuTag = QString::fromLatin1(d.mcuTag);
  release.mode = mode;
  release.mainRevision = r.main;
  release.subRevision = r.sub;
  release.layoutRevision = r.layoutRevision;
  // Layout 16 gives 9, layouts 17 and 18 give 10, and 19 and up give 11, with TAIL adding 1.
  // Release 14.4 in TAIL mode (layout 20) therefore gets 11 + 1 = 12.
  release.startupPower = (r.layoutRevision <= 16   ? 9
                          : r.layoutRevision <= 18 ? 10
                                                   : 11) +
                         (mode == EscModeKind::Tail ? 1 : 0);
  // Chosen by mode alone: 2 for MULTI and 1 for MAIN and TAIL, at every layout revision and for
  // both families.
  release.startupMethod = mode == EscModeKind::Multi ? 2 : 1;
  release.spoolupTime = r.layoutRevision >= 20 ? 10 : 9;
  return release;
}

// Any mode other than MAIN or TAIL gives "Multi"; the text becomes part of the file names.
QString ModeText(EscModeKind mode) {
  return mode == EscModeKind::Main   ? QStringLiteral("Main")
         : mode == EscModeKind::Tail ? QStringLiteral("Tail")
                                     : QStringLiteral("Multi");
}

// A short write counts as a failure, just as a failed open does. Empty text writes zero bytes,
// which equals its size, so the empty marker file succeeds.
void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
    throw OperationError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// An empty folder, or one this program wrote before (then emptied).
void PrepareFolder(const QString& folder) {
  // Hidden entries are counted, so a folder holding only the marker is non-empty and gets cleared.
  // A missing or empty folder goes straight to mkpath.
  QDir dir(folder);
  if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (!QFileInfo::exists(dir.filePath(QString::fromLatin1(kMarkerFile))))
      throw OperationError(QStringLiteral("%1 is not empty and was not written by this program").arg(folder));
    // removeRecursively deletes the folder itself, which is why mkpath follows it.
    if (!dir.removeRecursively()) throw OperationError(QStringLiteral("Cannot clear %1").arg(folder));
  }
  if (!QDir().mkpath(folder)) throw OperationError(QStringLiteral("Cannot create %1").arg(folder));
  // The marker is written again right away. If a later write throws, the half-written folder still
  // carries it, and the next run may clear it.
  WriteText(dir.filePath(QString::fromLatin1(kMarkerFile)), {});
}

// For each design of the family, one layout line goes to "ESC.cfg". Then, for each of the three
// modes and each of the design's releases, a flash image is written, plus an EEPROM image for
// Atmel. SiLabs gives 7 × 3 × 3 = 63 .hex files, and Atmel gives 45 .hex and 45 .eep.
void Generate(const QString& folder, McuFamilyKind family) {
  PrepareFolder(folder);
  const QDir dir(folder);
  // Lines end in CRLF, and the text stays Latin-1 because the designs' strings are read as
  // Latin-1.
  QByteArray layouts = "// Demonstration ESC designs of QuorixSuite: invented, not real hardware.\r\n";
  for (const TDesign& d : Designs()) {
    if (d.family != family) continue;
    layouts += LayoutLine(d).toLatin1() + "\r\n";
    for (const EscModeKind mode : {EscModeKind::Main, EscModeKind::Tail, EscModeKind::Multi}) {
      for (const int index : d.releases) {
        const Revision& r = kReleases[index];
        const DemoRelease release = Release(d, mode, r);
        // For example, QX_12A in MAIN at release 11.2 gives "QX_12A_Main_11_2".
        const QString base = QStringLiteral("%1_%2_%3_%4")
                                 .arg(QString::fromLatin1(d.name), ModeText(mode))
                                 .arg(r.main)
                                 .arg(r.sub);
        WriteHexFile(DemoFlashImage(release), 0, dir.filePath(base + QStringLiteral(".hex")), true);
        if (family == McuFamilyKind::Atmel)
          WriteHexFile(DemoEepromImage(release), 0, dir.filePath(base + QStringLiteral(".eep")), true);
      }
    }
  }
  // "ESC.cfg" is written last, after every image has been written.
  WriteText(dir.filePath(QStringLiteral("ESC.cfg")), layouts);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  // The value is -1 when "--family" is absent, and then familyName stays empty and maps to None.
  const int familyAt = static_cast<int>(args.indexOf(QStringLiteral("--family")));
  // The value is lower-cased, so "SiLabs" and "ATMEL" are accepted too.
  const QString familyName =
      familyAt >= 0 && familyAt + 1 < args.size() ? args[familyAt + 1].toLower() : QString();
  const McuFamilyKind family = familyName == QLatin1String("silabs")  ? McuFamilyKind::SiLabs
                               : familyName == QLatin1String("atmel") ? McuFamilyKind::Atmel
                                                                      : McuFamilyKind::None;
  // Exactly three arguments with "--family" first or second, so the folder is the one left over.
  // "out --family atmel" has familyAt 1 and folder args[0], while "--family atmel out" has
  // familyAt 0 and folder args[2].
  if (args.size() != 3 || (familyAt != 0 && familyAt != 1) || family == McuFamilyKind::None) {
    std::fputs("Usage: quorix-hexlib-demo OUTFOLDER --family silabs|atmel\n", stderr);
    // Exit code 2 marks a usage error, 1 a failed write and 0 success.
    return 2;
  }
  const QString folder = familyAt == 0 ? args[2] : args[0];
  try {
    Generate(folder, family);
  } catch (const OperationError& e) {
    std::fprintf(stderr, "quorix-hexlib-demo: %s\n", e.Text().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
