#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QAction;
class QLabel;
class QTableWidget;

namespace quorix {

// "View Memory": a block of memory (the ESC's or a file's) as a grid of 16 bytes a row with their offset and
// characters, or two blocks side by side (left the ESC's, right the reference) with the bytes that differ
// in red. The bytes can be saved as a binary or HEX file and the window as a picture.
class MemoryView : public QDialog {
  Q_OBJECT

 public:
  struct Content {
    int start = 0;     // address of the first byte, for the row labels
    QByteArray left;   // the bytes shown
    QByteArray right;  // a second block to compare with (empty: none)
    QString leftTitle = QStringLiteral("Target ->");
    QString rightTitle = QStringLiteral("<- HEX");
    QString fileName;  // shown in the caption when viewing a file
    QString folder;    // where the save dialogs start
  };

  MemoryView(Content content, QWidget* parent = nullptr);
  // Shows the content in a modal window.
  static void ShowMemory(QWidget* parent, const Content& content);

  QTableWidget* Grid() const { return grid_; }
  QString StatusText() const;
  bool Comparing() const { return !content_.right.isEmpty(); }
  // The folder the last save went to.
  const QString& Folder() const { return content_.folder; }

 private:
  void Fill();
  void SaveBinary();
  void SaveHex();

  Content content_;
  QTableWidget* grid_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* hideFF_ = nullptr;
};

}  // namespace quorix
