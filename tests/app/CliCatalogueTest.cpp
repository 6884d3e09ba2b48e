/*
 * Runs the built quorix-cli through RunQuorixCli and checks the exit codes and output of its
 * catalogue and decode commands. The tests cover the listing of the shipped SiLabs and Atmel
 * libraries, and decoding a settings block with the library of its own family. They also cover a
 * hex folder passed with --hex-dir that adds layouts and images, extraction of a catalogue entry
 * to files, and rejected requests. An in-process FirmwareLibrary supplies the expected images for
 * extraction. The fixture unloads it and clears the layout list after each test. In these cases
 * exit code 2 goes with refused arguments, and 1 with failures during the run, such as an unknown
 * layout or a library that does not load.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "base/IntelHex.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareFolders.h"
#include "firmware/FirmwareLibrary.h"
#include "firmware/HexLibBuilder.h"
#include "settings/EscLayoutList.h"
#include "support/CliRun.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

using fixtures::Release;
using E = EscModeKind;

// Joins the arguments with spaces so that a failing case's message shows the command that was run.
std::string Args(const QStringList& args) {
  return args.join(' ').toStdString();
}

// Gives the folder of the program built at QUORIX_CLI. The extract test loads its in-process
// library from here and expects the program's output files to equal that library's images.
QString ProgramFolder() {
  return QFileInfo(QStringLiteral(QUORIX_CLI)).path();
}

class CliCatalogueTest : public ::testing::Test {
 protected:
  // Both calls run after every test so that a library or layouts loaded in one test are not seen
  // by the next. ESCLayouts() is reached through a free function, not through the fixture, so
  // clearing it is needed.
  void TearDown() override {
    library.Unload();
    ESCLayouts().Clear();
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // A settings block as an .eep file.
  QString Eep(const QString& name, const QByteArray& block) const {
    // The path is returned even if the write failed; EXPECT rather than ASSERT is used because the
    // helper returns a value.
    const QString path = Path(name);
    EXPECT_TRUE(WriteHexFile(block, 0, path, true));
    return path;
  }
  QTemporaryDir dir;
  FirmwareLibrary library;
  ScriptedMessages messages;
};

// For both families the header must match exactly, and each row must have 8 tab-separated fields.
// The fields are: an index counting from 0, a revision that never rises from row to row, a
// description ending in (demo), a mode of Main, Tail or Multi, a known MCU and a numeric source.
// stderr must stay empty.
TEST_F(CliCatalogueTest, ListsTheShippedLibrariesInCatalogueOrder) {
  for (const QString family : {"silabs", "atmel"}) {
    const CliRun run = RunQuorixCli({"catalogue", "--family", family});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 1);
    EXPECT_EQ(lines.takeFirst(),
              QStringLiteral("index\trevision\tlayout_revision\tlayout\tdescription\tmode\tmcu\tsource"));
    // Revisions are compared with their dots removed: 14.4 becomes 144 and 14.3 becomes 143. So
    // 14.4 may follow 14.4 but not 14.3. The start value of 1000 lets any first row below it pass.
    int previous = 1000;
    for (int i = 0; i < lines.size(); ++i) {
      const QStringList f = lines[i].split('\t');
      ASSERT_EQ(f.size(), 8) << lines[i].toStdString();
      EXPECT_EQ(f[0], QString::number(i));
      // f is const, so the field is copied into a QString before remove() edits it.
      const int revision = QString(f[1]).remove('.').toInt();
      EXPECT_LE(revision, previous) << lines[i].toStdString();
      previous = revision;
      EXPECT_TRUE(f[4].endsWith(QStringLiteral("(demo)"))) << lines[i].toStdString();
      EXPECT_TRUE(QStringList({"Main", "Tail", "Multi"}).contains(f[5])) << lines[i].toStdString();
      EXPECT_FALSE(f[6].isEmpty() || f[6] == "?") << lines[i].toStdString();
      bool number = false;
      f[7].toInt(&number);
      EXPECT_TRUE(number) << lines[i].toStdString();
    }
  }
}

TEST_F(CliCatalogueTest, DecodingUsesTheLibraryOfTheImagesFamily) {
  // A library of our own: Alpha_12A TAIL 14.4 starts with power 7.
  const QString source = Path(QStringLiteral("src"));
  // The own library is built from a folder holding the fixture layout list and one Alpha_12A
  // release. Alpha_12A is in no shipped library, so only a run given own.rcc can decode its block.
  fixtures::WriteFile(source + QStringLiteral("/ESC.cfg"), fixtures::kLayouts);
  fixtures::WriteRelease(source, QStringLiteral("alpha"),
                         Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4, 20, 7));
  const QString ownLibrary = Path(QStringLiteral("own.rcc"));
  BuildHexLibrary(source, ownLibrary, McuFamilyKind::SiLabs, {});

  // Blocks whose startup power is erased: the decoder takes the default of their release.
  const auto erased = [](DemoRelease r) {
    QByteArray block = DemoSettingsBlock(r);
    block[EepOffset(EepParam::Eep_Pgm_Startup_Pwr)] = static_cast<char>(0xFF);
    return block;
  };
  const QString alpha =
      Eep(QStringLiteral("alpha.eep"), erased(Release("Alpha_12A", fixtures::kF330, E::Tail, 14, 4)));
  const QString demoSiLabs =
      Eep(QStringLiteral("qx.eep"), erased(Release("QX_12A", fixtures::kF330, E::Tail, 14, 4)));
  const QString demoAtmel =
      Eep(QStringLiteral("heron.eep"), erased(Release("Heron_25", "#QUORIX#Am168#", E::Tail, 14, 4)));
  const QString other =
      Eep(QStringLiteral("other.eep"), erased(Release("QX_12A", fixtures::kF330, E::Tail, 14, 3)));
  // The Alpha block gives 7 from own.rcc and exit 1 without it. The QX_12A block and the Heron_25
  // block, tagged for Atmel, both give 12 with no --family given, so each is decoded with its own
  // family's library. A missing --layouts-resource file exits 2 with a message naming the file.
  struct {
    QStringList args;
    int exitCode;
    QString contains;
  } cases[] = {
      {{"decode", alpha, "--hex-library", ownLibrary}, 0, "\nEep_Pgm_Startup_Pwr: 7\n"},
      {{"decode", alpha}, 1, "ESC not in list: Alpha_12A"},
      {{"decode", demoSiLabs}, 0, "\nEep_Pgm_Startup_Pwr: 12\n"},
      {{"decode", demoAtmel}, 0, "\nEep_Pgm_Startup_Pwr: 12\n"},
      {{"decode", other}, 0, "\nEep_Pgm_Startup_Pwr: 11\n"},  // 14.3 is no release of the library
      {{"decode", demoSiLabs, "--layouts-resource", Path("none.bin")}, 2, "none.bin"},
  };
  // stdout and stderr are searched together, so one check covers both the decoded lines of
  // successful runs and the messages of failed ones.
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << Args(c.args) << "\n" << run.err.toStdString();
    EXPECT_TRUE((run.out + run.err).contains(c.contains)) << Args(c.args) << "\n"
                                                          << (run.out + run.err).toStdString();
  }
}

// The external folder holds an ESC.cfg with the single layout Gamma_40A and a release under
// sub/gamma. The listing shows that entry with the image's full path as its source, where shipped
// entries have a number. Decoding finds Gamma_40A only when the same folder is passed with
// --hex-dir.
TEST_F(CliCatalogueTest, TheExternalFolderAddsLayoutsAndImages) {
  const QString external = Path(QStringLiteral("hexfiles"));
  fixtures::WriteFile(external + QStringLiteral("/ESC.cfg"),
                      "Gamma_40A;0;14;0;Gamma 40A;0;no;;;00;00;00\r\n");
  fixtures::WriteRelease(external, QStringLiteral("sub/gamma"),
                         Release("Gamma_40A", fixtures::kF330, E::Multi, 14, 4));
  const QString image = external + QStringLiteral("/sub/gamma.hex");

  const CliRun listed = RunQuorixCli({"catalogue", "--hex-dir", external});
  ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
  // The row is matched from the revision field onward, leaving its index among the shipped entries
  // unchecked.
  EXPECT_TRUE(
      listed.out.contains(QStringLiteral("\t14.4\t20\tGamma_40A\tGamma 40A\tMulti\tF330\t") + image + '\n'))
      << listed.out.toStdString();

  const CliRun decoded = RunQuorixCli({"decode", image, "--hex-dir", external});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
  EXPECT_TRUE(decoded.out.contains(QStringLiteral("Eep_ESC_Layout: Gamma_40A\n")));
  const CliRun unlisted = RunQuorixCli({"decode", image});
  EXPECT_EQ(unlisted.exitCode, 1);
  EXPECT_TRUE(unlisted.err.contains(QStringLiteral("ESC not in list: Gamma_40A")))
      << unlisted.err.toStdString();
}

// Each case loads the family's library in-process, takes its last entry (Count() - 1) and has the
// program extract it. A .bin output is compared byte for byte, and a .hex output after reading its
// image back. The Atmel case also checks the .eep against the entry's EEPROM image. A successful
// extraction prints nothing to stdout.
TEST_F(CliCatalogueTest, ExtractWritesTheImagesOfAnEntry) {
  library.SetLibraryFolder(ProgramFolder());
  struct {
    QString family;
    McuFamilyKind mcu;
    QString out;
    QString eep;
  } cases[] = {
      {"silabs", McuFamilyKind::SiLabs, "fw.hex", {}},
      {"silabs", McuFamilyKind::SiLabs, "fw.bin", {}},
      {"atmel", McuFamilyKind::Atmel, "avr.hex", "avr.eep"},
  };
  for (const auto& c : cases) {
    // Load runs anew for each case, so the SiLabs library is loaded twice. The ASSERT stops the
    // test if a family's library cannot be loaded from the program's folder.
    ASSERT_TRUE(library.Load(c.mcu));
    const int last = library.Count() - 1;
    QStringList args{"catalogue", "--family", c.family, "--extract", QString::number(last), Path(c.out)};
    if (!c.eep.isEmpty()) args << "--eep" << Path(c.eep);
    const CliRun run = RunQuorixCli(args);
    ASSERT_EQ(run.exitCode, 0) << Args(args) << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    const QByteArray written =
        c.out.endsWith(".bin") ? fixtures::ReadFile(Path(c.out)) : ReadHexFileImage(Path(c.out));
    EXPECT_TRUE(written == library.FirmwareImage(last, ImageKind::Firmware)) << Args(args);
    EXPECT_TRUE(IsDemonstrationImage(written));
    if (!c.eep.isEmpty()) {
      EXPECT_TRUE(ReadHexFileImage(Path(c.eep)) == library.FirmwareImage(last, ImageKind::Eeprom));
    }
  }
}

// damaged.rcc holds plain text, so loading it fails during the run with exit code 1, whether
// listing or decoding. The other cases are refused arguments with exit code 2. Extraction without
// --family is treated as SiLabs, as the --eep case's message shows. A number past the end and a
// word both count as no such entry.
TEST_F(CliCatalogueTest, BadRequestsAndLibraries) {
  fixtures::WriteFile(Path(QStringLiteral("damaged.rcc")), "qres damaged");
  const QString damaged = Path(QStringLiteral("damaged.rcc"));
  const QString eep =
      Eep(QStringLiteral("block.eep"), DemoSettingsBlock(Release("QX_12A", fixtures::kF330, E::Main, 14, 4)));
  struct {
    QStringList args;
    int exitCode;
    QString errContains;
  } cases[] = {
      {{"catalogue", "--extract", "100000", Path("x.hex")}, 2, "--extract 100000: no such catalogue entry"},
      {{"catalogue", "--extract", "one", Path("x.hex")}, 2, "no such catalogue entry"},
      {{"catalogue", "--extract", "0"}, 2, "--extract N needs the file to write: OUT.hex"},
      {{"catalogue", "--extract", "0", Path("x.txt")}, 2, "unknown file type"},
      {{"catalogue", "--extract", "0", Path("x.hex"), "--eep", Path("x.eep")},
       2,
       "SiLabs firmware has no EEPROM"},
      {{"catalogue", Path("x.hex")}, 2, "OUT.hex and --eep go with --extract N"},
      {{"catalogue", "--extract", "0", Path("x.hex"), Path("y.hex")}, 2, "unexpected argument"},
      {{"catalogue", "--family", "pic"}, 2, "--family must be silabs or atmel"},
      {{"catalogue", "--hex-library", Path("missing.rcc")}, 2, "missing.rcc: no such hex library file"},
      {{"catalogue", "--hex-dir", Path("missing")}, 2, "missing: no such folder"},
      {{"catalogue", "--hex-library", damaged},
       1,
       "Load Hex Library File Error: Unable to load \"damaged.rcc\"."},
      {{"decode", eep, "--hex-library", damaged},
       1,
       "Load Hex Library File Error: Unable to load \"damaged.rcc\"."},
      {{"decode", eep, "--layouts-resource", Path("x.bin"), "--hex-dir", dir.path()},
       2,
       "--layouts-resource cannot be combined with --hex-dir or --hex-library"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunQuorixCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << Args(c.args) << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.errContains)) << Args(c.args) << "\n" << run.err.toStdString();
    // This is checked after every case: no refused request may leave x.hex behind. Once one did,
    // every later case would fail here as well.
    EXPECT_FALSE(QFile::exists(Path("x.hex"))) << Args(c.args);
  }
  // --help is not an error: it exits 0 and prints the usage text on stdout.
  const CliRun help = RunQuorixCli({"catalogue", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quorix-cli catalogue ")));
}

}  // namespace
