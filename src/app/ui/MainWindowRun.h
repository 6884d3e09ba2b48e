#pragma once

#include "app/ui/MainWindow.h"
#include "base/Errors.h"
#include "base/MessageBoxes.h"

namespace quorix {

// The error boundary the window's actions run in, for the files of MainWindow that run them.
template <typename Work>
void MainWindow::Run(Work work) {
  try {
    work();
  } catch (const SilentAbort&) {
  } catch (const OperationError& e) {
    ErrorBox(e.Text());
  } catch (const InputError& e) {
    ErrorBox(e.Text());
  }
  RefreshSettingsPage();
  UpdateActions();
}

}  // namespace quorix
