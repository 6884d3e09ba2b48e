#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "programmers/avrdude/AvrdudeProgrammers.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace quorix {

class AvrdudeRunner;

// The ISP programmer chosen in IspParamsDialog, and the port and speed it is reached at.
struct IspSelection {
  QString programmer;  // the programmer's id in the list
  QString port;        // a serial programmer's port
  int lpt = 0;         // a parallel programmer's port number
  int baud = 9600;     // a serial programmer's baud rate

  // Gives the runner the programmer, its port and baud rate.
  void ApplyTo(AvrdudeRunner& runner) const;
};

// "Select ISP Parameters": the ISP programmer to use, with the serial port and baud rate a serial
// programmer needs. OK is taken only once what the programmer needs is chosen. Parallel ports are not
// offered on this system, so a parallel programmer cannot be taken.
class IspParamsDialog : public QDialog {
  Q_OBJECT

 public:
  // `ports` lists the serial ports as {port name, name shown}.
  IspParamsDialog(AvrdudeProgrammers programmers, std::function<QList<std::pair<QString, QString>>()> ports,
                  QWidget* parent = nullptr);

  // Chooses a programmer as the user would (nothing when the list does not have it).
  void ChooseProgrammer(const QString& id);
  IspSelection Selection() const;
  // OK can be taken: a programmer chosen and, by its connection, a port and a baud rate.
  bool Complete() const;

  void accept() override;

  // Shows the dialog with `current` chosen; the selection when the user pressed OK.
  static std::optional<IspSelection> Ask(const QString& current,
                                         std::function<QList<std::pair<QString, QString>>()> ports,
                                         QWidget* parent = nullptr);

 private:
  void ShowConnection();
  void UpdateOk();

  AvrdudeProgrammers programmers_;
  std::function<QList<std::pair<QString, QString>>()> ports_;
  QComboBox* cbxProgrammer_ = nullptr;
  QLabel* lblPort_ = nullptr;
  QComboBox* cbxPort_ = nullptr;
  QLabel* lblBaud_ = nullptr;
  QComboBox* cbxBaud_ = nullptr;
  QPushButton* btnOk_ = nullptr;
};

}  // namespace quorix
