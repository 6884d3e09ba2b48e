#include "app/ui/ConfirmFlashDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "logging/ui/MessageBoxDialog.h"

namespace quorix {

namespace {

QLabel* TextLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setVisible(!text.isEmpty());
  return label;
}

QString Shown(QString text) {
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();
}

}  // namespace

ConfirmFlashDialog::ConfirmFlashDialog(const FlashFindings& findings, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmConfirmFlash"));
  setWindowTitle(QStringLiteral("Just one last question  ..."));
  setWindowFlag(Qt::Tool);
  setSizeGripEnabled(true);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);

  auto* brand = new QLabel(findings.brand, this);
  brand->setObjectName(QStringLiteral("lblBrand"));
  QFont big = brand->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.6);
  brand->setFont(big);
  if (findings.brand == QLatin1String("Atmel")) {
    QPalette p = brand->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    brand->setPalette(p);
  }
  v->addWidget(brand);

  auto* info = TextLabel(this, "lblInfo", Shown(findings.question));
  QFont bold = info->font();
  bold.setBold(true);
  auto* flashTo = TextLabel(this, "lblFlashTo", Shown(findings.imageText));
  flashTo->setFont(bold);
  auto* flashTo2 = TextLabel(this, "lblFlashTo2", Shown(findings.fileNote));
  v->addWidget(info);
  v->addWidget(flashTo);
  v->addWidget(flashTo2);

  const bool severe = !findings.severe.isEmpty();
  const bool warning = !findings.warnings.isEmpty();
  auto* title = new QLabel(QStringLiteral("W A R N I N G"), this);
  title->setObjectName(QStringLiteral("lblWarningTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setFont(big);
  title->setAutoFillBackground(true);
  QPalette tp = title->palette();
  tp.setColor(QPalette::Window, severe ? QColor(Qt::red) : QColor(255, 255, 192));
  tp.setColor(QPalette::WindowText, severe ? QColor(Qt::white) : QColor(Qt::black));
  title->setPalette(tp);
  title->setVisible(severe || warning);
  v->addWidget(title);
  auto* severeLabel = TextLabel(this, "lbSevereWarning", Shown(findings.severe));
  QPalette sp = severeLabel->palette();
  sp.setColor(QPalette::WindowText, Qt::red);
  severeLabel->setPalette(sp);
  severeLabel->setFont(bold);
  v->addWidget(severeLabel);
  v->addWidget(TextLabel(this, "lblWarning", Shown(findings.warnings)));
  auto* bootloader = TextLabel(this, "lblBootloader", Shown(findings.bootloader));
  QFont note = bootloader->font();
  note.setItalic(true);
  bootloader->setFont(note);
  v->addWidget(bootloader);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ScreenshotButton(this, QStringLiteral("QuorixSuiteConfirmFlashDlg"),
                                      [text = findings.Text()] { return text; }));
  buttons->addStretch(1);
  auto* yes = new QPushButton(QStringLiteral("&Yes"), this);
  yes->setObjectName(QStringLiteral("btnYes"));
  auto* no = new QPushButton(QStringLiteral("&No"), this);
  no->setObjectName(QStringLiteral("btnNo"));
  // A severe finding does not flash on Enter.
  no->setDefault(severe);
  yes->setDefault(!severe);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  v->addLayout(buttons);

  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(480);
  // As high as the wrapped texts need at the dialog's width, no higher.
  constexpr int kWidth = 520;
  resize(kWidth, std::max(minimumSizeHint().height(), v->heightForWidth(kWidth)));
}

bool ConfirmFlashDialog::RunConfirmFlash(const FlashFindings& findings, QWidget* parent) {
  ConfirmFlashDialog dialog(findings, parent);
  if (parent) {
    const QRect frame = parent->frameGeometry();
    dialog.move(frame.center() - dialog.rect().center());
  }
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace quorix
