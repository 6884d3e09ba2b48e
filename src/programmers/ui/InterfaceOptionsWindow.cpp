/*
 * Shows a board's firmware variants as a single-choice list and returns the raw variant string
 * chosen. Each item shows a trimmed form of its variant but keeps the untouched string under
 * Qt::UserRole, so Choice and Choose work with the raw value and never the shown text. Ask builds
 * the window on the stack, runs it modally and reads the choice only when the dialog was accepted.
 */
#include "programmers/ui/InterfaceOptionsWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorix {

namespace {

// A variant as the list shows it: without the separators around it, "(none)" when it is empty.
QString Shown(const QString& variant) {
  // Removes leading and trailing underscores or hyphens one character at a time, so "_v2-" shows
  // as "v2", while separators inside the text stay.
  QString text = variant;
  while (text.startsWith(QLatin1Char('_')) || text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
  while (text.endsWith(QLatin1Char('_')) || text.endsWith(QLatin1Char('-'))) text.chop(1);
  // An empty variant, or one made only of separators, shows as "(none)", yet its item still
  // carries the raw string.
  return text.isEmpty() ? QStringLiteral("(none)") : text;
}

}  // namespace

InterfaceOptionsWindow::InterfaceOptionsWindow(const QString& board, const QStringList& variants,
                                               QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmInterfaceOptions"));
  setWindowTitle(QStringLiteral("Select Interface Options"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("Firmware variants for \"%1\":").arg(board), this));
  lstVariants_ = new QListWidget(this);
  lstVariants_->setObjectName(QStringLiteral("lstInterfaceOptions"));
  for (const QString& variant : variants) {
    auto* item = new QListWidgetItem(Shown(variant), lstVariants_);
    // The raw variant is kept beside the shown text because two variants can trim to the same
    // text, and "(none)" is not a variant at all.
    item->setData(Qt::UserRole, variant);
  }
  // Preselecting the first row lets OK without a click return the first variant; an empty list has
  // no current item, so Choice gives none.
  if (lstVariants_->count() > 0) lstVariants_->setCurrentRow(0);
  top->addWidget(lstVariants_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double-click accepts with the item under the pointer, which the clicks have already made
  // current.
  connect(lstVariants_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

std::optional<QString> InterfaceOptionsWindow::Choice() const {
  const QListWidgetItem* item = lstVariants_->currentItem();
  if (!item) return std::nullopt;
  return item->data(Qt::UserRole).toString();
}

// Compares raw variants; with no match the current row stays as it was, and with duplicates the
// last matching row ends up chosen.
void InterfaceOptionsWindow::Choose(const QString& variant) {
  for (int row = 0; row < lstVariants_->count(); ++row)
    if (lstVariants_->item(row)->data(Qt::UserRole).toString() == variant) lstVariants_->setCurrentRow(row);
}

std::optional<QString> InterfaceOptionsWindow::Ask(const QString& board, const QStringList& variants,
                                                   QWidget* parent) {
  InterfaceOptionsWindow window(board, variants, parent);
  // Cancel, Escape or closing the window give none even when a row is current.
  if (window.exec() != QDialog::Accepted) return std::nullopt;
  return window.Choice();
}

}  // namespace quorix
