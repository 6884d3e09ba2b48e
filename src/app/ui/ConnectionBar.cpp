/*
 * Builds the connection bar as one row of three panels (adapter list, ISP programmer, serial port
 * with baud rate) followed by the Connect button, and shows the panels that the selected
 * interface's row calls for. Boxes and Target stay in step both ways. A user's choice in a box
 * writes the adapter, baud rate or programmer into the target, or emits portChosen. The Fill
 * functions rebuild each box from the target's current values with its signals blocked. Ports come
 * from the ports added here, the system list and the connection's own ports; adapters come from
 * the HID manager, which is watched once the adapter box is first filled.
 */
#include "app/ui/ConnectionBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "app/ui/ActionButton.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/hid/HidManager.h"
#include "comm/transport/PortDiscovery.h"
#include "programmers/avrdude/AvrdudeProgrammers.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

// The rates offered normally; expert mode offers the longer list below.
const QList<int> kBaudRates{9600, 14400, 19200, 38400, 57600, 115200};
const QList<int> kExpertBaudRates{9600,  14400,  19200,  28800,  38400, 56000,
                                  57600, 115200, 128000, 256000, 921600};

// The port box refills itself with the ports present whenever it drops down.
class PortComboBox : public QComboBox {
 public:
  PortComboBox(QWidget* parent, std::function<void()> refill)
      : QComboBox(parent), refill_(std::move(refill)) {}
  // Refills before the list opens, so ports plugged in since the last fill appear.
  void showPopup() override {
    refill_();
    QComboBox::showPopup();
  }
  // Wide enough for a port and its description, and not wider: Connect stays where it is when the
  // multiple-ESC group appears beside it (the box gives way only when the row is short of room).
  QSize sizeHint() const override { return {300, QComboBox::sizeHint().height()}; }

 private:
  std::function<void()> refill_;
};

}  // namespace

ConnectionBar::ConnectionBar(Target& target, QAction* connect, QWidget* parent)
    : QWidget(parent), target_(target) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);

  pnlToolstick_ = new QWidget(this);
  pnlToolstick_->setObjectName(QStringLiteral("pnlToolstick"));
  auto* t = new QHBoxLayout(pnlToolstick_);
  t->setContentsMargins(0, 0, 0, 0);
  cbxUsbAdapters_ = new QComboBox(pnlToolstick_);
  cbxUsbAdapters_->setObjectName(QStringLiteral("cbxUsbAdapters"));
  t->addWidget(cbxUsbAdapters_);
  // The adapter chosen is the port of an interface with an adapter list.
  QObject::connect(cbxUsbAdapters_, &QComboBox::currentTextChanged, this, [this](const QString& serial) {
    // Only with the adapter list does the chosen adapter become the port name; other interfaces
    // keep their serial port.
    if (target_.Selected().panel == ConnectionPanel::C2AdapterList) target_.SetPortName(serial);
  });
  h->addWidget(pnlToolstick_);

  pnlSerial_ = new QWidget(this);
  pnlSerial_->setObjectName(QStringLiteral("pnlSerial"));
  auto* s = new QHBoxLayout(pnlSerial_);
  s->setContentsMargins(0, 0, 0, 0);
  auto* portLabel = new QLabel(QStringLiteral("Port:"), pnlSerial_);
  cbxComPorts_ = new PortComboBox(pnlSerial_, [this] { FillPortBox(); });
  cbxComPorts_->setObjectName(QStringLiteral("cbxComPorts"));
  cbxComPorts_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The box stays at least 14 characters wide whatever its entries.
  cbxComPorts_->setMinimumContentsLength(14);
  portLabel->setBuddy(cbxComPorts_);
  auto* baudLabel = new QLabel(QStringLiteral("Baud:"), pnlSerial_);
  cbxSerialBaudrate_ = new QComboBox(pnlSerial_);
  cbxSerialBaudrate_->setObjectName(QStringLiteral("cbxSerialBaudrate"));
  baudLabel->setBuddy(cbxSerialBaudrate_);
  s->addWidget(portLabel);
  s->addWidget(cbxComPorts_);
  s->addWidget(baudLabel);
  s->addWidget(cbxSerialBaudrate_);
  h->addWidget(pnlSerial_);

  pnlIsp_ = new QWidget(this);
  pnlIsp_->setObjectName(QStringLiteral("pnlIsp"));
  auto* i = new QHBoxLayout(pnlIsp_);
  i->setContentsMargins(0, 0, 0, 0);
  auto* programmerLabel = new QLabel(QStringLiteral("ISP Programmer:"), pnlIsp_);
  cbxAVRDudeProgrammer_ = new QComboBox(pnlIsp_);
  cbxAVRDudeProgrammer_->setObjectName(QStringLiteral("cbxAVRDudeProgrammer"));
  programmerLabel->setBuddy(cbxAVRDudeProgrammer_);
  i->addWidget(programmerLabel);
  i->addWidget(cbxAVRDudeProgrammer_);
  // The programmer goes before the serial port it may use.
  h->insertWidget(h->indexOf(pnlSerial_), pnlIsp_);
  // activated fires only on the user's choice, so refilling the box hands no programmer to the
  // target; FillProgrammerBox sets the target itself.
  QObject::connect(cbxAVRDudeProgrammer_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    const QString id = cbxAVRDudeProgrammer_->itemData(index).toString();
    target_.SetIspProgrammer(id);
    emit programmerChosen(id);
  });

  // The Connect button is bound to the action passed in.
  btnConnect_ = ActionButton(this, "btnConnect", connect);
  h->addWidget(btnConnect_);

  QObject::connect(cbxComPorts_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    const QString port = cbxComPorts_->itemData(i).toString();
    // Only a non-empty port that differs from the target's is reported, and it is left to the
    // signal's receiver to switch; the target is not changed here.
    if (!port.isEmpty() && port != target_.PortName()) emit portChosen(port);
  });
  QObject::connect(cbxSerialBaudrate_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    const int baud = cbxSerialBaudrate_->itemText(i).toInt();
    // The item text is the rate itself; unlike the port, a new rate goes straight into the target.
    if (baud > 0 && baud != target_.BaudRate()) target_.SetBaudRate(baud);
  });
}

// For example, a row with the ISP programmer panel on an ordinary page shows the ISP and serial
// panels but no Connect; on the Make interfaces page the same row shows nothing, and the whole bar
// is hidden.
void ConnectionBar::ShowPanels(bool makeInterfacesPage, bool motorTestPage) {
  const InterfaceRow& row = target_.Selected();
  const bool toolstick = row.panel == ConnectionPanel::C2AdapterList && !makeInterfacesPage;
  const bool isp = row.panel == ConnectionPanel::IspProgrammer && !makeInterfacesPage;
  // A serial ISP programmer takes its port and baud rate from the serial panel.
  const bool serial = row.panel == ConnectionPanel::SerialPort || isp;
  const bool connect = row.panel != ConnectionPanel::IspProgrammer && !makeInterfacesPage && !motorTestPage;
  pnlToolstick_->setVisible(toolstick);
  pnlSerial_->setVisible(serial);
  pnlIsp_->setVisible(isp);
  btnConnect_->setVisible(connect);
  // The baud box can be changed when the row allows a rate change, and always with the ISP panel.
  cbxSerialBaudrate_->setEnabled(row.port.baudChangeable || isp);
  // With nothing to show the bar takes no room in its row either.
  setVisible(toolstick || serial || isp || connect);
}

// Rebuilds the list in drop-down order with each entry's id as item data, then selects `id`,
// falling back to the first entry. The selection is handed to the target whether or not it
// changed.
void ConnectionBar::FillProgrammerBox(const QString& id) {
  const AvrdudeProgrammers list = AvrdudeProgrammers::Load();
  cbxAVRDudeProgrammer_->clear();
  for (const QString& each : list.DropDownOrder(AvrdudeProgrammers::Favourites()))
    cbxAVRDudeProgrammer_->addItem(list.Find(each)->DropDownText(), each);
  // Find turns `id` into the list's own id before searching; an id the list does not know ends on
  // the first entry.
  int index = cbxAVRDudeProgrammer_->findData(list.Find(id) ? list.Find(id)->id : QString());
  if (index < 0) index = 0;
  cbxAVRDudeProgrammer_->setCurrentIndex(index);
  target_.SetIspProgrammer(cbxAVRDudeProgrammer_->itemData(index).toString());
}

QList<std::pair<QString, QString>> ConnectionBar::ListedPorts() const {
  QList<std::pair<QString, QString>> ports;
  for (int i = 0; i < cbxComPorts_->count(); ++i)
    ports.append({cbxComPorts_->itemData(i).toString(), cbxComPorts_->itemText(i)});
  return ports;
}

bool ConnectionBar::AdapterNamed() const {
  return !cbxUsbAdapters_->currentText().isEmpty();
}

void ConnectionBar::AddExtraPort(const QString& path, const QString& description) {
  // The extra ports are kept for every later refill; the same path added twice is listed twice.
  extraPorts_.append({path, description});
  FillPortBox();
}

void ConnectionBar::ChoosePort(const QString& portName) {
  FillPortBox();
  const int i = cbxComPorts_->findData(portName);
  if (i < 0) return;
  cbxComPorts_->setCurrentIndex(i);
  // Emitting activated by hand runs the same handler as a user's pick, so portChosen fires only
  // when the port differs from the target's.
  emit cbxComPorts_->activated(i);
}

ConnectionBar::~ConnectionBar() {
  // Removes this bar as plug listener, so the HID manager no longer calls FillAdapterBox on a
  // destroyed widget.
  if (hid_) hid_->RemovePlugListener(this);
}

void ConnectionBar::FillAdapterBox() {
  // The first call takes the shared HID manager, subscribes to plug events and enumerates once;
  // later calls, including those from plug events, only refill.
  if (!hid_) {
    hid_ = HidManager::Instance();
    hid_->AddPlugListener([this](const HidDeviceInfo&, bool) { FillAdapterBox(); }, this);
    hid_->Enumerate();
  }
  const QString chosen = target_.PortName();
  // With signals blocked, clearing and refilling write no intermediate adapters into the target;
  // the target is set once at the end instead.
  const QSignalBlocker quiet(cbxUsbAdapters_);
  cbxUsbAdapters_->clear();
  cbxUsbAdapters_->addItems(hid_->Toolsticks());
  const int at = cbxUsbAdapters_->findText(chosen);
  // The target's adapter stays chosen when it is still listed; otherwise the first is chosen, or
  // none when the list is empty.
  cbxUsbAdapters_->setCurrentIndex(at >= 0 ? at : (cbxUsbAdapters_->count() > 0 ? 0 : -1));
  if (target_.Selected().panel == ConnectionPanel::C2AdapterList)
    target_.SetPortName(cbxUsbAdapters_->currentText());
}

void ConnectionBar::FillPortBox() {
  // With the adapter list the port box is not used, and the adapter box is filled instead.
  if (target_.Selected().panel == ConnectionPanel::C2AdapterList) return FillAdapterBox();
  QList<PortEntry> ports;
  // The extra ports come first, then the system ports whose names are not listed yet; the
  // connection's ports are then put in front of all of them.
  for (const auto& [path, description] : extraPorts_)
    ports.append({path, PortDisplayName(path, description)});
  QList<PortEntry> system;
  GetComPortList(system, false);
  for (const PortEntry& p : system)
    if (std::none_of(ports.begin(), ports.end(),
                     [&p](const PortEntry& e) { return e.portName == p.portName; }))
      ports.append(p);
  // The ports the connection reaches besides these come first (an FVT linker on the signal wire).
  if (const EscConnection* c = target_.Connection()) {
    const auto extra = c->ExtraPorts();
    // Prepending in reverse keeps the connection's order: for [A, B], B goes in first and then A,
    // giving A, B, then the rest.
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) ports.prepend({it->first, it->second});
  }
  const QString current = target_.PortName();
  const QSignalBlocker block(cbxComPorts_);
  cbxComPorts_->clear();
  for (const PortEntry& p : ports) cbxComPorts_->addItem(p.displayName, p.portName);
  int i = cbxComPorts_->findData(current);
  // COM1 is taken as the never-chosen default, and only then does the first listed port become the
  // target's; any other unlisted port leaves the box with no current item (index -1).
  if (i < 0 && !ports.isEmpty() && current == QLatin1String("COM1")) {
    // Nothing chosen yet: the first port listed.
    i = 0;
    target_.SetPortName(ports.first().portName);
  }
  cbxComPorts_->setCurrentIndex(i);
  // The tooltip repeats the current entry, which may be cut off at the box's width.
  cbxComPorts_->setToolTip(cbxComPorts_->currentText());
}

void ConnectionBar::SetExpertMode(bool on) {
  expertMode_ = on;
  // Refills at once, so the rates offered match the mode.
  FillBaudBox();
}

void ConnectionBar::FillBaudBox() {
  const QSignalBlocker block(cbxSerialBaudrate_);
  cbxSerialBaudrate_->clear();
  for (const int baud : expertMode_ ? kExpertBaudRates : kBaudRates)
    cbxSerialBaudrate_->addItem(QString::number(baud));
  cbxSerialBaudrate_->setCurrentText(QString::number(target_.BaudRate()));
}

void ConnectionBar::FollowTargetPort() {
  const QString port = target_.PortName();
  // Nothing to do when the box already shows the target's port.
  if (cbxComPorts_->currentData().toString() == port) return;
  // An unlisted FVT port causes one refill. If the port is still missing, it is stored in
  // unlistedPort_ so the next call for the same port does not refill again; otherwise the stored
  // port is cleared.
  if (cbxComPorts_->findData(port) < 0 && BootloaderConnection::IsFvtPortName(port) &&
      port != unlistedPort_) {
    FillPortBox();
    unlistedPort_ = cbxComPorts_->findData(port) < 0 ? port : QString();
  }
  // setCurrentIndex does not emit activated, so the target's own port is not reported back as a
  // user's choice.
  if (const int i = cbxComPorts_->findData(port); i >= 0) cbxComPorts_->setCurrentIndex(i);
}

void ConnectionBar::TakeStoredPort() {
  const InterfaceId id = target_.SelectedInterface();
  const SerialPortSettings::Stored stored = portSettings_.Read(id);
  // A port that is not there now leaves the one chosen.
  if (!stored.port.isEmpty() && cbxComPorts_->findData(stored.port) >= 0 &&
      stored.port != target_.PortName()) {
    target_.SetPortName(stored.port);
    cbxComPorts_->setCurrentIndex(cbxComPorts_->findData(stored.port));
    cbxComPorts_->setToolTip(cbxComPorts_->currentText());
  }
  // The baud rate is taken whenever one is stored and the interface allows a change, whether or
  // not the stored port was present.
  if (stored.baud > 0 && InterfaceOf(id).port.baudChangeable) target_.SetBaudRate(stored.baud);
}

void ConnectionBar::RememberPort() {
  // Nothing is stored before a connect succeeds, so a failed connect leaves the last stored
  // settings; whether the port is an FVT linker is stored with them.
  if (!target_.IsInterfaceConnected()) return;
  portSettings_.Write(target_.SelectedInterface(), target_.PortName(), target_.BaudRate(),
                      BootloaderConnection::IsFvtPortName(target_.PortName()));
}

}  // namespace quorix
