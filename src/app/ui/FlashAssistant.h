#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include "workflow/FlashAssistantModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QAction;
class QPushButton;

namespace quorix {

class ConfigStore;

// The window in which the user picks a firmware image of the catalogue for one ESC: what the ESC holds now,
// the filters by layout, mode and revision, the favourite ESC types and the list of entries that pass. The
// filtering is FlashAssistantModel's; this window shows it.
class FlashAssistant : public QDialog {
  Q_OBJECT

 public:
  // The section of the configuration store that keeps the window's placement and its favourites filter.
  static constexpr const char* kStoreSection = "frmFlashAssistant";

  // The assistant for ESC `escNumber` whose settings block `block` was read (may be empty), captioned
  // `caption` ("Flash Assistant"), offering `preferredRevision` first when listed.
  FlashAssistant(const QByteArray& block, int escNumber, const QString& caption,
                 const QString& preferredRevision, QWidget* parent = nullptr);
  ~FlashAssistant() override;

  // Runs the window: the entry chosen (>= 0), -1 for Cancel, -2 to pick a file instead.
  static int ShowFlashAssistant(QWidget* parent, const QByteArray& block, int escNumber,
                                const QString& caption, const QString& preferredRevision);

  int Chosen() const { return chosen_; }

 protected:
  void done(int result) override;

 private:
  void Build();
  void ShowBoxes();
  void ShowList();
  void Ok();
  void ListMenu(const QPoint& at);

  FlashAssistantModel model_;
  std::unique_ptr<ConfigStore> store_;
  int escNumber_;
  int chosen_ = -1;
  QLabel* lblCurrentLayout_ = nullptr;
  QLabel* lblCurrentRevision_ = nullptr;
  QLabel* lblCurrentMode_ = nullptr;
  QComboBox* cbxLayout_ = nullptr;
  QComboBox* cbxMode_ = nullptr;
  QComboBox* cbxRevision_ = nullptr;
  QListWidget* lbxFirmware_ = nullptr;
  QCheckBox* chkFavoritesOnly_ = nullptr;
  QAction* actShowFavoritesOnly_ = nullptr;
};

}  // namespace quorix
