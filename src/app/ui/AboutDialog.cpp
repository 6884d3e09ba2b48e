#include "app/ui/AboutDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "base/SystemInfo.h"

namespace quorix {

void AboutDialog::Show(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("frmAbout"));
  dialog.setWindowTitle(QStringLiteral("Info about..."));
  auto* v = new QVBoxLayout(&dialog);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(&dialog);
  QIcon picture;
  picture.addFile(QStringLiteral(":/icons/quorixsuite-64.png"), QSize(64, 64));
  picture.addFile(QStringLiteral(":/icons/quorixsuite-128.png"), QSize(128, 128));
  // The icon is drawn at 64 pixels, using the parent's device pixel ratio, or the dialog's own
  // when there is no parent.
  icon->setPixmap(picture.pixmap(QSize(64, 64), (parent ? parent : &dialog)->devicePixelRatioF()));
  top->addWidget(icon);
  const std::optional<FileVersion> version = FileVersionInfo(ProgramFileName());
  QString legal;
  if (version) legal = version->Value(QStringLiteral("LegalCopyright"));
  auto* text = new QLabel(
      QStringLiteral("<b>%1</b><br>Version: %2<br>%3").arg(ProductName(), ProgramVersion(), legal), &dialog);
  text->setObjectName(QStringLiteral("lblAboutVersion"));
  top->addWidget(text, 1);
  v->addLayout(top);
  auto* about = new QTextBrowser(&dialog);
  about->setObjectName(QStringLiteral("rtfAbout"));
  // Links in the text open in the system's browser instead of inside the box.
  about->setOpenExternalLinks(true);
  about->setHtml(QStringLiteral("<p>%1 reads, changes and writes the settings of brushless-motor speed "
                                "controllers (ESCs) that run the "
                                "Quorix firmware, and flashes their firmware.</p><p>Without hardware, start "
                                "it with <tt>--demo</tt>: an "
                                "emulated 4-way interface with four ESCs is listed in the port box.</p>")
                     .arg(ProductName()));
  v->addWidget(about);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  v->addWidget(buttons);
  dialog.resize(460, 300);
  // exec blocks until OK is pressed or the box is closed.
  dialog.exec();
}

}  // namespace quorix
