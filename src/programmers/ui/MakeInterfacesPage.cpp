#include "programmers/ui/MakeInterfacesPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "programmers/avrdude/InterfaceMaker.h"

namespace quorix {

namespace {

const QList<int> kBauds{9600, 14400, 19200, 38400, 57600, 115200};

QComboBox* BaudBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  for (int baud : kBauds) box->addItem(QString::number(baud), baud);
  return box;
}

}  // namespace

MakeInterfacesPage::MakeInterfacesPage(std::function<QList<std::pair<QString, QString>>()> ports,
                                       std::function<void(const QString& port)> setupLinker, QWidget* parent)
    : QWidget(parent), ports_(std::move(ports)), setupLinker_(std::move(setupLinker)) {
  setObjectName(QStringLiteral("fraMakeInterfaces"));
  auto* top = new QVBoxLayout(this);
  const auto button = [this](QWidget* parent, QLayout* layout, const QString& text, const char* name,
                             std::function<void()> work) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    layout->addWidget(b);
    connect(b, &QPushButton::clicked, this, [work] {
      try {
        work();
      } catch (const SilentAbort&) {
      } catch (const OperationError& e) {
        ErrorBox(e.Text());
      }
    });
  };

  auto* arduino = new QGroupBox(QStringLiteral("Make Arduino Interface Boards"), this);
  auto* a = new QVBoxLayout(arduino);
  auto* choice = new QHBoxLayout;
  cbxBoard_ = new QComboBox(arduino);
  cbxBoard_->setObjectName(QStringLiteral("cbxArduinoBoard"));
  for (const ArduinoBoard& board : ArduinoBoards()) cbxBoard_->addItem(QLatin1String(board.name));
  cbxBoardBaud_ = BaudBox(arduino, "cbxArduinoBaud");
  choice->addWidget(cbxBoard_, 1);
  choice->addWidget(cbxBoardBaud_);
  a->addLayout(choice);
  connect(cbxBoard_, qOverload<int>(&QComboBox::activated), this, &MakeInterfacesPage::ChooseBoard);
  auto* arduinoButtons = new QGridLayout;
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  button(arduino, row1, QStringLiteral("ArduinoISP Programmer"), "btnArduinoISP",
         [this] { MakeArduino(InterfaceFirmware::ArduinoIsp); });
  button(arduino, row1, QStringLiteral("Arduino Quorix Bootloader"), "btnArduino1Wire",
         [this] { MakeArduino(InterfaceFirmware::OneWire); });
  button(arduino, row1, QStringLiteral("Arduino 4way-interface"), "btnArduino4wif",
         [this] { MakeArduino(InterfaceFirmware::FourWay); });
  button(arduino, row2, QStringLiteral("ArduinoUSBLinker (SK Bootloader)"), "btnArduinoUSBLinker",
         [this] { MakeArduino(InterfaceFirmware::UsbLinker); });
  button(arduino, row2, QStringLiteral("Setup ArduinoUSBLinker"), "btnSetupArduinoUSBLinker",
         [this] { OpenUsbLinkerSetup(); });
  arduinoButtons->addLayout(row1, 0, 0);
  arduinoButtons->addLayout(row2, 1, 0);
  a->addLayout(arduinoButtons);
  top->addWidget(arduino);

  auto* boxes = new QGroupBox(QStringLiteral("Make Standalone Atmega Boxes"), this);
  auto* b = new QVBoxLayout(boxes);
  auto* options = new QHBoxLayout;
  chkInitialIsp_ = new QCheckBox(QStringLiteral("Initial ISP Flash w. Bootloader"), boxes);
  chkInitialIsp_->setObjectName(QStringLiteral("chkInitialIspFlash"));
  cbxBoxBaud_ = BaudBox(boxes, "cbxBoxBaud");
  cbxBoxBaud_->setCurrentText(QStringLiteral("38400"));
  options->addWidget(chkInitialIsp_);
  options->addStretch();
  options->addWidget(cbxBoxBaud_);
  b->addLayout(options);
  // Over ISP the box's baud rate does not matter.
  connect(chkInitialIsp_, &QCheckBox::toggled, cbxBoxBaud_, &QWidget::setHidden);
  auto* boxButtons = new QHBoxLayout;
  for (const char* box : {"RBBX Box", "TDLX Box", "TAQX Box", "TTT Box", "T160A Box", "ATMEGA8"}) {
    const QString name = QLatin1String(box);
    button(boxes, boxButtons, name, "btnBox", [this, name] { NotYet(name); });
  }
  b->addLayout(boxButtons);
  top->addWidget(boxes);

  auto* lcd = new QGroupBox(QStringLiteral("Make Standalone Arduino Boxes"), this);
  auto* l = new QHBoxLayout(lcd);
  for (const char* box : {"Arduino UNO LCD1602", "'Arduino UNO LCD4884"}) {
    const QString name = QLatin1String(box);
    button(lcd, l, name, "btnLcdBox", [this, name] { NotYet(name); });
  }
  top->addWidget(lcd);

  auto* portRow = new QHBoxLayout;
  auto* portLabel = new QLabel(QStringLiteral("Port:"), this);
  cbxPort_ = new QComboBox(this);
  cbxPort_->setObjectName(QStringLiteral("cbxMakePort"));
  portLabel->setBuddy(cbxPort_);
  portRow->addWidget(portLabel);
  portRow->addWidget(cbxPort_, 1);
  top->addLayout(portRow);
  top->addStretch();
  ChooseBoard(0);
}

void MakeInterfacesPage::FillPorts(const QString& current) {
  cbxPort_->clear();
  for (const auto& [port, shown] : ports_()) cbxPort_->addItem(shown, port);
  const int at = cbxPort_->findData(current);
  if (at >= 0) cbxPort_->setCurrentIndex(at);
}

void MakeInterfacesPage::ChooseBoard(int index) {
  const std::span<const ArduinoBoard> boards = ArduinoBoards();
  if (index < 0 || index >= int(boards.size())) return;
  cbxBoard_->setCurrentIndex(index);
  const ArduinoBoard& board = boards[std::size_t(index)];
  cbxBoardBaud_->setCurrentIndex(cbxBoardBaud_->findData(board.baud));
  cbxBoardBaud_->setToolTip(QStringLiteral("Default baud rate for \"Arduino %1\" board is: %2")
                                .arg(QLatin1String(board.shortName))
                                .arg(board.baud));
}

bool MakeInterfacesPage::MakeArduino(InterfaceFirmware kind) {
  const ArduinoBoard& board = ArduinoBoards()[std::size_t(std::max(0, cbxBoard_->currentIndex()))];
  AvrdudeRunner runner;
  setEnabled(false);
  const bool ok = InterfaceMaker(runner).MakeArduino(board, kind, cbxPort_->currentData().toString(),
                                                     cbxBoardBaud_->currentData().toInt());
  setEnabled(true);
  return ok;
}

void MakeInterfacesPage::OpenUsbLinkerSetup() {
  const QString port = cbxPort_->currentData().toString();
  if (port.isEmpty()) {
    ErrorBox(QStringLiteral("Please choose the ArduinoUSBLinker's port first."));
    return;
  }
  if (setupLinker_) setupLinker_(port);
}

void MakeInterfacesPage::NotYet(const QString& what) {
  InfoBox(QStringLiteral("\"%1\" cannot be made with this version of the program yet.").arg(what));
}

}  // namespace quorix
