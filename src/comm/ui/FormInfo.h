#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "logging/Messages.h"

class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

// A running gradient that says "busy" while there is nothing to count.
class TWaitingGradient : public QWidget {
  Q_OBJECT

 public:
  explicit TWaitingGradient(QWidget* parent = nullptr);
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
class TfrmInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmInfo(QWidget* parent = nullptr);

  void Apply(const TProgressState& state);

  QTextEdit* Memo;
  QWidget* pnlBottom;
  QPushButton* btnCancel;
  QProgressBar* gauInfo;
  TWaitingGradient* WaitingGradient;

 protected:
  // Escape is the Cancel button while it is shown; the window closes only when its routine ends it.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
};

// The Qt view of the progress routines: one TfrmInfo at a time, centred on the main window.
class TQtProgressView : public IProgressView {
 public:
  explicit TQtProgressView(QWidget* mainWindow = nullptr) : mainWindow_(mainWindow) {}
  ~TQtProgressView() override;
  void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

  void ProgressShown(const TProgressState& state) override;
  void ProgressChanged(const TProgressState& state) override;
  void ProgressHidden() override;

  // The window, or nullptr while none is shown.
  TfrmInfo* Form() const { return form_.get(); }

 private:
  QWidget* mainWindow_;
  std::unique_ptr<TfrmInfo> form_;
};
