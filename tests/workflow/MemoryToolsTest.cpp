// The memory tools, as the expert page and the CLI run them: the parsing of their fields, the comparison
// that identifies an ESC, and each tool against emulated ESCs behind every kind of connection that matters
// (a table of tools x kinds), all through the target.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "EmulatedBootloaderEsc.h"
#include "EmulatedFlightController.h"
#include "FourWayBoard.h"
#include "LinkedSimonKEsc.h"
#include "Stk500v1Device.h"
#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/ScopeGuard.h"
#include "comm/fourway/FourWayProtocol.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscSettings.h"
#include "support/C2Sim.h"
#include "support/LoopbackTarget.h"
#include "support/ScriptedMessages.h"
#include "support/SharedLibraryScope.h"
#include "workflow/MemoryTools.h"
#include "workflow/Target.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// A lone digit is read as one byte ("F" is 0x0F), while three digits keep only the first pair
// ("ABC" is 0xAB). Letter case does not matter and outer spaces are trimmed. An inner space or any
// non-hex character gives nullopt, and empty text gives an empty array rather than nullopt.
TEST(MemoryToolFields, HexBytesArePairedAndOtherCharactersRefused) {
  struct Case {
    const char* text;
    std::optional<QByteArray> bytes;
  };
  const Case cases[] = {
      {"F", QByteArray("\x0F", 1)},
      {"ABC", QByteArray("\xAB", 1)},
      {"G1", std::nullopt},
      {" 1a2B ", QByteArray("\x1A\x2B", 2)},
      {"00FF", QByteArray("\x00\xFF", 2)},
      {"12 34", std::nullopt},
      {"12G", std::nullopt},
      {"", QByteArray()},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexBytes(QLatin1String(c.text)), c.bytes) << c.text;
}

TEST(MemoryToolFields, AddressesAreHexWithAPrefixOrElseDecimal) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // A 0x, 0X or $ prefix means hex, and anything else must be plain decimal, so 6656 and 0x1A00
  // are the same address. Unprefixed hex such as "1A00", a bare "$" and a minus sign are all
  // refused.
  const Case cases[] = {{"0x1A00", 0x1A00},  {"$1a00", 0x1A00},      {"6656", 6656},
                        {"0X1f", 0x1F},      {"0x1G", std::nullopt}, {"1A00", std::nullopt},
                        {"$", std::nullopt}, {"-4", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseMemoryAddress(QLatin1String(c.text)), c.value) << c.text;
}

QByteArray SomeCode(int size) {
  QByteArray code(size, Qt::Uninitialized);
  // Each value lies in 0..252, so no byte is 0xFF, the value the comparisons treat as erased.
  for (int i = 0; i < size; ++i) code[i] = char((i * 31 + 7) % 253);
  return code;
}

TEST(IdentifyComparison, ErasedBytesCountOnlyWhereTheyDiffer) {
  struct Case {
    const char* name;
    QByteArray esc;
    QByteArray image;
    double percent;
    int diff;
  };
  const QByteArray ff(8, '\xFF');
  // Positions where both sides hold 0xFF are skipped, so all-erased input gives 0 % with no
  // difference. The percent is cut to two decimals, so 2 equal bytes out of 3 gives 66.66. An ESC
  // that is shorter than the image counts the missing byte as a difference: 1 of 2 gives 50 % with
  // diff 1.
  const Case cases[] = {
      {"all erased on both sides", ff, ff, 0, 0},
      {"identical code", QByteArray("\x01\x02\x03\x04", 4), QByteArray("\x01\x02\x03\x04", 4), 100, 0},
      {"erased gaps say nothing", QByteArray("\x01\xFF\x03\xFF", 4), QByteArray("\x01\xFF\x03\xFF", 4), 100,
       0},
      {"one of three differs", QByteArray("\x01\x02\x09", 3), QByteArray("\x01\x02\x03", 3), 66.66, 1},
      {"erased where the image has code", ff.left(2), QByteArray("\x01\x02", 2), 0, 2},
      {"ESC shorter than the image", QByteArray("\x01", 1), QByteArray("\x01\x02", 2), 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageMatch m = CompareWithEsc(c.esc, c.image);
    EXPECT_DOUBLE_EQ(m.percent, c.percent);
    EXPECT_EQ(m.diff, c.diff);
  }
}

TEST(IdentifyComparison, VerifyTellsSettingsAndBootloaderDifferencesApart) {
  QByteArray image(0x1C80, '\x11');
  QByteArray esc = image;
  // The first flag excuses the settings block and the second the bootloader area, as the cases
  // below show.
  const VerifyLeeway both{true, true};
  const VerifyLeeway none{};
  EXPECT_EQ(CompareForVerify(esc, image, both), VerifyOutcome::Identical);
  // Offset 0x1A10 lies in the settings block of this 0x1C80-byte image.
  esc[0x1A10] = 'x';  // the ESC's own settings
  EXPECT_EQ(CompareForVerify(esc, image, both), VerifyOutcome::OnlySettingsDiffer);
  EXPECT_EQ(CompareForVerify(esc, image, none), VerifyOutcome::Differs);
  EXPECT_EQ(CompareForVerify(esc, image, VerifyLeeway{false, true}), VerifyOutcome::Differs)
      << "the settings block of an image that is not of the ESC's kind counts";
  // Offset 0x1C40 lies in the bootloader area. With the settings byte still different, the result
  // under both leeways is OnlyBootloaderDiffers, so the bootloader outcome wins over the settings
  // outcome.
  esc[0x1C40] = 'y';  // the bootloader area
  EXPECT_EQ(CompareForVerify(esc, image, both), VerifyOutcome::OnlyBootloaderDiffers);
  EXPECT_EQ(CompareForVerify(esc, image, VerifyLeeway{true, false}), VerifyOutcome::Differs);
  // A difference at 0x0100, outside both areas, gives Differs whatever the leeway.
  esc[0x0100] = 'z';
  EXPECT_EQ(CompareForVerify(esc, image, both), VerifyOutcome::Differs);
}

TEST(IdentifyComparison, AnAtmelVerifySaysWhatDiffersInFlashAndEeprom) {
  using Show = VerifyFinding::Show;
  struct Case {
    const char* name;
    VerifyOutcome flash;
    EepromOutcome eeprom;
    std::vector<VerifyFinding> findings;
  };
  const QString flashFailed = QStringLiteral("Target Flash verification failed!\r\nShow the differences?");
  const QString eepromFailed = QStringLiteral("Target EEprom verification failed!\r\nShow the differences?");
  // Texts are compared exactly, \r\n included. No EEPROM image counts the same as an identical
  // one. A bootloader-only or parameters-only difference alone is a success, but the two together
  // give two failed findings, flash first.
  const Case cases[] = {
      {"all equal",
       VerifyOutcome::Identical,
       EepromOutcome::Identical,
       {{QStringLiteral(
             "Target successfully verified. No differences found.\r\nShow the binary memory content?"),
         false, Show::Memory}}},
      {"no EEPROM image",
       VerifyOutcome::Identical,
       EepromOutcome::None,
       {{QStringLiteral(
             "Target successfully verified. No differences found.\r\nShow the binary memory content?"),
         false, Show::Memory}}},
      {"the ESC's own parameters",
       VerifyOutcome::Identical,
       EepromOutcome::OnlyParameters,
       {{QStringLiteral("Target successfully verified. Only Parameter seems to be different.\r\n"
                        "Show the differences anyway?"),
         false, Show::EepromDifferences}}},
      {"only the bootloader",
       VerifyOutcome::OnlyBootloaderDiffers,
       EepromOutcome::Identical,
       {{QStringLiteral("Target successfully verified. Only Bootloader section seems to be different.\r\n"
                        "Show the differences anyway?"),
         false, Show::FlashDifferences}}},
      {"other code",
       VerifyOutcome::Differs,
       EepromOutcome::Identical,
       {{flashFailed, true, Show::FlashDifferences}}},
      {"other EEPROM",
       VerifyOutcome::Identical,
       EepromOutcome::Differs,
       {{eepromFailed, true, Show::EepromDifferences}}},
      {"bootloader and parameters",
       VerifyOutcome::OnlyBootloaderDiffers,
       EepromOutcome::OnlyParameters,
       {{flashFailed, true, Show::FlashDifferences}, {eepromFailed, true, Show::EepromDifferences}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyReport report;
    report.flash = c.flash;
    report.eeprom = c.eeprom;
    // True selects the Atmel case, in which the EEPROM outcome is weighed; the SiLabs test passes
    // false.
    const std::vector<VerifyFinding> found = VerifyFindings(report, true);
    ASSERT_EQ(found.size(), c.findings.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].text, c.findings[i].text);
      EXPECT_EQ(found[i].failed, c.findings[i].failed);
      EXPECT_EQ(found[i].show, c.findings[i].show);
    }
  }
}

TEST(IdentifyComparison, ASiLabsVerifyHasOneMessageForEachOutcome) {
  struct Case {
    VerifyOutcome flash;
    const char* text;
    bool failed;
  };
  // Settings-only and bootloader-only differences share one success text, and only Differs is
  // marked failed.
  const Case cases[] = {
      {VerifyOutcome::Identical,
       "Target successfully verified. No differences found.\r\nShow the binary memory content?", false},
      {VerifyOutcome::OnlySettingsDiffer,
       "Target successfully verified. Only Parameter and/or Bootloader section seems to be different.\r\n"
       "Show the differences?",
       false},
      {VerifyOutcome::OnlyBootloaderDiffers,
       "Target successfully verified. Only Parameter and/or Bootloader section seems to be different.\r\n"
       "Show the differences?",
       false},
      {VerifyOutcome::Differs, "Target verification failed!\r\nShow the differnces?", true},
  };
  for (const Case& c : cases) {
    VerifyReport report;
    report.flash = c.flash;
    report.eeprom = EepromOutcome::Differs;  // a SiLabs ESC has none: never looked at
    const std::vector<VerifyFinding> found = VerifyFindings(report, false);
    // A single finding even though the EEPROM outcome is Differs, because false keeps the EEPROM
    // out of the findings.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, QLatin1String(c.text));
    EXPECT_EQ(found[0].failed, c.failed);
  }
}

TEST(IdentifyComparison, AVerifyFileBringsItsEepromPartnerUnlessItIsASimonKImage) {
  QTemporaryDir dir;
  const auto write = [&](const QString& name, const QByteArray& image) {
    EXPECT_TRUE(WriteHexFile(image, 0, dir.filePath(name), false));
    return dir.filePath(name);
  };
  const QByteArray code = SomeCode(0x200);
  QByteArray withBootloader(0x2000, '\xFF');
  // An 8 KiB erased image with code at the start and the tag "sim-/tgy/" at 0x1E10, near its end.
  withBootloader.replace(0, code.size(), code);
  withBootloader.replace(0x1E10, 9, QByteArray("sim-/tgy/"));
  QByteArray tagInUserArea = code;
  // The same tag, but inside the user code at 0x100: it does not mark a SimonK bootloader, and the
  // partner is still read.
  tagInUserArea.replace(0x100, 9, QByteArray("sim-/tgy/"));
  const QByteArray eeprom("\x01\x02\x03", 3);
  struct Case {
    const char* file;
    QByteArray flash;
    bool atmel;
    bool partner;  // an .eep file of the same name lies beside it
    QByteArray expectedEeprom;
    bool simonKBootloader;
  };
  // The partner .eep is read only for an Atmel file that has one beside it, and not when the tag
  // sits in the bootloader area; in that case simonKBootloader is set and the EEPROM stays empty.
  const Case cases[] = {
      {"esc.hex", code, true, true, eeprom, false},      {"lonely.hex", code, true, false, {}, false},
      {"silabs.hex", code, false, true, {}, false},      {"afro.hex", withBootloader, true, true, {}, true},
      {"tgy.hex", tagInUserArea, true, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = write(QLatin1String(c.file), c.flash);
    // completeBaseName drops only the last suffix, so the partner of esc.hex is esc.eep in the
    // same folder.
    if (c.partner) write(QFileInfo(path).completeBaseName() + QStringLiteral(".eep"), eeprom);
    const VerifyReference reference = VerifyReference::OfFile(path, c.atmel);
    EXPECT_EQ(reference.flash, c.flash);
    EXPECT_EQ(reference.eeprom, c.expectedEeprom);
    EXPECT_EQ(reference.simonKBootloader, c.simonKBootloader);
  }
}

// A folder of `count` HEX files of images like the ESC's, each with its own code; `match` >= 0 makes that
// file the ESC's image.
QStringList WriteHexFolder(const QString& folder, const QByteArray& esc, int count, int match) {
  QStringList names;
  for (int i = 0; i < count; ++i) {
    QByteArray image = esc;
    if (i != match)
      for (int a = 0; a < image.size(); a += 7) image[a] = char(image[a] ^ char(1 + i % 200));
    // Files are spread over four subfolders set0..set3 by i % 4, so file 137 lands in set1.
    const QString sub = QDir(folder).filePath(QStringLiteral("set%1").arg(i % 4));
    QDir().mkpath(sub);
    // The number is zero-padded to three digits: 137 gives fw137.hex and 4 gives fw004.hex.
    const QString name = QDir(sub).filePath(QStringLiteral("fw%1.hex").arg(i, 3, 10, QLatin1Char('0')));
    EXPECT_TRUE(WriteHexFile(image, 0, name, true));
    names << name;
  }
  return names;
}

TEST(Identify, FindsTheRightFileAmongTwoHundredInSubfolders) {
  QTemporaryDir dir;
  const QByteArray esc = SomeCode(2048);
  const QStringList names = WriteHexFolder(dir.path(), esc, 200, 137);
  // HexFilesBelow searches the subfolders as well, so all 200 files are found.
  const QStringList found = HexFilesBelow(dir.path());
  EXPECT_EQ(found.size(), 200);
  int reported = 0;
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(
      esc, found, [&](int done, int total) { reported = done == total ? done : reported; });
  EXPECT_EQ(reported, 200);
  ASSERT_EQ(rows.size(), 200u);
  // Rows come sorted by match, so the exact copy is first, and the summary names it by its path
  // relative to the searched folder.
  EXPECT_EQ(rows[0].file, names[137]);
  EXPECT_DOUBLE_EQ(rows[0].match.percent, 100);
  EXPECT_LT(rows[1].match.percent, 100);
  EXPECT_TRUE(IdentifySummary(rows, dir.path()).startsWith(QStringLiteral("The ESC holds set1/fw137.hex")))
      << IdentifySummary(rows, dir.path()).toStdString();
}

TEST(Identify, SaysSoWhenNoFileMatches) {
  QTemporaryDir dir;
  // No byte of any file is 0x00, which every byte of the ESC is.
  const QByteArray esc(512, '\0');
  // Each file keeps 0x5A wherever it is not XORed, and 0x5A XOR 1..20 is never 0x00, so not one
  // byte matches.
  WriteHexFolder(dir.path(), QByteArray(512, '\x5A'), 20, -1);
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(esc, HexFilesBelow(dir.path()));
  ASSERT_EQ(rows.size(), 20u);
  // The ESC's bytes are 0x00 and not erased, so every position counts and the best match is 0 %.
  EXPECT_DOUBLE_EQ(rows[0].match.percent, 0);
  EXPECT_EQ(IdentifySummary(rows, dir.path()),
            QStringLiteral("None of the 20 hex files in %1 matches the flash of the ESC.").arg(dir.path()));
}

TEST(Identify, ASimonKImageIsComparedAgainWithoutItsBootloader) {
  QTemporaryDir dir;
  QByteArray image(0x2000, '\xFF');
  image.replace(0, 0x400, SomeCode(0x400));
  image.replace(0x1E10, 9, QByteArray("sim-/tgy/"));
  // The ESC holds only the first 0x1C00 bytes, that is, the image without its bootloader area.
  QByteArray esc = image.left(0x1C00);
  const QString name = QDir(dir.path()).filePath(QStringLiteral("afro.hex"));
  ASSERT_TRUE(WriteHexFile(image, 0, name, true));
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(esc, {name});
  ASSERT_EQ(rows.size(), 1u);
  // Compared whole, the image's tail with the tag has no counterpart in the shorter ESC, so the
  // match stays below 100 %. The file is then compared again without its bootloader, and that
  // comparison matches fully.
  EXPECT_LT(rows[0].match.percent, 100);
  ASSERT_TRUE(rows[0].withoutBootloader);
  EXPECT_DOUBLE_EQ(rows[0].withoutBootloader->percent, 100);
  // The type column names the file and marks it as a SimonK image with a bootloader.
  EXPECT_EQ(rows[0].type, QStringLiteral("afro\" (SimonK w.Bootl.)"));
}

TEST(Identify, ComparesTheEepromPartnerOfAFileWithTheEscsEeprom) {
  QTemporaryDir dir;
  const QByteArray esc = SomeCode(1024);
  const QByteArray eeprom("\x10\x20\x30\x40", 4);
  const QString withPartner = dir.filePath(QStringLiteral("with.hex"));
  const QString alone = dir.filePath(QStringLiteral("alone.hex"));
  ASSERT_TRUE(WriteHexFile(esc, 0, withPartner, true));
  ASSERT_TRUE(WriteHexFile(esc, 0, alone, true));
  QByteArray partner = eeprom;
  // The partner differs from the ESC's EEPROM in the last of its four bytes, which gives 75 % with
  // diff 1.
  partner[3] = '\x41';
  ASSERT_TRUE(WriteHexFile(partner, 0, dir.filePath(QStringLiteral("with.eep")), false));
  // The arguments after the files are an empty progress callback and the ESC's EEPROM, which makes
  // the partners count.
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(esc, {alone, withPartner}, {}, eeprom);
  ASSERT_EQ(rows.size(), 2u);
  for (const IdentifyRow& row : rows) {
    SCOPED_TRACE(row.file.toStdString());
    EXPECT_DOUBLE_EQ(row.match.percent, 100);
    EXPECT_EQ(row.eeprom.has_value(), row.file == withPartner);
    if (!row.eeprom) continue;
    EXPECT_DOUBLE_EQ(row.eeprom->percent, 75);
    // IdentifyTypeText shows the EEPROM match to two decimals, followed by its number of differing
    // bytes.
    EXPECT_EQ(IdentifyTypeText(row), QStringLiteral(".eep 75.00 %, diff 1"));
  }
  // Without the ESC's EEPROM (a SiLabs ESC) partners are not looked at.
  for (const IdentifyRow& row : IdentifyAgainstFiles(esc, {withPartner})) EXPECT_FALSE(row.eeprom);
}

// ---- The tools against emulated ESCs of each kind ---------------------------------------------------

// An emulated ESC behind the connection of one interface kind, reached by a target.
class Bench {
 public:
  virtual ~Bench() = default;
  // Flash and Eeprom read the emulated ESC's memory directly, bypassing the target, so the tests
  // can check what the tools did.
  virtual Target& GetTarget() = 0;
  virtual QByteArray Flash() = 0;
  virtual QByteArray Eeprom() = 0;
  bool Connect() {
    Target& t = GetTarget();
    // ConnectEsc runs only when OpenInterface succeeded.
    return t.OpenInterface(false) && t.ConnectEsc(false);
  }
};

class FourWayBench : public Bench {
 public:
  // One emulated ESC of the given type on a four-way board. The target talks to the board through
  // a loopback, and ESC 1 is selected for every tool.
  FourWayBench(InterfaceId id, EscType type) {
    FourWayBoardConfig config;
    config.escs = {type};
    board_ = std::make_unique<FourWayBoard>(std::move(config));
    // board_ is declared before target_, so target_ is destroyed first and never outlives the
    // board its loopback points at.
    target_ = std::make_unique<Target>(LoopbackTo(*board_));
    target_->SelectInterface(id);
    target_->SelectEsc(1);
  }
  Target& GetTarget() override { return *target_; }
  QByteArray Flash() override { return board_->Flash(1); }
  QByteArray Eeprom() override { return board_->Eeprom(1); }

 private:
  std::unique_ptr<FourWayBoard> board_;
  std::unique_ptr<Target> target_;
};

class BootloaderBench : public Bench {
 public:
  // One emulated bootloader ESC reached directly through a loopback, so no ESC number is selected.
  explicit BootloaderBench(InterfaceId id, EscType type) {
    BootloaderEscConfig config;
    config.type = type;
    esc_ = std::make_unique<EmulatedBootloaderEsc>(std::move(config));
    target_ = std::make_unique<Target>(LoopbackTo(*esc_));
    target_->SelectInterface(id);
  }
  Target& GetTarget() override { return *target_; }
  QByteArray Flash() override { return esc_->Flash(); }
  QByteArray Eeprom() override { return esc_->Eeprom(); }

 private:
  std::unique_ptr<EmulatedBootloaderEsc> esc_;
  std::unique_ptr<Target> target_;
};

class C2Bench : public Bench {
 public:
  C2Bench() {
    DemoRelease release;
    release.layoutName = QStringLiteral("QX_12A");
    release.mcuTag = QStringLiteral("#QUORIX#F330#");
    // The simulator's flash is filled from address 0 with a demo image built for the QX_12A layout
    // and the MCU tag.
    sim_.Poke(DemoFlashImage(release), 0);
    ConnectionContext context;
    // The connection gets its C2 adapter from this factory, which makes a C2Sim adapter on each
    // call.
    context.c2Adapter = [] { return test::C2Sim::MakeAdapter(); };
    target_ = std::make_unique<Target>(context);
    target_->SelectInterface(InterfaceId::A);
    target_->SetPortName(QStringLiteral("EC30000001"));
  }
  Target& GetTarget() override { return *target_; }
  QByteArray Flash() override { return sim_.Flash(); }
  // This kind has no EEPROM, so the comparison side is always empty.
  QByteArray Eeprom() override { return {}; }

 private:
  test::C2Sim sim_;
  std::unique_ptr<Target> target_;
};

// The ESCs behind an emulated flight controller on a pseudo-terminal, through one passthrough; the bench
// works on ESC 1 of two.
class FlightControllerBench : public Bench {
 public:
  FlightControllerBench(InterfaceId id, FcPassthroughs passthrough, EscType type)
      : fourWay_(passthrough == FcPassthroughs::FourWay) {
    FlightControllerConfig config;
    config.passthrough = passthrough;
    config.escs = 2;
    config.esc = type;
    config.rebootMs = 0;
    fc_ = std::make_unique<EmulatedFlightController>(config);
    // The emulated controller is started before the target is pointed at its port.
    fc_->Start();
    target_ = std::make_unique<Target>();
    target_->SelectInterface(id);
    target_->SetPortName(fc_->PortPath());
    target_->SelectEsc(1);
  }
  ~FlightControllerBench() override {
    // The target is destroyed explicitly before Stop is called, so it is gone before the emulated
    // controller stops.
    target_.reset();
    fc_->Stop();
  }
  Target& GetTarget() override { return *target_; }
  // fourWay_ picks where ESC 1's memory is read from: the controller's four-way board, or its
  // one-wire ESC.
  QByteArray Flash() override { return fourWay_ ? fc_->FourWay().Flash(1) : fc_->OneWireEsc(1).Flash(); }
  QByteArray Eeprom() override { return fourWay_ ? fc_->FourWay().Eeprom(1) : fc_->OneWireEsc(1).Eeprom(); }

 private:
  bool fourWay_;
  std::unique_ptr<EmulatedFlightController> fc_;
  std::unique_ptr<Target> target_;
};

// A SimonK ESC behind a USB linker of either kind on a pseudo-terminal ([4], [5]).
class SimonKBench : public Bench {
 public:
  SimonKBench(InterfaceId id, LinkerKind kind, Mcu mcu, int baud)
      : linker_(std::make_unique<LinkedSimonKEsc>(kind, SimonKEscConfig(mcu), baud)) {
    target_ = std::make_unique<Target>();
    target_->SelectInterface(id);
    target_->SetPortName(linker_->PortPath());
    // The same baud rate is given to the linker and to the target, so both ends agree.
    target_->SetBaudRate(baud);
  }
  Target& GetTarget() override { return *target_; }
  QByteArray Flash() override { return linker_->Esc().Flash(); }
  QByteArray Eeprom() override { return linker_->Esc().Eeprom(); }

 private:
  std::unique_ptr<LinkedSimonKEsc> linker_;
  std::unique_ptr<Target> target_;
};

// An ATmega8 on an emulated ArduinoISP, through the system's avrdude on a pseudo-terminal ([X]).
class IspBench : public Bench {
 public:
  IspBench() {
    Stk500v1Config config;
    // The optional is dereferenced without a check, so "m8" must be a known chip name.
    config.chip = *AvrChipTypeOfName(QStringLiteral("m8"));
    device_ = std::make_unique<Stk500v1Device>(config);
    device_->WithChip([](EmulatedAvr& chip) {
      // The EEPROM starts with a demo settings block for an ATmega8 with the Atmel QXB bootloader,
      // so the settings tools have something to decode.
      chip.Eeprom().replace(0, kEepBlockSize,
                            EmulatedEsc::DemoSettingsBlock(EscType{Mcu::ATmega8, BootloaderKind::AtmelQxb}));
      // The first 0x400 flash bytes get a pattern with values in 0..250, so none of them reads as
      // erased.
      for (int i = 0; i < 0x400; ++i) chip.Flash()[i] = char((i * 7 + 3) % 251);
    });
    device_->Start();
    target_ = std::make_unique<Target>();
    target_->SetIspProgrammer(QStringLiteral("ArduinoISP"));
    // Every row with the ISP trait is selected in turn, so if there are several, the last one
    // wins.
    for (const InterfaceRow& row : InterfaceCatalogue())
      if (row.traits.isp) target_->SelectInterface(row.id);
    target_->SetPortName(device_->PortPath());
  }
  ~IspBench() override {
    target_.reset();
    device_->Stop();
  }
  Target& GetTarget() override { return *target_; }
  QByteArray Flash() override { return device_->Flash(); }
  QByteArray Eeprom() override { return device_->Eeprom(); }

 private:
  std::unique_ptr<Stk500v1Device> device_;
  std::unique_ptr<Target> target_;
};

struct Kind {
  const char* name;
  // Called once for each test, so each test gets a fresh emulated ESC and target.
  std::function<std::unique_ptr<Bench>()> make;
  bool cheapToolsOnly = false;  // every step runs a program (avrdude): the tools that write are left out
};

// gtest uses this to print a Kind in its messages by its name instead of its raw bytes.
void PrintTo(const Kind& kind, std::ostream* os) {
  *os << kind.name;
}

const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};

// One entry per connection kind, each building its bench from scratch; only IspAvrdude is limited
// to the cheap tools.
const Kind kKinds[] = {
    {"C2Adapter", [] { return std::make_unique<C2Bench>(); }},
    {"FourWayC2", [] { return std::make_unique<FourWayBench>(InterfaceId::B, kF330); }},
    {"FourWaySiLabsBootloader", [] { return std::make_unique<FourWayBench>(InterfaceId::D, kF330); }},
    {"SignalWireSiLabs", [] { return std::make_unique<BootloaderBench>(InterfaceId::C, kF330); }},
    {"FourWayAtmelBootloader", [] { return std::make_unique<FourWayBench>(InterfaceId::Two, kM8); }},
    {"SignalWireAtmel", [] { return std::make_unique<BootloaderBench>(InterfaceId::One, kM8); }},
    {"FlightControllerOneWire",
     [] { return std::make_unique<FlightControllerBench>(InterfaceId::E, FcPassthroughs::OneWire, kF330); }},
    {"FlightControllerFourWay",
     [] { return std::make_unique<FlightControllerBench>(InterfaceId::Six, FcPassthroughs::FourWay, kM8); }},
    {"SimonKArduinoLinker",
     [] {
       return std::make_unique<SimonKBench>(InterfaceId::Four, LinkerKind::Arduino, Mcu::ATmega168, 19200);
     }},
    {"SimonKAfroLinker",
     [] { return std::make_unique<SimonKBench>(InterfaceId::Five, LinkerKind::Afro, Mcu::ATmega8, 9600); }},
    {"IspAvrdude", [] { return std::make_unique<IspBench>(); }, true},
};

class MemoryToolsOnEveryKind : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    bench_ = GetParam().make();
    // A fatal failure here means gtest skips the test body, so no tool runs on an unconnected
    // target; the texts of the collected messages are printed to explain why.
    ASSERT_TRUE(bench_->Connect()) << messages.Texts().join(QLatin1Char('|')).toStdString();
  }
  Target& T() { return bench_->GetTarget(); }
  ScriptedMessages messages;
  // Declared after messages, so the bench and its target are destroyed before the collected
  // messages.
  std::unique_ptr<Bench> bench_;
};

TEST_P(MemoryToolsOnEveryKind, ReadsARangeAsTheEscHoldsIt) {
  QByteArray data;
  // Reads 0x80 bytes from 0x100 through the target and compares them with the emulator's own flash
  // at the same place.
  ASSERT_TRUE(T().ReadFlash(data, 0x100, 0x80));
  EXPECT_EQ(data, bench_->Flash().mid(0x100, 0x80));
}

TEST_P(MemoryToolsOnEveryKind, APersistedWriteAcrossAPageBoundaryChangesOnlyItsBytes) {
  if (GetParam().cheapToolsOnly) GTEST_SKIP() << "every step runs avrdude: the cheap tools only";
  MemoryTools tools(T());
  const int page = T().TargetPageSize();
  ASSERT_GT(page, 0);
  // The last byte of page 1, so the two bytes span pages 1 and 2; with 512-byte pages they land at
  // 1023 and 1024.
  const int at = 2 * page - 1;
  const QByteArray before = bench_->Flash();
  ASSERT_TRUE(tools.WriteBytes(QByteArray("\x12\x34", 2), at, true, false));
  QByteArray expected = before;
  expected.replace(at, 2, QByteArray("\x12\x34", 2));
  // Only the user flash is compared, and all of it must equal the old contents except the two
  // written bytes.
  EXPECT_EQ(bench_->Flash().left(T().TargetUserFlashSize()), expected.left(T().TargetUserFlashSize()));
}

TEST_P(MemoryToolsOnEveryKind, ErasesPagesInTheOrderAskedAndNeverTheBootloader) {
  MemoryTools tools(T());
  const QByteArray before = bench_->Flash();
  // A connection that lacks a single-page erase must throw OperationError with that text and leave
  // the flash unchanged.
  if (!T().Capabilities().canErasePage) {
    // A connection that cannot erase one page says so, and nothing is erased.
    try {
      tools.ErasePages(2, 3);
      ADD_FAILURE() << "a page erase was not refused";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.Text().contains(QStringLiteral("cannot erase a single page"))) << e.Text().toStdString();
    }
    EXPECT_EQ(bench_->Flash(), before);
    return;
  }
  const int page = T().TargetPageSize();
  // For example, 0x1C00 bytes of user flash in 0x200-byte pages gives 14 pages, so the last index
  // is 13.
  const int lastPage = T().TargetUserFlashSize() / page - 1;
  // The order runs from the first page to the second, one page at a time in either direction, so 5
  // down to 2 gives 5, 4, 3, 2.
  EXPECT_EQ(tools.ErasePageOrder(5, 2), (std::vector<int>{5, 4, 3, 2}));
  // Page lastPage + 1 lies past the user flash, so the whole request is refused before any page is
  // erased, and the next check confirms this.
  EXPECT_THROW(tools.ErasePages(lastPage, lastPage + 1), OperationError);
  EXPECT_EQ(bench_->Flash(), before) << "nothing is erased when a page is refused";
  ASSERT_TRUE(tools.ErasePages(3, 2));
  // Erasing pages 3 and 2 leaves those two pages all 0xFF, while pages 0 and 1 and page 4 keep
  // their old bytes.
  EXPECT_EQ(bench_->Flash().mid(2 * page, 2 * page), QByteArray(2 * page, '\xFF'));
  EXPECT_EQ(bench_->Flash().left(2 * page), before.left(2 * page));
  EXPECT_EQ(bench_->Flash().mid(4 * page, page), before.mid(4 * page, page));
}

TEST_P(MemoryToolsOnEveryKind, VerifiesTheFlashAgainstAnImage) {
  MemoryTools tools(T());
  if (!T().Capabilities().canReadFlash) GTEST_SKIP() << "the flash cannot be read back";
  const QByteArray image = bench_->Flash().left(T().TargetUserFlashSize());
  // The reference is the emulator's own user flash, so it must be identical; no ESC settings are
  // given.
  EXPECT_EQ(tools.Verify(VerifyReference(image), nullptr).flash, VerifyOutcome::Identical);
  QByteArray other = image;
  // Flipping bits in one byte at 0x40 is enough to give Differs.
  other[0x40] = char(other[0x40] ^ 0x5A);
  EXPECT_EQ(tools.Verify(VerifyReference(other), nullptr).flash, VerifyOutcome::Differs);
}

// The EEPROM of an Atmel ESC against the image's: its own parameters (settings of the same MCU and mode) are
// told apart from an EEPROM that is something else.
TEST_P(MemoryToolsOnEveryKind, VerifiesTheEepromAgainstTheImagesPartner) {
  MemoryTools tools(T());
  if (!T().Capabilities().hasEeprom) GTEST_SKIP() << "no EEPROM on this kind";
  if (!T().Capabilities().canReadFlash) GTEST_SKIP() << "the flash cannot be read back";
  // The ESC layouts of the family, which the settings are decoded with.
  const SharedLibraryScope library(QStringLiteral(QUORIX_PROGRAM_DIR), McuFamilyKind::Atmel);
  ASSERT_TRUE(library.Loaded());
  EscSettings esc;
  ASSERT_TRUE(tools.ReadEscSettings(esc));
  const QByteArray flash = bench_->Flash().left(T().TargetUserFlashSize());
  // Only the first kEepBlockSize bytes of the emulator's EEPROM serve as the reference.
  const QByteArray eeprom = bench_->Eeprom().left(kEepBlockSize);
  QByteArray renamed = eeprom;
  // A one-bit change at 0x60, which the case below calls another name, still counts as the ESC's
  // own parameters, while an all-zero block counts as something else.
  renamed[0x60] = char(renamed[0x60] ^ 0x01);
  struct Case {
    const char* name;
    QByteArray eeprom;
    EepromOutcome outcome;
  };
  const Case cases[] = {
      {"the same", eeprom, EepromOutcome::Identical},
      {"another name", renamed, EepromOutcome::OnlyParameters},
      {"no settings", QByteArray(kEepBlockSize, '\x00'), EepromOutcome::Differs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ESC's settings read above let Verify tell its own parameters apart; escEeprom reports
    // the EEPROM it read from the ESC.
    const VerifyReport report = tools.Verify(VerifyReference(flash, c.eeprom), &esc, flash);
    EXPECT_EQ(report.flash, VerifyOutcome::Identical);
    EXPECT_EQ(report.eeprom, c.outcome);
    EXPECT_EQ(report.escEeprom, eeprom);
  }
}

TEST_P(MemoryToolsOnEveryKind, IdentifiesTheEscByItsFlash) {
  MemoryTools tools(T());
  if (!T().Capabilities().canReadFlash) GTEST_SKIP() << "the flash cannot be read back";
  QTemporaryDir dir;
  // The user flash read through the tools must equal the emulator's, and it then serves as the ESC
  // side of the identification.
  const QByteArray flash = tools.ReadUserFlash();
  EXPECT_EQ(flash, bench_->Flash().left(T().TargetUserFlashSize()));
  // Six files are written, and index 4, fw004.hex in set0, is the exact copy, so it must come
  // first.
  const QStringList names = WriteHexFolder(dir.path(), flash, 6, 4);
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(flash, HexFilesBelow(dir.path()));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].file, names[4]);
}

// The name generator appends each kind's name to the test name, as in
// Kinds/MemoryToolsOnEveryKind.ReadsARangeAsTheEscHoldsIt/C2Adapter.
INSTANTIATE_TEST_SUITE_P(Kinds, MemoryToolsOnEveryKind, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
