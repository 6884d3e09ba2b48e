#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

#include "programmers/avrdude/ArduinoBoards.h"
#include "programmers/ui/IspParamsDialog.h"

class QCheckBox;
class QComboBox;

namespace quorix {

// The "Make interfaces" page: Arduino boards made into interfaces of the suite through their own
// bootloader (the board table, its baud rates, the four firmware kinds and the ArduinoUSBLinker setup), the
// standalone Atmega boxes and the Arduino boxes, and the port they are on.
class MakeInterfacesPage : public QWidget {
  Q_OBJECT

 public:
  // `ports` lists the ports to offer as {port name, name shown}; `setupLinker` opens the ArduinoUSBLinker's
  // setup window for a port (the program closes its connections first).
  MakeInterfacesPage(std::function<QList<std::pair<QString, QString>>()> ports,
                     std::function<void(const QString& port)> setupLinker, QWidget* parent = nullptr);

  // The port box offers the ports present, `current` chosen.
  void FillPorts(const QString& current);
  // Chooses a board as the user would: its default baud rate follows.
  void ChooseBoard(int index);
  // Flashes the chosen board with the firmware of `kind` (the buttons of the Arduino group).
  bool MakeArduino(InterfaceFirmware kind);
  // Flashes an LCD box's Uno (the buttons of the Arduino box group).
  bool MakeLcdBox(InterfaceFirmware kind);
  // Flashes the Atmega box of the button `button` (AtmegaBoxes()) through its bootloader, or over ISP when
  // "Initial ISP Flash w. Bootloader" is ticked.
  bool MakeBox(const QString& button);
  // The ISP programmer the boxes are flashed with over ISP (asked for when none is chosen yet).
  void SetIspSelection(const IspSelection& selection) { isp_ = selection; }
  // What opens a web address (the box pictures' product search); QDesktopServices::openUrl by default.
  void SetUrlOpener(std::function<void(const QUrl&)> open) { openUrl_ = std::move(open); }

 private:
  // The ArduinoUSBLinker's setup window for the port chosen on the page.
  void OpenUsbLinkerSetup();
  // Shows the interface options window when a folder holds several variants.
  void OfferVariants(class InterfaceMaker& maker);

  std::function<QList<std::pair<QString, QString>>()> ports_;
  std::function<void(const QString& port)> setupLinker_;
  QComboBox* cbxBoard_ = nullptr;
  QComboBox* cbxBoardBaud_ = nullptr;
  QComboBox* cbxBoxBaud_ = nullptr;
  QCheckBox* chkInitialIsp_ = nullptr;
  QComboBox* cbxPort_ = nullptr;
  std::optional<IspSelection> isp_;
  std::function<void(const QUrl&)> openUrl_;
};

}  // namespace quorix
