/*
 * Drives the Qt side of messages and logging: message boxes raised through QtMessages and answered
 * by ModalDialogs, the box's screenshot button and SaveScreenshot writing a picture and a text
 * file, and the log window's tree drawing, printed document, menus and closing. It also covers the
 * painting freeze and the hourglass cursor. Message-box tests install their QtMessages with
 * ScopedMessages for the test's scope. The LogView fixture opens the log without a window, clears
 * it and unindents to the top level. Tests that set the screenshot folder, the message pump or the
 * hourglass handler reset them before returning, so later tests start from the defaults.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "base/SystemInfo.h"
#include "logging/Log.h"
#include "logging/ScreenshotNames.h"
#include "logging/ui/LogWindow.h"
#include "logging/ui/MessageBoxDialog.h"
#include "logging/ui/QtMessages.h"
#include "support/KeepPicture.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

TEST(MessageBox, ShowsTheTextWithButtonsAndTheScreenshotButton) {
  QWidget mainWindow;
  QtMessages messages(&mainWindow);
  const ScopedMessages installed(messages);
  ModalDialogs dialogs;
  // Each case pairs a button set with the button to click and the MsgResult expected; NoButton
  // rejects the box as Escape would, and the YesCancel case expects that to give Cancel.
  struct {
    int buttons;
    QMessageBox::StandardButton click;  // NoButton: close with Escape
    int result;
  } cases[] = {
      {MsgButtons::YesNoCancel, QMessageBox::No, MsgResult::No},
      {MsgButtons::YesNo, QMessageBox::Yes, MsgResult::Yes},
      {MsgButtons::OK, QMessageBox::Ok, MsgResult::OK},
      {MsgButtons::YesCancel, QMessageBox::NoButton, MsgResult::Cancel},
      {MsgButtons::Cancel, QMessageBox::Cancel, MsgResult::Cancel},
  };
  for (const auto& c : cases) {
    QString shownText;
    QStringList captions;
    QToolButton* screenshot = nullptr;
    // Runs for the box each case opens: it records the text, the button captions and the
    // screenshot button, checks the always-on-top flag and that the button is 20x20 in the left
    // quarter and lower half, and then answers the box.
    dialogs.WhenShown([&](QWidget* modal) {
      auto* box = qobject_cast<MessageBoxDialog*>(modal);
      ASSERT_NE(box, nullptr);
      shownText = box->text();
      for (QAbstractButton* b : box->buttons()) captions << b->text();
      screenshot = box->findChild<QToolButton*>(QStringLiteral("ScreenshotButton"));
      ASSERT_NE(screenshot, nullptr);
      EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      EXPECT_EQ(screenshot->size(), QSize(20, 20));
      EXPECT_LT(screenshot->x(), box->width() / 4) << "bottom left";
      EXPECT_GT(screenshot->y(), box->height() / 2) << "bottom left";
      EXPECT_EQ(screenshot->toolTip().toStdString(),
                "Click here to save screenshot and text to file\n...and copy text to clipboard as well.");
      KeepPicture(box, QStringLiteral("MessageBox"));
      if (c.click == QMessageBox::NoButton)
        box->reject();
      else
        box->button(c.click)->click();
    });
    // FormatMessage fills %s and turns the escaped \n into a real newline, as the check on
    // shownText confirms.
    const int result = MessageBox(FormatMessage(QStringLiteral("Port %s busy\\nTry again?"), {"ttyUSB0"}),
                                  MsgKind::Confirmation, c.buttons);
    EXPECT_EQ(result, c.result) << c.buttons;
    EXPECT_EQ(shownText, QStringLiteral("Port ttyUSB0 busy\nTry again?"));
    // Only the number of captions is compared, against the buttons MsgButtonsOf lists for the set.
    EXPECT_EQ(captions.size(), MsgButtonsOf(c.buttons).size());
  }
}

TEST(MessageBox, QuestionsInARowGetTheirAnswersInOrder) {
  QWidget mainWindow;
  QtMessages messages(&mainWindow);
  const ScopedMessages installed(messages);
  ModalDialogs dialogs;
  // Answers queue in order and each box shown takes the next one; NoButton rejects the second box,
  // so it yields Cancel.
  dialogs.Press(QMessageBox::No);
  dialogs.Press(QMessageBox::NoButton);
  dialogs.Press(QMessageBox::Yes);
  EXPECT_EQ(MessageBox(QStringLiteral("First?"), MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::No);
  EXPECT_EQ(MessageBox(QStringLiteral("Second?"), MsgKind::Confirmation, MsgButtons::YesNoCancel),
            MsgResult::Cancel);
  EXPECT_EQ(MessageBox(QStringLiteral("Third?"), MsgKind::Warning, MsgButtons::YesNo), MsgResult::Yes);
  EXPECT_EQ(dialogs.Texts(), (QStringList{"First?", "Second?", "Third?"}));
  // Zero pending means every queued answer was used, with none left over and none missing.
  EXPECT_EQ(dialogs.Pending(), 0);
}

// Qt boxes, but the file questions answered by a list.
class BoxesWithFileAnswers : public QtMessages {
 public:
  QStringList files;
  QList<FileQuestion> asked;
  // Records every question, then hands out the queued names first to last; once the list is empty
  // it answers with an empty string.
  QString AskSaveFileName(const FileQuestion& question) override {
    asked << question;
    return files.isEmpty() ? QString() : files.takeFirst();
  }
};

TEST(MessageBox, TheScreenshotButtonSavesPictureAndText) {
  QTemporaryDir dir;
  BoxesWithFileAnswers messages;
  const ScopedMessages installed(messages);
  // Only one name is queued, and the test asserts that exactly one question was asked.
  messages.files << dir.filePath(QStringLiteral("box.png"));
  // Reset after InfoBox returns, so later tests don't inherit the temporary folder.
  SetLastScreenshotFolder(dir.path());
  ModalDialogs dialogs;
  dialogs.WhenShown([](QWidget* modal) {
    auto* box = qobject_cast<MessageBoxDialog*>(modal);
    ASSERT_NE(box, nullptr);
    auto* screenshot = box->findChild<QToolButton*>(QStringLiteral("ScreenshotButton"));
    ASSERT_NE(screenshot, nullptr);
    // The screenshot is taken while the box is still shown; only then does OK close it.
    screenshot->click();
    box->button(QMessageBox::Ok)->click();
  });
  InfoBox(QStringLiteral("Write OK.\r\nESC 1"));
  SetLastScreenshotFolder({});

  ASSERT_EQ(messages.asked.size(), 1);
  // The expected stem runs the title, the message with its CR LF dropped, and the button caption
  // through ScreenshotNameFromText; the offered file name must start with that stem followed by an
  // underscore.
  const QString expectedName = ScreenshotNameFromText(QStringLiteral("QuorixSuiteWrite OK.ESC 1OK"));
  EXPECT_TRUE(messages.asked[0].fileName.startsWith(expectedName + QLatin1Char('_')))
      << messages.asked[0].fileName.toStdString();
  EXPECT_EQ(messages.asked[0].title, QStringLiteral("Save screenshot and dialog text to file..."));
  const QString copied = QGuiApplication::clipboard()->text();
  // Dashed rules frame the title, the message and the button, and the message's CR LF arrives as a
  // plain LF.
  EXPECT_EQ(copied.toStdString(),
            "---------------------------\nQuorixSuite\n---------------------------\nWrite OK.\nESC 1\n"
            "---------------------------\nOK\n---------------------------\n");
  // The text file is the picture's path with .png swapped for .txt, and it must hold exactly what
  // was copied.
  QFile text(dir.filePath(QStringLiteral("box.txt")));
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(text.readAll()), copied);
  const QImage picture(dir.filePath(QStringLiteral("box.png")));
  EXPECT_FALSE(picture.isNull());
}

TEST(Screenshot, SavesWhatTheChosenNameAllows) {
  QTemporaryDir dir;
  QLabel window(QStringLiteral("Hello"));
  window.resize(120, 40);
  ScriptedMessages messages;
  // Each case gives the name the save dialog returns, the text passed and whether a picture and a
  // .txt should appear: both.PNG shows the extension check ignores case, and an empty text writes
  // no text file.
  struct {
    const char* file;
    const char* text;
    bool picture;
    bool textFile;
  } cases[] = {
      {"shot.png", "", true, false},
      {"both.PNG", "the text", true, true},
      {"only.bmp", "words", false, true},  // a picture is only written as PNG
      {"", "x", false, false},             // cancelled
  };
  for (const auto& c : cases) {
    // An empty c.file becomes an empty QString, which is the cancelled answer.
    const QString file = *c.file ? dir.filePath(QString::fromLatin1(c.file)) : QString();
    messages.AnswerFiles({file});
    SaveScreenshot(&window, QStringLiteral("Window"), QString::fromLatin1(c.text));
    // With an empty name lastIndexOf gives -1 and left(-1) returns the whole empty string, so that
    // case checks for ".txt" in the working directory.
    const QString base = file.left(file.lastIndexOf(QLatin1Char('.')));
    EXPECT_EQ(!QImage(file).isNull(), c.picture) << c.file;
    EXPECT_EQ(QFile::exists(base + QStringLiteral(".txt")), c.textFile) << c.file;
    if (c.picture) {
      // The saved picture must have the size of the grabbed widget.
      EXPECT_EQ(QImage(file).size(), window.grab().size());
    }
  }
  EXPECT_EQ(LastScreenshotFolder(), dir.path()) << "the chosen folder is remembered";
  // Four characters or fewer: nothing saved.
  messages.AnswerFiles({QStringLiteral("a.pn")});
  EXPECT_FALSE(SaveScreenshot(&window, QStringLiteral("Window"), QStringLiteral("text")));
  EXPECT_FALSE(QFile::exists(QStringLiteral("a.txt")));
  SetLastScreenshotFolder({});
}

// Logging into an open log without a window.
class LogView : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenLogWindow(false, true);
    ProgramLog().Clear();
    // Unindenting by the current depth returns to the top level, so each test's first line is a
    // top-level node, whatever earlier tests left.
    LogUnindent(LogDepth());
  }
  void TearDown() override { CloseLogWindow(); }
};

// Counts the pixels of `image` in a rectangle that are close to `color`; the leftmost x in `leftmost`.
int CountNear(const QImage& image, const QRect& area, QColor color, int* leftmost) {
  int count = 0;
  *leftmost = INT_MAX;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Each channel must be within 59 of the target: a pixel (220, 30, 30) counts as near (255,
      // 0, 0), since its differences are 35, 30 and 30.
      if (std::abs(pixel.red() - color.red()) < 60 && std::abs(pixel.green() - color.green()) < 60 &&
          std::abs(pixel.blue() - color.blue()) < 60) {
        ++count;
        *leftmost = std::min(*leftmost, x);
      }
    }
  return count;
}

TEST_F(LogView, DrawsTheSegmentsOfANodeInTheirColours) {
  LogWindow form;
  form.resize(500, 300);
  form.show();
  LogBlackLn(QStringLiteral("first line"));
  LogIndent();
  // LogRed without Ln and then LogGreenLn put two segments on one child line; processEvents lets
  // the view lay out before it is grabbed.
  LogRed(QStringLiteral("RRRRRRRR"));
  LogGreenLn(QStringLiteral("GGGGGGGG"));
  LogUnindent();
  QApplication::processEvents();

  auto* view = form.findChild<QTreeView*>(QStringLiteral("trvLog"));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model()->rowCount(), 1);
  // Row 0 under the single top-level row is that child line.
  const QModelIndex child = view->model()->index(0, 0, view->model()->index(0, 0));
  ASSERT_TRUE(child.isValid());
  EXPECT_TRUE(view->isExpanded(view->model()->index(0, 0))) << "new lines are shown";
  const QRect row = view->visualRect(child);
  ASSERT_FALSE(row.isEmpty());
  const QImage image = view->viewport()->grab().toImage();
  KeepPicture(&form, QStringLiteral("LogWindow"));

  int redX = 0;
  int greenX = 0;
  // The scan spans the whole width of the child's row; more than 10 matching pixels of a colour
  // means its segment was drawn.
  const QRect line(0, row.top(), image.width(), row.height());
  EXPECT_GT(CountNear(image, line, QColor(255, 0, 0), &redX), 10);
  EXPECT_GT(CountNear(image, line, QColor(0, 128, 0), &greenX), 10);
  EXPECT_LT(redX, greenX) << "the red segment comes first";
  EXPECT_GE(redX, row.left()) << "drawn from the node's text rectangle on";
  // The background is the tree's own (the info colour), not a selection.
  const QColor background = view->palette().color(QPalette::Base);
  EXPECT_EQ(image.pixelColor(image.width() - 2, row.center().y()), background);
  int blackX = 0;
  EXPECT_EQ(CountNear(image, QRect(0, row.top(), redX, row.height()), QColor(255, 0, 0), &blackX), 0);
}

TEST_F(LogView, ThePrintedDocumentHasTheLinesAndColours) {
  LogNavyLn(QStringLiteral("Top"));
  LogIndent();
  LogBlue(QStringLiteral("Label "));
  LogRedLn(QStringLiteral("bad"));
  LogUnindent();
  const std::unique_ptr<QTextDocument> document = LogDocument(ProgramLog());
  EXPECT_EQ(document->toPlainText() + QLatin1Char('\n'), ProgramLog().ToText());
  const QTextBlock line = document->findBlockByNumber(2);
  // The indented child prints with a leading tab, and its blue and red segments join into one
  // block.
  ASSERT_EQ(line.text(), QStringLiteral("\tLabel bad"));
  QTextCursor cursor(line);
  // QTextBlock::length counts the block separator, so this position lies just before the final
  // "d"; charFormat reports the character to its left, which is inside "bad".
  cursor.setPosition(line.position() + line.length() - 2);  // inside "bad"
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(255, 0, 0));
}

TEST_F(LogView, MenusAndClosing) {
  LogWindow form;
  form.SetOptions(true, false);
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Logged Messages"));
  QStringList items;
  for (QAction* a : form.menuBar()->actions()[0]->menu()->actions()) items << a->text();
  EXPECT_EQ(items.join(QLatin1Char(',')).toStdString(),
            "Stay On Top,Suspend,Level,Print,Save Screenshot,Save To File,Load from File,Clear");

  // Finds an action by object name; a missing one fails the check with its name and returns null.
  const auto action = [&form](const char* name) {
    auto* found = form.findChild<QAction*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  action("actSuspend")->trigger();
  EXPECT_FALSE(LogActive());
  EXPECT_TRUE(LogSuspended());
  action("actSuspend")->trigger();
  EXPECT_TRUE(LogActive());
  auto* levels = form.findChild<QActionGroup*>(QStringLiteral("grpLevel"));
  ASSERT_NE(levels, nullptr);
  // The third action in the level group is actLevel3, and triggering it sets LogLevel to 3.
  EXPECT_EQ(levels->actions()[2], action("actLevel3"));
  levels->actions()[2]->trigger();
  EXPECT_EQ(LogLevel(), 3);
  action("actClear")->trigger();
  EXPECT_EQ(ProgramLog().TopLevel().size(), 3u) << "Clear writes the header";

  form.SetStayOnTop(true);
  EXPECT_TRUE(form.StayOnTop());
  form.SetStayOnTop(false);

  // The user may not close it: it is minimised and logging goes on.
  form.close();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(LogActive());
  // After SetOptions(false, true) the menu bar is hidden and close really hides the window, unlike
  // the earlier close under SetOptions(true, false).
  form.SetOptions(false, true);
  EXPECT_FALSE(form.menuBar()->isVisible());
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(LogActive()) << "closing the window ends logging";
  EXPECT_FALSE(LogWindowOpen());
}

TEST(MessageBoxDialog, PaintingFreezeAndBusyCursor) {
  QLabel window(QStringLiteral("x"));
  window.show();
  FreezePainting(&window, true);
  EXPECT_FALSE(window.updatesEnabled());
  FreezePainting(&window, false);
  EXPECT_TRUE(window.updatesEnabled());

  // After InstallGuiServices, BeginHourglass sets a wait override cursor and EndHourglass removes
  // it; the message pump and hourglass handler are reset at the end so later tests don't inherit
  // them.
  InstallGuiServices();
  BeginHourglass();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EndHourglass();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EndHourglass();  // once too often: no harm
  SetMessagePump({});
  SetHourglassHandler({});
}

}  // namespace
