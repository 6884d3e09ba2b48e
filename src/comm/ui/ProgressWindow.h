#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "base/Messages.h"

class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace quorix {

// A running gradient that says "busy" while there is nothing to count.
class WaitingBar : public QWidget {
  Q_OBJECT

 public:
  explicit WaitingBar(QWidget* parent = nullptr);
  void SetRunning(bool running);
  bool Running() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer* timer_;
  int offset_ = 0;
};

// "Info": the information and progress window. It shows what the progress routines (comm/Progress.h) keep:
// a gauge with a caption, or a message with a running bar and maybe a Cancel button.
class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ProgressWindow(QWidget* parent = nullptr);

  void Apply(const ProgressState& state);

 protected:
  // Escape is the Cancel button while it is shown; the window closes only when its routine ends it.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls, found by their object names: "Memo", "pnlBottom", "btnCancel", "gauInfo",
  // "WaitingGradient".
  QTextEdit* memo_;
  QWidget* pnlBottom_;
  QPushButton* btnCancel_;
  QProgressBar* gauInfo_;
  WaitingBar* waitingGradient_;
};

// The Qt view of the progress routines: one ProgressWindow at a time, centred on the main window.
class QtProgressDisplay : public ProgressDisplay {
 public:
  explicit QtProgressDisplay(QWidget* mainWindow = nullptr) : mainWindow_(mainWindow) {}
  ~QtProgressDisplay() override;
  void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

  void ProgressShown(const ProgressState& state) override;
  void ProgressChanged(const ProgressState& state) override;
  void ProgressHidden() override;

  // The window, or nullptr while none is shown.
  ProgressWindow* Form() const { return form_.get(); }

 private:
  QWidget* mainWindow_;
  std::unique_ptr<ProgressWindow> form_;
};

}  // namespace quorix
