#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

#include "workflow/SerialPortSettings.h"

class QAction;
class QComboBox;
class QToolButton;

namespace quorix {

class HidManager;

class Target;

// The connection bar under the pages: the panel the selected interface's row chooses (the C2 adapter list,
// the serial port with its port and baud boxes, or the ISP programmer) and the Connect button. It keeps the
// target's port and baud rate in step with its boxes, and the port and baud rate each interface was last
// connected with.
class ConnectionBar : public QWidget {
  Q_OBJECT

 public:
  ConnectionBar(Target& target, QAction* connect, QWidget* parent);
  ~ConnectionBar() override;

  // Shows the panel of the selected interface, for the page shown: the Make interfaces page has no adapter,
  // programmer or Connect; on the Motors page the motor tests of a flight controller connect themselves.
  void ShowPanels(bool makeInterfacesPage, bool motorTestPage);
  // A C2 adapter is named in the adapter list.
  bool AdapterNamed() const;

  // A port listed before the system's (an emulated board); `description` follows its name.
  void AddExtraPort(const QString& path, const QString& description);
  // Chooses the port as the user would.
  void ChoosePort(const QString& portName);
  // Lists the ports present (with the FVT linkers for the interfaces on the signal wire), the target's
  // chosen; the first one when none was chosen yet.
  void FillPortBox();
  // The ports the port box lists now, as {port name, name shown}.
  QList<std::pair<QString, QString>> ListedPorts() const;
  // Lists the C2 adapters attached (the HID manager's Toolsticks, watched from then on), the target's chosen.
  void FillAdapterBox();
  // The baud rates offered (more in expert mode), the target's chosen.
  void SetExpertMode(bool on);
  void FillBaudBox();
  // The port box follows the port the target took by itself (an FVT linker plugged in, and given back).
  void FollowTargetPort();

  // The ISP programmers in the order of the drop-down, `id` chosen (and handed to the target).
  void FillProgrammerBox(const QString& id);

  // The port and baud rate stored for the selected interface, when the port is present.
  void TakeStoredPort();
  // After a connect: the port and baud rate the selected interface is connected with.
  void RememberPort();

 signals:
  // The user chose another port than the target's.
  void portChosen(const QString& portName);
  // The user chose another ISP programmer.
  void programmerChosen(const QString& id);

 private:
  Target& target_;
  QWidget* pnlToolstick_ = nullptr;
  QWidget* pnlSerial_ = nullptr;
  QWidget* pnlIsp_ = nullptr;
  QComboBox* cbxUsbAdapters_ = nullptr;
  QComboBox* cbxAVRDudeProgrammer_ = nullptr;
  QComboBox* cbxComPorts_ = nullptr;
  QComboBox* cbxSerialBaudrate_ = nullptr;
  QToolButton* btnConnect_ = nullptr;
  QList<std::pair<QString, QString>> extraPorts_;
  // An FVT linker's port the connection took that the port box did not list after a refill: the box is
  // filled again only for another port (it also refills whenever it drops down).
  QString unlistedPort_;
  bool expertMode_ = false;
  SerialPortSettings portSettings_;
  std::shared_ptr<HidManager> hid_;  // watched once the adapter list was filled
};

}  // namespace quorix
