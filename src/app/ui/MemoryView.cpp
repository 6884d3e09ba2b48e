/*
 * Shows one byte block, or two blocks side by side, in a read-only table with sixteen bytes to a
 * row, an offset column and an ASCII column for each block. The view compares whenever the right
 * block is not empty. Fill rebuilds the whole grid and status line from content_, and it runs
 * again whenever "Hide $FF" is toggled. SaveBinary and SaveHex ask for one file per shown block
 * and keep the last folder in content_.folder. Both the next dialog and Folder() read that folder.
 */
#include "app/ui/MemoryView.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "base/MessageBoxes.h"
#include "base/Messages.h"
#include "logging/ui/MessageBoxDialog.h"
#include "workflow/ImageFile.h"

namespace quorix {

namespace {

// Bytes per row, and also the number of hex columns in each block.
constexpr int kBytesPerRow = 16;

// Two upper-case hex digits, for example 10 becomes "0A" and 255 becomes "FF".
QString HexByte(std::uint8_t b) {
  return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// Printable ASCII from 0x20 to 0x7E is shown as itself and every other byte as '.', for example
// 0x41 gives 'A' and 0x0A gives '.'.
QChar Shown(std::uint8_t b) {
  return b >= 0x20 && b < 0x7F ? QChar(b) : QLatin1Char('.');
}

}  // namespace

MemoryView::MemoryView(Content content, QWidget* parent) : QDialog(parent), content_(std::move(content)) {
  setObjectName(QStringLiteral("frmMemoView"));
  setWindowTitle(content_.fileName.isEmpty() ? QStringLiteral("View Memory")
                                             : QStringLiteral("View Memory - ") + content_.fileName);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  hideFF_ = new QAction(QStringLiteral("&Hide $FF Values"), this);
  hideFF_->setObjectName(QStringLiteral("actHideShowFF"));
  hideFF_->setCheckable(true);
  // Toggling refills the whole grid.
  connect(hideFF_, &QAction::toggled, this, [this] { Fill(); });
  auto* hide = new QToolButton(this);
  hide->setDefaultAction(hideFF_);
  buttons->addWidget(hide);
  // Returns the button so a caller can set more on it, as the screenshot button does with its
  // tooltip.
  const auto button = [&](const char* name, const QString& caption, auto slot) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  button("btnSaveBinary", QStringLiteral("&Save Binary File"), [this] { SaveBinary(); });
  button("btnSaveHex", QStringLiteral("Save &Hex File"), [this] { SaveHex(); });
  button("btnScreenshot", QStringLiteral("Take a Screenshot"), [this] {
    SaveScreenshot(this, Comparing() ? QStringLiteral("VerifyResult") : QStringLiteral("MemoryView"));
  })->setToolTip(QStringLiteral("Take a Screenshot and save to file..."));
  buttons->addStretch(1);
  button("btnClose", QStringLiteral("Close"), [this] { accept(); });
  layout->addLayout(buttons);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("grdMemory"));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->setMouseTracking(true);
  layout->addWidget(grid_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("stbMemoView"));
  layout->addWidget(status_);
  // The window is wider when comparing, to fit the second block.
  Fill();
  resize(Comparing() ? 1200 : 700, 500);
}

void MemoryView::ShowMemory(QWidget* parent, const Content& content) {
  // The dialog lives on the stack; exec blocks until it closes.
  MemoryView view(content, parent);
  view.exec();
}

QString MemoryView::StatusText() const {
  return status_->text();
}

void MemoryView::Fill() {
  const bool hide = hideFF_->isChecked();
  const QByteArray& a = content_.left;
  const QByteArray& b = content_.right;
  const int blocks = Comparing() ? 2 : 1;
  // The rows cover the longer block, for example 33 bytes give (33+15)/16 = 3 rows, and the last
  // row holds one byte.
  const int size = int(std::max(a.size(), b.size()));
  const int rows = (size + kBytesPerRow - 1) / kBytesPerRow;
  // The columns are Offset, then for each block 16 hex columns and one ASCII column, so one block
  // gives 18 columns and two blocks give 35.
  QStringList headers{QStringLiteral("Offset")};
  for (int k = 0; k < blocks; ++k) {
    for (int i = 0; i < kBytesPerRow; ++i) headers << HexByte(std::uint8_t(i));
    headers << QStringLiteral("ASCII");
  }
  // clear also removes the header labels, so they are set again after it.
  grid_->clear();
  grid_->setColumnCount(int(headers.size()));
  grid_->setRowCount(rows);
  grid_->setHorizontalHeaderLabels(headers);
  bool differs = false;
  for (int r = 0; r < rows; ++r) {
    // Rows are labelled from start with at least four lower-case hex digits, for example start
    // 0x1A00 gives "0x1a20" on row 2.
    grid_->setItem(r, 0,
                   new QTableWidgetItem(QStringLiteral("0x%1").arg(content_.start + r * kBytesPerRow, 4, 16,
                                                                   QLatin1Char('0'))));
    for (int k = 0; k < blocks; ++k) {
      const QByteArray& data = k == 0 ? a : b;
      const QByteArray& other = k == 0 ? b : a;
      // The first column of block k: 1 for the left block and 18 for the right.
      const int base = 1 + k * (kBytesPerRow + 1);
      QString ascii;
      for (int i = 0; i < kBytesPerRow; ++i) {
        const int at = r * kBytesPerRow + i;
        // Past the end of the shorter block the cells stay empty and add nothing to its ASCII
        // text.
        if (at >= data.size()) continue;
        const auto byte = std::uint8_t(data[at]);
        // A hidden 0xFF leaves an empty cell, but its tooltip still shows the value and it is
        // still compared.
        auto* item = new QTableWidgetItem(hide && byte == 0xFF ? QString() : HexByte(byte));
        const QChar c = Shown(byte);
        item->setToolTip(
            QStringLiteral("$%1 = #%2 = \"%3\"")
                .arg(content_.start + at, 4, 16, QLatin1Char('0'))
                .arg(byte)
                .arg(c) +
            (Comparing() ? QStringLiteral("\nLeft = ESC (green) - Right = Original (blue)") : QString()));
        // A byte with no counterpart in the other block counts as a difference, so the tail of the
        // longer block turns red.
        if (Comparing() && (at >= other.size() || other[at] != data[at])) {
          item->setForeground(Qt::red);
          differs = true;
        }
        grid_->setItem(r, base + i, item);
        // Hidden 0xFF bytes are also left out of the ASCII text, so the characters after one close
        // up.
        if (!(hide && byte == 0xFF)) ascii += c;
      }
      grid_->setItem(r, base + kBytesPerRow, new QTableWidgetItem(ascii));
    }
  }
  grid_->setColumnWidth(0, 45 + 20);
  // The ASCII columns sit at (k+1)*17, that is columns 17 and 34.
  for (int k = 0; k < blocks; ++k) grid_->setColumnWidth((k + 1) * (kBytesPerRow + 1), 120 + 20);
  for (int c = 0; c < grid_->columnCount(); ++c)
    if (grid_->horizontalHeaderItem(c)->text().size() == 2) grid_->setColumnWidth(c, 26);
  if (Comparing())
    status_->setText(differs ? QStringLiteral("Differences as shown in red...")
                             : QStringLiteral("No differences found"));
  else
    status_->setText(
        QStringLiteral("%1 Bytes from 0x%2").arg(a.size()).arg(content_.start, 4, 16, QLatin1Char('0')));
}

void MemoryView::SaveBinary() {
  // There is one dialog for each block, with an l_ or r_ name prefix when comparing; cancelling
  // any dialog stops the loop, but files saved before it stay written.
  for (int k = 0; k < (Comparing() ? 2 : 1); ++k) {
    FileQuestion q;
    q.title = QStringLiteral("Save Binary File");
    q.folder = content_.folder;
    q.fileName = Comparing() ? QString::fromLatin1(k == 0 ? "l_" : "r_") + QStringLiteral("*.bin")
                             : QStringLiteral("*.bin");
    q.filter = QStringLiteral("Binary file (*.bin)|*.bin");
    q.defaultExtension = QStringLiteral("bin");
    QString name = Messages().AskSaveFileName(q);
    if (name.isEmpty()) return;
    const QFileInfo info(name);
    // The extension is always forced to .bin, for example "dump.txt" becomes "dump.bin" and
    // "a.b.txt" becomes "a.b.bin".
    name = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".bin");
    content_.folder = info.absolutePath();
    WriteBinaryFile(k == 0 ? content_.left : content_.right, name);
  }
}

void MemoryView::SaveHex() {
  for (int k = 0; k < (Comparing() ? 2 : 1); ++k) {
    FileQuestion q;
    q.title = QStringLiteral("Save Hex File");
    q.folder = content_.folder;
    q.fileName = Comparing() ? QString::fromLatin1(k == 0 ? "l_" : "r_") + QStringLiteral("*.hex")
                             : QStringLiteral("*.hex");
    q.filter = QStringLiteral("Hex file (*.hex)|*.hex");
    q.defaultExtension = QStringLiteral("hex");
    QString name = Messages().AskSaveFileName(q);
    if (name.isEmpty()) return;
    const QFileInfo info(name);
    const QString suffix = info.suffix().toLower();
    // An .eep or .hex name is kept; any other suffix is replaced, for example "x.bin" becomes
    // "x.hex".
    if (suffix != QLatin1String("eep") && suffix != QLatin1String("hex"))
      name = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".hex");
    content_.folder = info.absolutePath();
    // The question is asked again for each block.
    const bool skip = MessageBox(QStringLiteral("Skip 0xFF bytes?"), MsgKind::Confirmation,
                                 MsgButtons::YesNo) == MsgResult::Yes;
    // The hex records start at the view's start address.
    WriteHexImage(k == 0 ? content_.left : content_.right, quint32(content_.start), name, skip);
  }
}

}  // namespace quorix
