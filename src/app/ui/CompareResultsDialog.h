#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "workflow/MemoryTools.h"

class QTableWidget;

namespace quorix {

// "Results of comparison": the files of an identification, best match first. It is not modal: it stands
// beside the window, which waits with its actions held until it is closed (it deletes itself then).
class CompareResultsDialog : public QDialog {
  Q_OBJECT

 public:
  CompareResultsDialog(const std::vector<IdentifyRow>& rows, const QString& folder, const QString& summary,
                       QWidget* parent = nullptr);
  QTableWidget* Grid() const { return grid_; }

 private:
  QTableWidget* grid_ = nullptr;
};

}  // namespace quorix
