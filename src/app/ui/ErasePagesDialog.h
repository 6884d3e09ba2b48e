#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <utility>

class QSpinBox;

namespace quorix {

// "Erase flash pages": the first and the last page, each with its start address.
class ErasePagesDialog : public QDialog {
  Q_OBJECT

 public:
  ErasePagesDialog(int pageSize, int pages, QWidget* parent = nullptr);
  // The pages chosen, or nothing when the user aborts.
  static std::optional<std::pair<int, int>> AskPages(QWidget* parent, int pageSize, int pages);

  QSpinBox* First() const { return first_; }
  QSpinBox* Last() const { return last_; }

 private:
  QSpinBox* first_ = nullptr;
  QSpinBox* last_ = nullptr;
};

}  // namespace quorix
