// The flash assistant's filters without the window: what the layout, mode and revision boxes offer and
// which catalogue entries the list shows, the favourites and their file.
#include <gtest/gtest.h>

#include <functional>

#include "support/TempFolder.h"
#include "workflow/FlashAssistantModel.h"

using namespace quorix;

namespace {

// RevisionText is derived from the number: 144 gives "14.4". External entries get ResourceNumber
// -1 and show up in the list with a " ~" suffix (see the 11.2 line in the table below).
FirmwareEntry Entry(const char* layout, int mode, int revision, bool external = false) {
  FirmwareEntry e;
  e.LayoutDescription = QString::fromLatin1(layout);
  e.EscMode = mode;
  e.FirmwareRevision = revision;
  e.RevisionText = QStringLiteral("%1.%2").arg(revision / 10).arg(revision % 10);
  e.ResourceNumber = external ? -1 : 1;
  return e;
}

// A catalogue in its usual order (newest first), with one layout listed oldest first.
std::vector<FirmwareEntry> Catalogue() {
  // By layout and mode: QX 12A has mode 0 at 14.4, 14.0 and 11.2 (external) and mode 2 at 14.4. QX
  // 6A has mode 0 at 14.4 and mode 1 at 13.2. Kestrel 8A has mode 2 listed 10.4, 13.2, 14.4.
  return {Entry("QX 12A", 0, 144),     Entry("QX 12A", 2, 144),     Entry("QX 6A", 0, 144),
          Entry("QX 12A", 0, 140),     Entry("QX 6A", 1, 132),      Entry("QX 12A", 0, 112, true),
          Entry("Kestrel 8A", 2, 104), Entry("Kestrel 8A", 2, 132), Entry("Kestrel 8A", 2, 144)};
}

QStringList Texts(const FlashAssistantModel& m) {
  QStringList texts;
  // Favourite lines get " *" appended, so a single comparison checks both the text and the mark.
  for (const FlashAssistantModel::Line& line : m.Lines()) texts << line.text + (line.favourite ? " *" : "");
  return texts;
}

struct Case {
  const char* what;
  QString layout;  // what the ESC holds ("UNKNOWN" for none)
  int mode;
  QStringList favourites;
  bool favouritesChecked;
  QString preferred;
  // Run after Open, so the choices act on the boxes that Open filled.
  std::function<void(FlashAssistantModel&)> choose;  // the user's choices after opening
  // An empty list skips the check of the layout box.
  QStringList layouts;                               // expected layout box ({} not checked)
  QString revision;                                  // expected revision box selection
  QStringList lines;
};

TEST(FlashAssistantModelTest, TheBoxesAndTheListForATableOfChoices) {
  // The returned chooser looks up the layout's index in the box each time. If the name is missing,
  // indexOf gives -1 to ChooseLayout.
  const auto layoutNamed = [](const char* name) {
    return [name](FlashAssistantModel& m) {
      m.ChooseLayout(int(m.LayoutItems().indexOf(QString::fromLatin1(name))));
    };
  };
  // The expected lines show mode 0 as MAIN, 1 as TAIL and 2 as MULTI. A preferred revision selects
  // that revision in the box and lists only its line when the layout and mode have it (14.0 for QX
  // 12A MAIN); otherwise the latest is selected, as with 14.0 for QX 6A TAIL.
  const Case cases[] = {
      {"a known ESC: its layout and mode, the latest revision",
       "QX 12A",
       0,
       {},
       false,
       {},
       {},
       {"- ALL ESC -", "Kestrel 8A", "QX 12A", "QX 6A"},
       "Latest available Quorix Revision",
       {"[Rev: 14.4] QX 12A MAIN"}},
      {"all revisions of the layout and mode, externals marked",
       "QX 12A",
       0,
       {},
       false,
       {},
       [](FlashAssistantModel& m) { m.ChooseRevision(FlashAssistantModel::kAllRevisions); },
       {},
       "All Quorix Revisions",
       {"[Rev: 14.4] QX 12A MAIN", "[Rev: 14.0] QX 12A MAIN", "[Rev: 11.2] QX 12A MAIN ~"}},
      {"the latest of revisions listed oldest first lists every one up to the last",
       "Kestrel 8A",
       2,
       {},
       false,
       {},
       {},
       {},
       "Latest available Quorix Revision",
       {"[Rev: 10.4] Kestrel 8A MULTI", "[Rev: 13.2] Kestrel 8A MULTI", "[Rev: 14.4] Kestrel 8A MULTI"}},
      {"the master's revision is offered first",
       "QX 12A",
       0,
       {},
       false,
       "14.0",
       {},
       {},
       "14.0",
       {"[Rev: 14.0] QX 12A MAIN"}},
      {"a preferred revision the layout does not have: the latest",
       "QX 6A",
       1,
       {},
       false,
       "14.0",
       {},
       {},
       "Latest available Quorix Revision",
       {"[Rev: 13.2] QX 6A TAIL"}},
      {"every mode of every layout",
       "QX 12A",
       0,
       {},
       false,
       {},
       [](FlashAssistantModel& m) {
         // Index 0 of the layout box is its "all" item, and mode 0 gives every mode: the latest
         // line of each layout and mode pair, with Kestrel's three lines listed as in the
         // oldest-first case.
         m.ChooseLayout(0);
         m.ChooseMode(0);
       },
       {},
       "Latest available Quorix Revision",
       {"[Rev: 14.4] QX 12A MAIN", "[Rev: 14.4] QX 12A MULTI", "[Rev: 14.4] QX 6A MAIN",
        "[Rev: 13.2] QX 6A TAIL", "[Rev: 10.4] Kestrel 8A MULTI", "[Rev: 13.2] Kestrel 8A MULTI",
        "[Rev: 14.4] Kestrel 8A MULTI"}},
      {"another layout without the mode chosen: nothing to list, the latest again",
       "QX 12A",
       1,
       {},
       false,
       {},
       layoutNamed("QX 12A"),
       {},
       "Latest available Quorix Revision",
       {}},
      {"a revision chosen, then all modes: the lines of that revision",
       "QX 12A",
       0,
       {},
       false,
       {},
       [](FlashAssistantModel& m) {
         // The revision is picked by its text in the box. Switching to all modes afterwards keeps
         // it, leaving only the external 11.2 line.
         m.ChooseRevision(int(m.RevisionItems().indexOf(QStringLiteral("11.2"))));
         m.ChooseMode(0);
       },
       {},
       "11.2",
       {"[Rev: 11.2] QX 12A MAIN ~"}},
      {"another layout: its latest release in the mode chosen",
       "QX 12A",
       0,
       {},
       false,
       "14.0",
       layoutNamed("QX 6A"),
       {},
       "Latest available Quorix Revision",
       {"[Rev: 14.4] QX 6A MAIN"}},
      {"an unknown ESC with favourites only: the favourite layouts and keys",
       "UNKNOWN",
       -1,
       {"QX 6A TAIL", "Kestrel 8A MULTI"},
       true,
       {},
       {},
       {"- ALL FAVORITE ESC -", "Kestrel 8A", "QX 6A"},
       "Latest available Quorix Revision",
       {"[Rev: 13.2] QX 6A TAIL *", "[Rev: 10.4] Kestrel 8A MULTI *", "[Rev: 13.2] Kestrel 8A MULTI *",
        "[Rev: 14.4] Kestrel 8A MULTI *"}},
      {"an unknown ESC, favourites only but none kept: everything",
       "UNKNOWN",
       -1,
       {},
       true,
       {},
       {},
       {"- ALL ESC -", "Kestrel 8A", "QX 12A", "QX 6A"},
       "Latest available Quorix Revision",
       {"[Rev: 14.4] QX 12A MAIN", "[Rev: 14.4] QX 12A MULTI", "[Rev: 14.4] QX 6A MAIN",
        "[Rev: 13.2] QX 6A TAIL", "[Rev: 10.4] Kestrel 8A MULTI", "[Rev: 13.2] Kestrel 8A MULTI",
        "[Rev: 14.4] Kestrel 8A MULTI"}},
      {"a known ESC never filters by favourites, but marks them",
       "QX 6A",
       1,
       {"QX 6A TAIL"},
       true,
       {},
       {},
       {"- ALL ESC -", "Kestrel 8A", "QX 12A", "QX 6A"},
       "Latest available Quorix Revision",
       {"[Rev: 13.2] QX 6A TAIL *"}},
      {"a favourite added with favourites only rebuilds the layouts",
       "UNKNOWN",
       -1,
       {"QX 6A TAIL"},
       true,
       {},
       [](FlashAssistantModel& m) { m.ToggleFavourite(QStringLiteral("QX 12A MULTI")); },
       {"- ALL FAVORITE ESC -", "QX 12A", "QX 6A"},
       "Latest available Quorix Revision",
       {"[Rev: 14.4] QX 12A MULTI *", "[Rev: 13.2] QX 6A TAIL *"}},
  };
  // Each case gets a new model set up in the same order: the ESC (revision "X.X" when unknown,
  // else "14.4"), the favourites, the favourites-only box, then Open with the preferred revision.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashAssistantModel m(Catalogue());
    m.SetCurrent(c.layout,
                 c.layout == QLatin1String("UNKNOWN") ? QStringLiteral("X.X") : QStringLiteral("14.4"),
                 c.mode);
    m.SetFavourites(c.favourites);
    m.SetFavouritesOnlyChecked(c.favouritesChecked);
    m.Open(c.preferred);
    if (c.choose) c.choose(m);
    if (!c.layouts.isEmpty()) {
      EXPECT_EQ(m.LayoutItems(), c.layouts);
    }
    // QList::value returns an empty string for an index outside the box, so a missing selection
    // fails the comparison instead of reading out of range.
    EXPECT_EQ(m.RevisionItems().value(m.RevisionIndex()), c.revision);
    EXPECT_EQ(Texts(m), c.lines);
  }
}

TEST(FlashAssistantModelTest, WhatTheEscHoldsAndTheFavouritesFilterIsOfferedFor) {
  FlashAssistantModel m(Catalogue());
  // An empty block leaves everything unknown, and the favourites-only filter is offered only in
  // that case.
  m.SetEscBlock({});
  EXPECT_EQ(m.CurrentLayout(), QStringLiteral("UNKNOWN"));
  EXPECT_EQ(m.CurrentRevision(), QStringLiteral("X.X"));
  EXPECT_EQ(m.CurrentType(), QStringLiteral("UNKNOWN MODE"));
  EXPECT_TRUE(m.FavouritesOnlyEnabled());
  m.SetCurrent(QStringLiteral("QX 12A"), QStringLiteral("14.4"), 2);
  // The type joins the layout with the mode's name: mode 2 gives "QX 12A MULTI".
  EXPECT_EQ(m.CurrentType(), QStringLiteral("QX 12A MULTI"));
  EXPECT_FALSE(m.FavouritesOnlyEnabled());
  EXPECT_EQ(m.FavouriteMenuText(QStringLiteral("QX 6A TAIL")),
            QStringLiteral("Add \"QX 6A TAIL\" to Favorites"));
  // Toggling a key that is not yet a favourite adds it, so the menu then offers its removal.
  m.ToggleFavourite(QStringLiteral("QX 6A TAIL"));
  EXPECT_EQ(m.FavouriteMenuText(QStringLiteral("QX 6A TAIL")),
            QStringLiteral("Remove \"QX 6A TAIL\" from Favorites"));
}

// With a known ESC and the latest revision there is one line, so OK takes it without a selection.
// All revisions give three lines for QX 12A MAIN, so OK needs a selection.
TEST(FlashAssistantModelTest, OkChoosesTheSelectedLineOrTheOnlyOne) {
  FlashAssistantModel m(Catalogue());
  m.SetCurrent(QStringLiteral("QX 12A"), QStringLiteral("14.4"), 0);
  m.Open({});
  ASSERT_EQ(m.Lines().size(), 1);
  EXPECT_EQ(m.EntryForOk(-1), 0) << "one line is chosen without a selection";
  m.ChooseRevision(FlashAssistantModel::kAllRevisions);
  EXPECT_EQ(m.EntryForOk(-1), -1) << "several lines, none selected";
  EXPECT_EQ(m.EntryForOk(1), 3);
  EXPECT_EQ(m.EntryForOk(7), -1);
}

// TempFolder supplies Path, ReadFile and WriteFile in a temporary folder.
class FavouritesFile : public ::testing::Test, protected TempFolder {};

TEST_F(FavouritesFile, IsReadOneKeyALineAndWrittenSorted) {
  const QString file = Path(QStringLiteral("QuorixESCfav.cfg"));
  EXPECT_TRUE(FlashAssistantModel::LoadFavourites(file).isEmpty()) << "no file, no favourites";
  ASSERT_TRUE(FlashAssistantModel::SaveFavourites(
      file, {QStringLiteral("QX 6A TAIL"), QStringLiteral("Kestrel 8A MULTI")}));
  // Keys are written sorted, each ended by "\n".
  EXPECT_EQ(ReadFile(file), QByteArray("Kestrel 8A MULTI\nQX 6A TAIL\n"));
  // The file is overwritten with CRLF line ends, a blank line and a duplicate key. Loading drops
  // the blank line and the duplicate and strips the line ends.
  WriteFile(QStringLiteral("QuorixESCfav.cfg"), "QX 12A MAIN\r\n\r\nQX 12A MAIN\r\nQX 6A TAIL\r\n");
  EXPECT_EQ(FlashAssistantModel::LoadFavourites(file), (QStringList{"QX 12A MAIN", "QX 6A TAIL"}));
}

}  // namespace
