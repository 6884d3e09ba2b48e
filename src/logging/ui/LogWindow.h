#pragma once

#include <QAbstractItemModel>
#include <QMainWindow>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <memory>

#include "logging/Log.h"

class QAction;
class QActionGroup;
class QMenu;
class QTextDocument;

namespace quorix {

// The log tree as a Qt item model (one column); it follows every change of the tree.
class LogItemModel : public QAbstractItemModel, private LogTreeListener {
  Q_OBJECT

 public:
  explicit LogItemModel(LogTree& tree, QObject* parent = nullptr);
  ~LogItemModel() override;

  static const LogNode* NodeOf(const QModelIndex& index);
  QModelIndex IndexOf(const LogNode* node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void LogNodeAboutToBeAdded(const LogNode* parent, int row) override;
  void LogNodeAdded(const LogNode* node) override;
  void LogNodeChanged(const LogNode* node) override;
  void LogAboutToReset() override;
  void LogReset() override;

  LogTree& tree_;
};

// Draws a node's segments one after another in their colours.
class LogItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A log colour (0x00BBGGRR) as a QColor.
QColor LogQColor(LogColorValue color);
// The log as a document for printing: per node its depth in tabs (an empty line before a top-level node)
// and its segments in their colours.
std::unique_ptr<QTextDocument> LogDocument(const LogTree& tree);

// "Logged Messages": a view of the program's log with its menu and pop-up menu.
class LogWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit LogWindow(QWidget* parent = nullptr);
  ~LogWindow() override;

  // The menu bar shown or not; whether the user may close the window (else closing minimises it).
  void SetOptions(bool showMenu, bool userCanClose);
  // Full screen height at the right edge of the screen.
  void PlaceAtRightEdge();
  void SetStayOnTop(bool on);
  bool StayOnTop() const;
  // Closes the window even when the user may not.
  void CloseForGood();

 signals:
  // The user closed the window (logging has ended).
  void closedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillMenu(QMenu* menu);
  void UpdateActions();
  void Print();
  void ScrollToNewest();

  // The controls, found by their object names: "trvLog", the actions by their member names without the
  // underscore, the level group "grpLevel" with "actLevel1".."actLevel4".
  QTreeView* trvLog_;
  LogItemModel* model_;
  QAction* actStayOnTop_;
  QAction* actSuspend_;
  QActionGroup* grpLevel_;
  QAction* actPrint_;
  QAction* actSaveScreenshot_;
  QAction* actSaveToFile_;
  QAction* actLoadFromFile_;
  QAction* actClear_;
  QMenu* mnuLog_;
  QMenu* popup_;
  QMenu* mnuLevel_;
  bool userCanClose_ = true;
  bool closing_ = false;
  bool scrollPending_ = false;
};

// The log window of the program: created when the log opens, owned here, installed for the log routines
// for this object's life.
class LogWindowHost : public QObject, public LogView {
  Q_OBJECT

 public:
  explicit LogWindowHost(QObject* parent = nullptr);
  ~LogWindowHost() override;

  void ShowLogWindow(bool showMenu, bool userCanClose) override;
  void DestroyLogWindow() override;
  // The window, or nullptr while it does not exist.
  LogWindow* Form() const { return form_.get(); }

 signals:
  // The user closed the window.
  void closed();

 private:
  std::unique_ptr<LogWindow> form_;
};

}  // namespace quorix
