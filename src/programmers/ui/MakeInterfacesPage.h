#pragma once

#include <QWidget>
#include <functional>

#include "programmers/avrdude/ArduinoBoards.h"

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

 private:
  // The ArduinoUSBLinker's setup window for the port chosen on the page.
  void OpenUsbLinkerSetup();
  void NotYet(const QString& what);

  std::function<QList<std::pair<QString, QString>>()> ports_;
  std::function<void(const QString& port)> setupLinker_;
  QComboBox* cbxBoard_ = nullptr;
  QComboBox* cbxBoardBaud_ = nullptr;
  QComboBox* cbxBoxBaud_ = nullptr;
  QCheckBox* chkInitialIsp_ = nullptr;
  QComboBox* cbxPort_ = nullptr;
};

}  // namespace quorix
