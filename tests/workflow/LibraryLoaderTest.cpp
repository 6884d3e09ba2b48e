/*
 * Checks how LibraryLoader loads a family's hex library into a FirmwareLibrary and fills the
 * program-wide ESC layout list. It uses the library files the build leaves in the program folder
 * and files written to a temporary folder. Each test gets a fresh library, a loader bound to it
 * and a ScriptedMessages that collects the messages shown. The fixture saves the global layout
 * list in SetUp and restores it in TearDown, because every load replaces that list. The tests
 * cover when a repeated request skips the load, that a failed load is tried again, that layout
 * sources replace the library, and which missing or damaged source raises an InputError with which
 * text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "base/Errors.h"
#include "firmware/FirmwareLibrary.h"
#include "settings/EscLayoutList.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "workflow/LibraryLoader.h"

using namespace quorix;

namespace {

// The hex library files the build puts beside the programs.
QString BuiltLibrary(McuFamilyKind family) {
  // QUORIX_PROGRAM_DIR is a string macro set by the build; HexLibraryFileName gives the family's
  // file name, which is looked up inside that folder.
  return QDir(QStringLiteral(QUORIX_PROGRAM_DIR)).filePath(HexLibraryFileName(family));
}

class LibraryLoaderTest : public ::testing::Test, protected TempFolder {
 protected:
  // The layout list is the program's one: the tests after these find it as it was.
  void SetUp() override { saved_ = ESCLayouts(); }
  // Restoring by assignment undoes whatever a load left in the shared list, so later tests in the
  // same run start from the same layouts.
  void TearDown() override { ESCLayouts() = saved_; }

  // A layout resource of a placeholder and one layout.
  QString LayoutResource(const QString& name, const QByteArray& cutOff = {}) const {
    // The placeholder named "none" takes index 0, so the named layout lands at index 1, which is
    // what the FindLayout checks below expect.
    EscLayout placeholder, layout;
    placeholder.Name = QStringLiteral("none");
    layout.Name = name;
    QByteArray bytes = LayoutResourceBytes({placeholder, layout});
    // Only the size of cutOff matters: that many bytes come off the end, so "x" cuts one byte and
    // gives a damaged resource, while the empty default leaves it whole.
    bytes.chop(cutOff.size());
    return WriteFile(name + QStringLiteral(".bin"), bytes);
  }

  FirmwareLibrary library;
  // Declared after library so that library exists before the loader is built around it; every load
  // in the tests goes into this one library object.
  LibraryLoader loader{library};
  ScriptedMessages messages;
  EscLayoutList saved_;
};

TEST_F(LibraryLoaderTest, LoadsTheLibraryOnceForTheSameFamilyAndSources) {
  // The four sources in order are a folder, the hex library file, a layout resource and a layout
  // text file; only the library file is given here.
  const LibrarySources silabs{std::nullopt, BuiltLibrary(McuFamilyKind::SiLabs), std::nullopt, std::nullopt};
  ASSERT_TRUE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, silabs))
      << messages.Texts().join('|').toStdString();
  EXPECT_EQ(library.Family(), McuFamilyKind::SiLabs);
  EXPECT_GT(library.Count(), 0);
  EXPECT_GT(ESCLayouts().Count(), 1) << "the library brings its layout list";

  // The same request while it is loaded does not load it again (a load clears the layout list first).
  ESCLayouts().Clear();
  EXPECT_TRUE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, silabs));
  EXPECT_EQ(ESCLayouts().Count(), 0);
  // Unloaded behind the loader's back: loaded again.
  library.Unload();
  EXPECT_TRUE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, silabs));
  EXPECT_TRUE(library.IsLoaded());

  // Another family, another folder or a layout resource in between: loaded anew.
  const LibrarySources atmel{std::nullopt, BuiltLibrary(McuFamilyKind::Atmel), std::nullopt, std::nullopt};
  EXPECT_TRUE(loader.LoadHexLibrary(McuFamilyKind::Atmel, atmel));
  EXPECT_EQ(library.Family(), McuFamilyKind::Atmel);
  LibrarySources withFolder = silabs;
  withFolder.hexDir = dir.path();
  // Adding a folder makes this a different request, and the library stores the folder's absolute
  // path as the SiLabs external folder.
  EXPECT_TRUE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, withFolder));
  EXPECT_EQ(library.ExternalFolder(McuFamilyKind::SiLabs), QDir(dir.path()).absolutePath());
  // A layout resource with no library file returns false and leaves the library unloaded, so the
  // next request with withFolder must load again instead of counting as a repeat.
  EXPECT_FALSE(
      loader.LoadHexLibrary(McuFamilyKind::SiLabs,
                            {std::nullopt, std::nullopt, LayoutResource(QStringLiteral("X")), std::nullopt}));
  EXPECT_TRUE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, withFolder));
  // Not one of these calls shows a message, not even the layout-resource request that returned
  // false.
  EXPECT_EQ(messages.Count(), 0) << messages.Texts().join('|').toStdString();
}

// The error box tells the user to put the library file in place: once it is there, the same request loads it
// (the program need not be started again).
TEST_F(LibraryLoaderTest, ALibraryThatFailedToLoadIsLoadedOnceItIsInPlace) {
  // A file with the library's name that holds plain text: the load fails and shows exactly one
  // message.
  const QString file = WriteFile(QStringLiteral("QuorixSiLabs.rcc"), "not a library");
  const LibrarySources sources{std::nullopt, file, std::nullopt, std::nullopt};
  EXPECT_FALSE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, sources));
  ASSERT_EQ(messages.Count(), 1);
  // The bad file is removed first because QFile::copy does not overwrite an existing file.
  QFile::remove(file);
  ASSERT_TRUE(QFile::copy(BuiltLibrary(McuFamilyKind::SiLabs), file));
  // The failed attempt is not remembered as loaded, so the same sources are read again and now
  // succeed.
  EXPECT_TRUE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, sources)) << messages.Texts().join('|').toStdString();
  EXPECT_GT(library.Count(), 0);
}

TEST_F(LibraryLoaderTest, ALayoutResourceTakesThePlaceOfTheLibrary) {
  const LibrarySources silabs{std::nullopt, BuiltLibrary(McuFamilyKind::SiLabs), std::nullopt, std::nullopt};
  ASSERT_TRUE(loader.LoadHexLibrary(McuFamilyKind::SiLabs, silabs));
  // One semicolon-separated line of the text layout format, which adds a single layout named
  // Text_20A.
  const QString text = WriteFile(QStringLiteral("ESC.cfg"), "Text_20A;0;14;2;From text;\n");
  loader.LoadLayoutLists(McuFamilyKind::SiLabs,
                         {std::nullopt, std::nullopt, LayoutResource(QStringLiteral("Res_10A")), text});
  // Loading layout lists unloads the library that was loaded just before.
  EXPECT_FALSE(library.IsLoaded());
  // The resource's placeholder is at 0 and Res_10A at 1, and the text file's Text_20A is appended
  // at 2.
  ASSERT_EQ(ESCLayouts().Count(), 3) << "the resource's two entries and the text file's one";
  EXPECT_EQ(ESCLayouts().FindLayout(QStringLiteral("Res_10A")), 1);
  EXPECT_EQ(ESCLayouts().FindLayout(QStringLiteral("Text_20A")), 2);
}

TEST_F(LibraryLoaderTest, MissingOrDamagedSourcesAreInputErrors) {
  const QString damaged = LayoutResource(QStringLiteral("Cut"), "x");
  const QString badText = WriteFile(QStringLiteral("bad.cfg"), "A;0;14;2;A;\nB;0;14;2;B;x;\n");
  // A path in the temporary folder that is never written.
  const QString missing = Path(QStringLiteral("missing"));
  struct {
    LibrarySources sources;
    QString textContains;
  } cases[] = {
      {{std::nullopt, missing + QStringLiteral(".rcc"), std::nullopt, std::nullopt},
       missing + QStringLiteral(".rcc: no such hex library file")},
      {{missing, BuiltLibrary(McuFamilyKind::SiLabs), std::nullopt, std::nullopt},
       missing + QStringLiteral(": no such folder")},
      {{std::nullopt, std::nullopt, missing + QStringLiteral(".bin"), std::nullopt},
       QStringLiteral("missing.bin")},
      {{std::nullopt, std::nullopt, damaged, std::nullopt}, QStringLiteral("is damaged")},
      {{std::nullopt, std::nullopt, LayoutResource(QStringLiteral("Good")), missing + QStringLiteral(".cfg")},
       missing + QStringLiteral(".cfg: no such ESC layout file")},
      {{std::nullopt, std::nullopt, LayoutResource(QStringLiteral("Good")), dir.path()},
       QStringLiteral("no such ESC layout file")},
      {{std::nullopt, std::nullopt, LayoutResource(QStringLiteral("Good")), badText},
       QStringLiteral("line 2")},
  };
  // Each case must throw InputError whose text contains the expected part; a normal return is
  // reported as a failure, and any other exception type fails the test.
  for (const auto& c : cases) {
    try {
      loader.LoadLayoutLists(McuFamilyKind::SiLabs, c.sources);
      ADD_FAILURE() << c.textContains.toStdString() << ": loaded";
    } catch (const InputError& e) {
      EXPECT_TRUE(e.Text().contains(c.textContains)) << e.Text().toStdString();
    }
  }
}

}  // namespace
