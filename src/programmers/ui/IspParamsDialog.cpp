/*
 * Lets the user pick an avrdude ISP programmer and, depending on its connection kind, a port and a
 * baud rate, then hands the choice to an AvrdudeRunner through IspSelection::ApplyTo. The
 * programmer box stores each programmer's id as item data. ShowConnection rebuilds the port list
 * and shows only the fields that connection uses, and UpdateOk enables OK from Complete. accept
 * checks Complete again, so no accept path closes an incomplete dialog. Ask loads the programmer
 * list, preselects the current programmer and returns the Selection only on acceptance.
 */
#include "programmers/ui/IspParamsDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "logging/ui/MessageBoxDialog.h"
#include "programmers/avrdude/AvrdudeRunner.h"

namespace quorix {

// The parallel port is set only for a positive lpt, so a serial or USB selection with lpt 0 leaves
// the runner's parallel port as it was; port and baud rate are passed on in every case, an empty
// port included.
void IspSelection::ApplyTo(AvrdudeRunner& runner) const {
  runner.SelectProgrammer(programmer);
  runner.SetPort(port);
  if (lpt > 0) runner.SetParallelPort(lpt);
  runner.SetBaudRate(baud);
}

IspParamsDialog::IspParamsDialog(AvrdudeProgrammers programmers,
                                 std::function<QList<std::pair<QString, QString>>()> ports, QWidget* parent)
    : QDialog(parent), programmers_(std::move(programmers)), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("frmAvrISPSelectParams"));
  setWindowTitle(QStringLiteral("Select ISP Parameters"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* programmerLabel = new QLabel(QStringLiteral("ISP Programmer"), this);
  cbxProgrammer_ = new QComboBox(this);
  cbxProgrammer_->setObjectName(QStringLiteral("cbxIspProgrammer"));
  // Each item carries the programmer id as data, which ChooseProgrammer, Complete and Selection
  // look up instead of the shown text.
  for (const QString& id : programmers_.DropDownOrder(AvrdudeProgrammers::Favourites()))
    cbxProgrammer_->addItem(programmers_.Find(id)->DropDownText(), id);
  // Nothing is chosen at first, so the ShowConnection call at the end hides the port and baud
  // fields and OK starts disabled.
  cbxProgrammer_->setCurrentIndex(-1);
  programmerLabel->setBuddy(cbxProgrammer_);
  lblPort_ = new QLabel(QStringLiteral("Com Port"), this);
  lblPort_->setObjectName(QStringLiteral("lblIspPort"));
  cbxPort_ = new QComboBox(this);
  cbxPort_->setObjectName(QStringLiteral("cbxIspPort"));
  lblPort_->setBuddy(cbxPort_);
  lblBaud_ = new QLabel(QStringLiteral("Baudrate"), this);
  cbxBaud_ = new QComboBox(this);
  cbxBaud_->setObjectName(QStringLiteral("cbxIspBaud"));
  cbxBaud_->setEditable(true);
  // The box is editable, so rates outside this list can be typed; Selection falls back to 9600
  // when the text is not a number.
  for (int baud : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400})
    cbxBaud_->addItem(QString::number(baud));
  lblBaud_->setBuddy(cbxBaud_);
  grid->addWidget(programmerLabel, 0, 0);
  grid->addWidget(cbxProgrammer_, 0, 1);
  grid->addWidget(lblPort_, 1, 0);
  grid->addWidget(cbxPort_, 1, 1);
  grid->addWidget(lblBaud_, 2, 0);
  grid->addWidget(cbxBaud_, 2, 1);
  grid->setColumnStretch(1, 1);
  top->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  btnOk_ = buttons->button(QDialogButtonBox::Ok);
  btnOk_->setObjectName(QStringLiteral("btnOK"));
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &IspParamsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &IspParamsDialog::reject);
  // Only activated, which Qt emits for user choices, rebuilds the fields; ChooseProgrammer sets
  // the index from code and calls ShowConnection itself.
  connect(cbxProgrammer_, qOverload<int>(&QComboBox::activated), this, [this] { ShowConnection(); });
  // Port and baud edits only re-check whether OK may be taken.
  connect(cbxPort_, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
  connect(cbxBaud_, &QComboBox::currentTextChanged, this, [this] { UpdateOk(); });

  auto* screenshot = new QAction(QStringLiteral("Save Screenshot"), this);
  screenshot->setObjectName(QStringLiteral("actSaveScreenshot"));
  connect(screenshot, &QAction::triggered, this,
          [this] { SaveScreenshot(this, QStringLiteral("SelectIspParameters")); });
  addAction(screenshot);
  // The screenshot action appears on the dialog's right-click menu.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  ShowConnection();
}

void IspParamsDialog::ChooseProgrammer(const QString& id) {
  const std::optional<AvrdudeProgrammer> programmer = programmers_.Find(id);
  if (!programmer) return;
  // The index comes from findData on the found programmer's id, so an id that Find knows but the
  // drop-down lacks gives -1 and clears the choice.
  cbxProgrammer_->setCurrentIndex(cbxProgrammer_->findData(programmer->id));
  ShowConnection();
}

void IspParamsDialog::ShowConnection() {
  const std::optional<AvrdudeProgrammer> programmer =
      programmers_.Find(cbxProgrammer_->currentData().toString());
  // An empty or unknown id is treated as Invalid, which hides both port and baud and leaves OK
  // disabled.
  const ProgrammerConnection connection = programmer ? programmer->connection : ProgrammerConnection::Invalid;
  const bool serial = connection == ProgrammerConnection::Serial;
  const bool parallel = connection == ProgrammerConnection::Parallel;
  // The port list is cleared on every change, dropping a port picked for the previous programmer,
  // and the ports callback is asked afresh so ports added since then appear.
  cbxPort_->clear();
  if (serial) {
    for (const auto& [port, shown] : ports_()) cbxPort_->addItem(shown, port);
    // A programmer with a fixed rate puts it in the baud box; one with 0 keeps whatever rate was
    // shown before.
    if (programmer->baudRate > 0) cbxBaud_->setCurrentText(QString::number(programmer->baudRate));
  }
  // No parallel ports are offered here: the list stays empty.
  lblPort_->setText(parallel ? QStringLiteral("Parallel Port") : QStringLiteral("Com Port"));
  lblPort_->setVisible(serial || parallel);
  cbxPort_->setVisible(serial || parallel);
  lblBaud_->setVisible(serial);
  cbxBaud_->setVisible(serial);
  UpdateOk();
}

bool IspParamsDialog::Complete() const {
  const std::optional<AvrdudeProgrammer> programmer =
      programmers_.Find(cbxProgrammer_->currentData().toString());
  if (!programmer) return false;
  switch (programmer->connection) {
    case ProgrammerConnection::Parallel:
      // Parallel needs a chosen port, but ShowConnection leaves the list empty for it, so
      // currentIndex is -1 and this gives false.
      return cbxPort_->currentIndex() >= 0;
    case ProgrammerConnection::Serial:
      return cbxPort_->currentIndex() >= 0 && !cbxBaud_->currentText().trimmed().isEmpty();
    case ProgrammerConnection::Usb:
      // A USB programmer needs neither port nor baud rate.
      return true;
    case ProgrammerConnection::Invalid:
      break;
  }
  return false;
}

void IspParamsDialog::UpdateOk() {
  btnOk_->setEnabled(Complete());
}

IspSelection IspParamsDialog::Selection() const {
  IspSelection selection;
  selection.programmer = cbxProgrammer_->currentData().toString();
  const std::optional<AvrdudeProgrammer> programmer = programmers_.Find(selection.programmer);
  if (programmer && programmer->connection == ProgrammerConnection::Serial)
    selection.port = cbxPort_->currentData().toString();
  if (programmer && programmer->connection == ProgrammerConnection::Parallel)
    selection.lpt = cbxPort_->currentIndex() + 1;
  bool number = false;
  const int baud = cbxBaud_->currentText().trimmed().toInt(&number);
  // Blank or non-numeric text such as "fast" gives 9600; the baud is filled for every connection
  // kind.
  selection.baud = number ? baud : 9600;
  return selection;
}

void IspParamsDialog::accept() {
  // Covers Enter and any other path to accept, not only the OK button that UpdateOk already
  // disables.
  if (Complete()) QDialog::accept();
}

std::optional<IspSelection> IspParamsDialog::Ask(const QString& current,
                                                 std::function<QList<std::pair<QString, QString>>()> ports,
                                                 QWidget* parent) {
  // The programmer list is loaded anew for each call.
  IspParamsDialog dialog(AvrdudeProgrammers::Load(), std::move(ports), parent);
  // An empty or unknown `current` leaves the programmer box with nothing chosen.
  dialog.ChooseProgrammer(current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Selection();
}

}  // namespace quorix
