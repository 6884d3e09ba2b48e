/*
 * Builds the page that flashes interface firmware onto Arduino boards, standalone Atmega boxes and
 * LCD boxes, with one port box shared by all of them. Every flashing button runs its work inside a
 * handler that swallows SilentAbort and shows an OperationError in an error box. Each make method
 * builds a fresh AvrdudeRunner and InterfaceMaker, lets the maker ask for a firmware variant
 * through InterfaceOptionsWindow, and disables the page while the maker runs. The ISP programmer
 * for box flashing is kept in isp_ after the first accepted ask, so later over-ISP flashes reuse
 * it.
 */
#include "programmers/ui/MakeInterfacesPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "base/MessageBoxes.h"
#include "programmers/avrdude/AtmegaBoxes.h"
#include "programmers/avrdude/InterfaceMaker.h"
#include "programmers/ui/InterfaceOptionsWindow.h"

namespace quorix {

namespace {

// Both baud boxes offer these rates, each item storing its rate as int data that ChooseBoard finds
// with findData and the make methods read with currentData.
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
    : QWidget(parent),
      ports_(std::move(ports)),
      setupLinker_(std::move(setupLinker)),
      openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  setObjectName(QStringLiteral("fraMakeInterfaces"));
  auto* top = new QVBoxLayout(this);
  // Builds one push button whose click runs `work` in a try block, so make methods can throw out
  // of a click; the bool they return is dropped.
  const auto button = [this](QWidget* parent, QLayout* layout, const QString& text, const char* name,
                             std::function<void()> work) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    layout->addWidget(b);
    // `work` is captured by copy, so each button keeps its own task after this lambda returns.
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
  // Boards are added in the order of ArduinoBoards(), so a combo index is also an index into that
  // table in ChooseBoard and MakeArduino.
  for (const ArduinoBoard& board : ArduinoBoards()) cbxBoard_->addItem(QLatin1String(board.name));
  cbxBoardBaud_ = BaudBox(arduino, "cbxArduinoBaud");
  choice->addWidget(cbxBoard_, 1);
  choice->addWidget(cbxBoardBaud_);
  a->addLayout(choice);
  // Only a user's choice emits activated; code that sets the index goes through ChooseBoard
  // directly.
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
  // 38400 is the box default; setCurrentText picks the item whose shown text matches.
  cbxBoxBaud_->setCurrentText(QStringLiteral("38400"));
  options->addWidget(chkInitialIsp_);
  options->addStretch();
  options->addWidget(cbxBoxBaud_);
  b->addLayout(options);
  // Over ISP the box's baud rate does not matter.
  connect(chkInitialIsp_, &QCheckBox::toggled, cbxBoxBaud_, &QWidget::setHidden);
  auto* boxButtons = new QGridLayout;
  int column = 0;
  for (const AtmegaBox& box : AtmegaBoxes()) {
    const QString name = QLatin1String(box.button);
    // The box's picture: a click looks the product up on the web.
    auto* picture = new QToolButton(boxes);
    // The object name is "imgBox" followed by the button name with its spaces removed, so a name
    // "A B" gives "imgBoxAB".
    picture->setObjectName(QStringLiteral("imgBox") + QString(name).remove(QLatin1Char(' ')));
    // The picture shows only the first word of the button name.
    picture->setText(name.section(QLatin1Char(' '), 0, 0));
    picture->setToolTip(QStringLiteral("Click to google product information."));
    const QUrl search = ProductSearchUrl(QLatin1String(box.product));
    // The URL is captured by value and openUrl_ is looked up at click time, so a SetUrlOpener call
    // after construction still takes effect.
    connect(picture, &QToolButton::clicked, this, [this, search] { openUrl_(search); });
    boxButtons->addWidget(picture, 0, column, Qt::AlignHCenter);
    auto* cell = new QHBoxLayout;
    // All box buttons share the object name "btnBox"; MakeBox tells them apart by the button text
    // it receives.
    button(boxes, cell, name, "btnBox", [this, name] { MakeBox(name); });
    // The picture goes in row 0 and its button in row 1 of the same column, and the column then
    // advances for the next box.
    boxButtons->addLayout(cell, 1, column++);
  }
  b->addLayout(boxButtons);
  top->addWidget(boxes);

  auto* lcd = new QGroupBox(QStringLiteral("Make Standalone Arduino Boxes"), this);
  auto* l = new QHBoxLayout(lcd);
  for (InterfaceFirmware kind : {InterfaceFirmware::Lcd1602Box, InterfaceFirmware::Lcd4884Box})
    button(lcd, l, QLatin1String(LcdBoxBoard(kind).name), "btnLcdBox", [this, kind] { MakeLcdBox(kind); });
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
  // Selects the first board so its default baud rate shows; with an empty board table ChooseBoard
  // returns without change.
  ChooseBoard(0);
}

void MakeInterfacesPage::FillPorts(const QString& current) {
  // The list is rebuilt from the callback each time; when `current` is not among the ports, the
  // first port added stays chosen, because Qt makes the first item added to an empty combo box
  // current.
  cbxPort_->clear();
  for (const auto& [port, shown] : ports_()) cbxPort_->addItem(shown, port);
  const int at = cbxPort_->findData(current);
  if (at >= 0) cbxPort_->setCurrentIndex(at);
}

void MakeInterfacesPage::ChooseBoard(int index) {
  const std::span<const ArduinoBoard> boards = ArduinoBoards();
  // An index outside the table, including -1 from an empty box, is ignored.
  if (index < 0 || index >= int(boards.size())) return;
  cbxBoard_->setCurrentIndex(index);
  const ArduinoBoard& board = boards[std::size_t(index)];
  // A board rate that kBauds lacks makes findData return -1, which leaves the baud box blank.
  cbxBoardBaud_->setCurrentIndex(cbxBoardBaud_->findData(board.baud));
  cbxBoardBaud_->setToolTip(QStringLiteral("Default baud rate for \"Arduino %1\" board is: %2")
                                .arg(QLatin1String(board.shortName))
                                .arg(board.baud));
}

void MakeInterfacesPage::OfferVariants(InterfaceMaker& maker) {
  // The chooser returns the window's optional result, so a cancelled choice reaches the maker as
  // none.
  maker.SetVariantChooser([this](const QString& board, const QStringList& variants) {
    return InterfaceOptionsWindow::Ask(board, variants, this);
  });
}

bool MakeInterfacesPage::MakeArduino(InterfaceFirmware kind) {
  // A box with nothing chosen (index -1) is clamped to the first board.
  const ArduinoBoard& board = ArduinoBoards()[std::size_t(std::max(0, cbxBoard_->currentIndex()))];
  AvrdudeRunner runner;
  InterfaceMaker maker(runner);
  OfferVariants(maker);
  // The whole page is disabled so no second flash can start from it while this one runs.
  setEnabled(false);
  const bool ok = maker.MakeArduino(board, kind, cbxPort_->currentData().toString(),
                                    cbxBoardBaud_->currentData().toInt());
  setEnabled(true);
  return ok;
}

bool MakeInterfacesPage::MakeLcdBox(InterfaceFirmware kind) {
  const ArduinoBoard board = LcdBoxBoard(kind);
  AvrdudeRunner runner;
  InterfaceMaker maker(runner);
  OfferVariants(maker);
  setEnabled(false);
  // An LCD box always flashes at its own board's table rate; neither baud box on the page is read.
  const bool ok = maker.MakeArduino(board, kind, cbxPort_->currentData().toString(), board.baud);
  setEnabled(true);
  return ok;
}

bool MakeInterfacesPage::MakeBox(const QString& button) {
  const auto boxes = AtmegaBoxes();
  const auto box = std::find_if(boxes.begin(), boxes.end(),
                                [&](const AtmegaBox& each) { return button == QLatin1String(each.button); });
  if (box == boxes.end()) return false;
  int kind = box->kind;
  // Kind 2 asks for the keyboard layout: Yes makes it kind 3 and No keeps kind 2.
  if (kind == 2) {
    const int layout =
        MessageBox(QStringLiteral("Flash Turnigy Delux Box...\n\nSelect Keyboard layout:\nYES = New "
                                  "Layout (Left|Up|Down|Right)\nNO  = Old Layout (Left|Up|Right|Down)"),
                   MsgKind::Confirmation, MsgButtons::YesNo);
    kind = layout == MsgResult::Yes ? 3 : 2;
  }
  AvrdudeRunner runner;
  InterfaceMaker maker(runner);
  OfferVariants(maker);
  if (chkInitialIsp_->isChecked()) {
    // Asked once with no programmer preselected; a cancel leaves isp_ empty so the next over-ISP
    // flash asks again, while an accepted choice stays for later flashes.
    if (!isp_) isp_ = IspParamsDialog::Ask(QString(), ports_, this);
    if (!isp_) return false;
    // The stored programmer goes to this call's fresh runner before the maker uses it.
    isp_->ApplyTo(runner);
  }
  setEnabled(false);
  // Over ISP neither the page's port nor the box baud rate is passed to the maker.
  const bool ok = chkInitialIsp_->isChecked()
                      ? maker.MakeBoxOverIsp(button, kind)
                      : maker.MakeBox(button, kind, cbxPort_->currentData().toString(),
                                      cbxBoxBaud_->currentData().toInt());
  setEnabled(true);
  return ok;
}

void MakeInterfacesPage::OpenUsbLinkerSetup() {
  const QString port = cbxPort_->currentData().toString();
  // With no port chosen the setup callback is not called at all.
  if (port.isEmpty()) {
    ErrorBox(QStringLiteral("Please choose the ArduinoUSBLinker's port first."));
    return;
  }
  // An empty callback does nothing.
  if (setupLinker_) setupLinker_(port);
}

}  // namespace quorix
