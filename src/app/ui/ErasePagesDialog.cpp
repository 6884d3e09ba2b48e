/*
 * Builds a modal dialog that picks a first and a last flash page, each shown with its start
 * address. The constructor makes two identical spin-box rows from one lambda. AskPages runs the
 * dialog and reads both spin boxes only when it is accepted.
 */
#include "app/ui/ErasePagesDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace quorix {

ErasePagesDialog::ErasePagesDialog(int pageSize, int pages, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmErasePageDlg"));
  setWindowTitle(QStringLiteral("Erase flash pages"));
  auto* form = new QFormLayout;
  // Makes one row: a spin box over the valid page numbers, plus a label that follows it with that
  // page's start address.
  const auto page = [&](const char* name, const QString& caption) {
    auto* spin = new QSpinBox(this);
    spin->setObjectName(QLatin1String(name));
    // The highest page is pages - 1. With zero or negative `pages` the range collapses to 0..0, so
    // the dialog still opens.
    spin->setRange(0, std::max(0, pages - 1));
    auto* address = new QLabel(this);
    const auto show = [address, pageSize](int p) {
      // The address is page × pageSize in lower-case hex, padded to at least four digits. For
      // example, page 3 with 512-byte pages gives 0x0600.
      address->setText(QStringLiteral("0x%1").arg(p * pageSize, 4, 16, QLatin1Char('0')));
    };
    connect(spin, &QSpinBox::valueChanged, address, show);
    // Fills the label for the initial value 0, because valueChanged does not fire until the user
    // changes the spin box.
    show(0);
    auto* row = new QHBoxLayout;
    row->addWidget(spin);
    row->addWidget(address);
    form->addRow(caption, row);
    return spin;
  };
  first_ = page("speFirstPage", QStringLiteral("First Page"));
  last_ = page("speLastPage", QStringLiteral("Last Page"));
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)
      ->setObjectName(QStringLiteral("btnOK"));
  buttons->addButton(QStringLiteral("Abort"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnAbort"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

std::optional<std::pair<int, int>> ErasePagesDialog::AskPages(QWidget* parent, int pageSize, int pages) {
  ErasePagesDialog dialog(pageSize, pages, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The two values are returned as chosen. The first may be greater than the last, so callers must
  // order them themselves.
  return std::make_pair(dialog.first_->value(), dialog.last_->value());
}

}  // namespace quorix
