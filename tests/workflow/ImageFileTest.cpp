/*
 * Reads and writes flash images through the ImageFile workflow functions, choosing Intel HEX or
 * raw binary by the file's suffix. Each test works in a TempFolder whose Path, WriteFile and
 * ReadFile place and inspect the files. Failures come out as InputError for a bad name or missing
 * file, OperationError for a failed write, and a shown message followed by SilentAbort for HEX
 * text that does not parse.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "workflow/ImageFile.h"

using namespace quorix;

namespace {

class ImageFileTest : public ::testing::Test, protected TempFolder {};

TEST_F(ImageFileTest, TheSuffixNamesTheKind) {
  struct {
    const char* name;
    FileKind kind;
  } cases[] = {
      {"a.hex", FileKind::Hex},    {"b.eep", FileKind::Hex},          {"C.HEX", FileKind::Hex},
      {"d.bin", FileKind::Binary}, {"dir.x/e.Bin", FileKind::Binary},
  };
  // The suffix is matched without regard to case, and a dot in a folder name does not count.
  for (const auto& c : cases) EXPECT_EQ(FileKindOf(QString::fromLatin1(c.name)), c.kind) << c.name;

  // Only the last suffix counts, so "a.hex.ini" has no kind; a bare "hex" and the empty name have
  // none either.
  for (const char* name : {"a.txt", "hex", "a.hex.ini", ""}) {
    try {
      FileKindOf(QString::fromLatin1(name));
      ADD_FAILURE() << name << " has a kind";
    } catch (const InputError& e) {
      EXPECT_EQ(e.Text().toStdString(), std::string(name) + ": unknown file type (use .hex, .eep or .bin)");
    }
  }
}

TEST_F(ImageFileTest, ImagesGoThroughBothKinds) {
  // The 300-byte run of 0xFF between the data bytes is what the HEX format may leave out.
  const QByteArray image = QByteArray("\x01\x02", 2) + QByteArray(300, char(0xFF)) + QByteArray("\x7F", 1);
  for (const char* name : {"image.hex", "image.eep", "image.bin"}) {
    const QString path = Path(QString::fromLatin1(name));
    ASSERT_TRUE(WriteImageFile(image, path)) << name;
    // ".eep" goes through the same HEX path as ".hex".
    EXPECT_EQ(ReadImageFile(path), image) << name;
  }
  // Intel HEX leaves the blank run out; raw binary holds every byte.
  EXPECT_LT(ReadFile(Path(QStringLiteral("image.hex"))).count(':'), 4);
  EXPECT_EQ(ReadFile(Path(QStringLiteral("image.bin"))), image);
}

TEST_F(ImageFileTest, ABlankImageMakesNoHexFile) {
  const QByteArray blank(64, char(0xFF));
  // An image that is all 0xFF gives no HEX records, so the write reports false and leaves no file;
  // the binary write keeps all 64 bytes.
  EXPECT_FALSE(WriteImageFile(blank, Path(QStringLiteral("blank.hex"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("blank.hex"))));
  EXPECT_TRUE(WriteImageFile(blank, Path(QStringLiteral("blank.bin"))));
  EXPECT_EQ(ReadFile(Path(QStringLiteral("blank.bin"))), blank);
}

TEST_F(ImageFileTest, UnreadableFilesAreInputErrors) {
  struct {
    QString file;
    const char* textContains;
  } cases[] = {
      {Path(QStringLiteral("missing.bin")), "missing.bin"},
      {Path(QStringLiteral("missing.hex")), "missing.hex"},
      {WriteFile(QStringLiteral("image.txt"), "x"), "unknown file type"},
  };
  for (const auto& c : cases) {
    try {
      ReadImageFile(c.file);
      ADD_FAILURE() << c.file.toStdString() << " was read";
    } catch (const InputError& e) {
      EXPECT_TRUE(e.Text().contains(QString::fromLatin1(c.textContains))) << e.Text().toStdString();
    }
  }
}

TEST_F(ImageFileTest, AHexFileThatDoesNotParseIsShownAndAborts) {
  ScriptedMessages messages;
  // The parse failure is shown once as a message box and then raised as SilentAbort, so no second
  // error is reported.
  EXPECT_THROW(ReadImageFile(WriteFile(QStringLiteral("garbage.hex"), "this is no Intel HEX\n")),
               SilentAbort);
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(messages.Texts()[0].startsWith(QStringLiteral("Hex File Read Error.")))
      << messages.Texts()[0].toStdString();
}

TEST_F(ImageFileTest, AFileThatCannotBeWrittenIsAnOperationError) {
  const QString inMissingFolder = Path(QStringLiteral("no/such/folder/out.bin"));
  EXPECT_THROW(WriteBinaryFile("x", inMissingFolder), OperationError);
  EXPECT_THROW(WriteImageFile("x", inMissingFolder), OperationError);
  // The suffix is checked before the write, so an unknown one is an InputError and not an
  // OperationError.
  EXPECT_THROW(WriteImageFile("x", Path(QStringLiteral("out.txt"))), InputError);
}

}  // namespace
