/*
 * Builds a read-only table of identification results with six columns, one row for each
 * IdentifyRow in the order given, with the summary above it and a Close button below. A row whose
 * problem text is empty shows its match percent and diff, and any other row shows the problem in
 * the Type column. The dialog deletes itself on close, so a pointer to it or to Grid() must not be
 * used after that.
 */
#include "app/ui/CompareResultsDialog.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quorix {

CompareResultsDialog::CompareResultsDialog(const std::vector<IdentifyRow>& rows, const QString& folder,
                                           const QString& summary, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmCompareResults"));
  setWindowTitle(QStringLiteral("Results of comparison"));
  setAttribute(Qt::WA_DeleteOnClose);
  grid_ = new QTableWidget(int(rows.size()), 6, this);
  grid_->setObjectName(QStringLiteral("grdResults"));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->setHorizontalHeaderLabels(
      {QStringLiteral("% Match"), QStringLiteral("diff"), QStringLiteral("% w/o BL"), QStringLiteral("diff"),
       QStringLiteral("Type"),
       QStringLiteral("File (") + QDir::toNativeSeparators(folder) + QStringLiteral("/..)")});
  const auto percent = [](const ImageMatch& m) { return QString::number(m.percent, 'f', 2); };
  // File names are shown relative to the folder, so folder /a and file /a/b/c.hex show as b/c.hex,
  // under the header's folder prefix.
  const QDir dir(folder);
  for (int r = 0; r < int(rows.size()); ++r) {
    const IdentifyRow& row = rows[std::size_t(r)];
    // An empty problem means the file was read, so the two match columns are filled; otherwise
    // they stay blank.
    const bool read = row.problem.isEmpty();
    // The without-bootloader columns depend only on whether that optional match is present, not on
    // the problem text.
    const QStringList cells{read ? percent(row.match) : QString(),
                            read ? QString::number(row.match.diff) : QString(),
                            row.withoutBootloader ? percent(*row.withoutBootloader) : QString(),
                            row.withoutBootloader ? QString::number(row.withoutBootloader->diff) : QString(),
                            read ? IdentifyTypeText(row) : row.problem,
                            dir.relativeFilePath(row.file)};
    for (int c = 0; c < cells.size(); ++c) grid_->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  // The last column takes the width left over after the others have been sized to their text.
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->resizeColumnsToContents();
  auto* text = new QLabel(summary, this);
  text->setObjectName(QStringLiteral("lblSummary"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(grid_, 1);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(900, 500);
}

}  // namespace quorix
