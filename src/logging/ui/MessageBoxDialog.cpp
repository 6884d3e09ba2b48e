/*
 * Connects the program's message routines to Qt widgets: an event pump and busy cursor,
 * screenshots of windows to the clipboard and to files, painting freeze, and the program's message
 * box. MessageBoxDialog maps MsgKind to a Qt icon and the MsgButtons bits to standard buttons, and
 * Result() maps the clicked button back to a MsgResult. Its small screenshot button is not in the
 * box's layout, so it is placed by hand at the bottom left and moved again after each resize, show
 * or layout request. SaveScreenshot serves the box, ScreenshotButton and the log window alike.
 */
#include "logging/ui/MessageBoxDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "base/EventLoop.h"
#include "base/FileOutput.h"
#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"
#include "base/Messages.h"
#include "logging/ScreenshotNames.h"

namespace quorix {

void InstallGuiServices() {
  SetMessagePump([] { QCoreApplication::processEvents(); });
  // Each busy-on pushes an override cursor; busy-off pops one only while any is set, so an extra
  // off does nothing.
  SetHourglassHandler([](bool on) {
    if (on)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
  });
}

bool SaveScreenshot(QWidget* window, const QString& name, const QString& text) {
  if (!window) return false;
  // grab() renders the widget and its children into a pixmap, even where other windows cover it on
  // screen.
  const QPixmap picture = window->grab();
  // The picture goes to the clipboard, and the text with it so that copying the text is not undone.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    auto* data = new QMimeData;
    data->setImageData(picture.toImage());
    if (!text.isEmpty()) data->setText(text);
    // The clipboard takes ownership of the mime data.
    clipboard->setMimeData(data);
  }

  const QString fileName = Messages().AskSaveFileName(ScreenshotQuestion(name, !text.isEmpty()));
  // A cancelled dialog gives an empty name; when the name is not usable, the picture stays only on
  // the clipboard and false is returned.
  if (!ScreenshotNameUsable(fileName)) return false;
  SetLastScreenshotFolder(QFileInfo(fileName).absolutePath());
  bool saved = false;
  QString reason;
  // The picture is written only for a .png name, in any letter case; with another suffix only the
  // text file can be saved.
  if (QFileInfo(fileName).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
    QByteArray png;
    QBuffer buffer(&png);
    // Encoded into a byte array first, then handed to TryWriteWholeFile, whose failure reason goes
    // into the error message.
    if (picture.save(&buffer, "PNG") && TryWriteWholeFile(fileName, png, &reason))
      saved = true;
    else
      ErrorBox(FormatMessage(QStringLiteral("Cannot save the screenshot to %s: %s"), {fileName, reason}));
  }
  if (!text.isEmpty()) {
    const QString textFile = ScreenshotTextFileName(fileName);
    if (TryWriteWholeFile(textFile, text.toUtf8(), &reason))
      saved = true;
    else
      ErrorBox(FormatMessage(QStringLiteral("Cannot save the text to %s: %s"), {textFile, reason}));
  }
  // True when at least one of the picture and the text was written.
  return saved;
}

void FreezePainting(QWidget* window, bool on) {
  if (!window) return;
  window->setUpdatesEnabled(!on);
  // Resuming repaints at once instead of waiting for the next paint event.
  if (!on) window->repaint();
}

// ---- MessageBoxDialog --------------------------------------------------------------------------------

namespace {
QMessageBox::Icon IconOf(MsgKind kind) {
  switch (kind) {
    case MsgKind::Warning:
      return QMessageBox::Warning;
    case MsgKind::Error:
      return QMessageBox::Critical;
    case MsgKind::Information:
      return QMessageBox::Information;
    case MsgKind::Confirmation:
      return QMessageBox::Question;
  }
  // Reached only for a value outside the enum's cases, which then shows no icon.
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton StandardButtonOf(int button) {
  switch (button) {
    case MsgButtons::Yes:
      return QMessageBox::Yes;
    case MsgButtons::No:
      return QMessageBox::No;
    case MsgButtons::OK:
      return QMessageBox::Ok;
    // Any value without a match, Cancel included, becomes Cancel.
    default:
      return QMessageBox::Cancel;
  }
}

// Texts come with CR LF line breaks; Qt's labels break at LF.
QString ForDisplay(QString text) {
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

constexpr int kScreenshotButtonSize = 20;
}  // namespace

QToolButton* ScreenshotButton(QWidget* dialog, const QString& name, std::function<QString()> text) {
  auto* button = new QToolButton(dialog);
  button->setObjectName(QStringLiteral("btnScreenshot"));
  button->setText(QStringLiteral("<"));
  button->setToolTip(QStringLiteral("Save screenshot to file..."));
  // The dialog is the connection's context, so the handler goes away with it; without a text
  // function only the picture is saved.
  QObject::connect(button, &QToolButton::clicked, dialog, [dialog, name, text = std::move(text)] {
    SaveScreenshot(dialog, name, text ? text() : QString());
  });
  return button;
}

MessageBoxDialog::MessageBoxDialog(const QString& text, MsgKind kind, int buttons, QWidget* parent)
    : QMessageBox(IconOf(kind), QApplication::applicationDisplayName(), ForDisplay(text),
                  QMessageBox::NoButton, parent),
      buttons_(buttons),
      screenshotButton_(new QToolButton(this)) {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Plain text, so markup in the message is shown as typed.
  setTextFormat(Qt::PlainText);
  // A buttons value that offers nothing still gets an OK button, so the box can always be
  // answered.
  QList<int> offered = MsgButtonsOf(buttons);
  if (offered.isEmpty()) offered.append(MsgButtons::OK);
  for (int b : offered) addButton(StandardButtonOf(b));
  // Escape and the title bar's close answer Cancel when it is offered, otherwise No; with neither,
  // Qt's own escape choice applies.
  if (buttons & MsgButtons::Cancel)
    setEscapeButton(button(QMessageBox::Cancel));
  else if (buttons & MsgButtons::No)
    setEscapeButton(button(QMessageBox::No));

  screenshotButton_->setObjectName(QStringLiteral("ScreenshotButton"));
  screenshotButton_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  screenshotButton_->setIconSize(QSize(14, 14));
  screenshotButton_->setFixedSize(kScreenshotButtonSize, kScreenshotButtonSize);
  screenshotButton_->setAutoRaise(true);
  // The button takes no focus, so keyboard answers still go to the box's buttons.
  screenshotButton_->setFocusPolicy(Qt::NoFocus);
  screenshotButton_->setToolTip(ForDisplay(
      ConvertLineBreaks(QStringLiteral("Click here to save screenshot and text to file\\n...and copy text to "
                                       "clipboard as well."))));
  connect(screenshotButton_, &QToolButton::clicked, this, &MessageBoxDialog::SaveScreenshotAndText);
  PlaceScreenshotButton();
}

int MessageBoxDialog::Result() const {
  QAbstractButton* clicked = clickedButton();
  for (int b : MsgButtonsOf(buttons_))
    if (clicked && button(StandardButtonOf(b)) == clicked) return MsgResultOf(b);
  // With no buttons asked for, the constructor added OK, which is recognised here.
  if (clicked && buttons_ == 0 && button(QMessageBox::Ok) == clicked) return MsgResult::OK;
  // Closed without a button: the escape choice.
  return buttons_ & MsgButtons::Cancel ? MsgResult::Cancel
         : buttons_ & MsgButtons::No   ? MsgResult::No
                                       : MsgResult::OK;
}

QString MessageBoxDialog::CopyText() const {
  const QString separator = QStringLiteral("---------------------------\n");
  QStringList captions;
  // The & marks of keyboard shortcuts are dropped, and the captions are joined by three blanks,
  // e.g. "Yes   No".
  for (QAbstractButton* b : buttons()) captions << b->text().remove(QLatin1Char('&'));
  return separator + windowTitle() + QLatin1Char('\n') + separator + text() + QLatin1Char('\n') + separator +
         captions.join(QStringLiteral("   ")) + QLatin1Char('\n') + separator;
}

void MessageBoxDialog::SaveScreenshotAndText() {
  const QString copied = CopyText();
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(copied);
  // Lets pending events run after the clipboard change, before the box is lowered and grabbed.
  ProcessMessages();
  lower();
  SaveScreenshot(this, ScreenshotNameFromText(copied), copied);
}

bool MessageBoxDialog::event(QEvent* e) {
  // The base class handles the event first, so the button is placed by the box's current height.
  const bool result = QMessageBox::event(e);
  if (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest)
    PlaceScreenshotButton();
  return result;
}

void MessageBoxDialog::PlaceScreenshotButton() {
  // Bottom left, in front of the other controls.
  const int margin = 4;
  screenshotButton_->move(margin, height() - kScreenshotButtonSize - margin);
  // Raised so that widgets the box lays out later do not cover it.
  screenshotButton_->raise();
}

}  // namespace quorix
