#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>

class QListWidget;

namespace quorix {

// "Select Interface Options": the firmware variants the interface folder holds for a board (the part of
// the file names in which they differ), one to choose.
class InterfaceOptionsWindow : public QDialog {
  Q_OBJECT

 public:
  InterfaceOptionsWindow(const QString& board, const QStringList& variants, QWidget* parent = nullptr);

  // The variant chosen (none when the list is empty).
  std::optional<QString> Choice() const;
  void Choose(const QString& variant);

  // Shows the window; the variant chosen, none when the user cancelled.
  static std::optional<QString> Ask(const QString& board, const QStringList& variants,
                                    QWidget* parent = nullptr);

 private:
  QListWidget* lstVariants_ = nullptr;
};

}  // namespace quorix
