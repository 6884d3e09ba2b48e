/*
 * A dialog for editing the four AVR fuse and lock bytes held in an AvrFuses model. The same bytes
 * are shown three ways: per-bit check boxes with hex fields, named feature boxes with combos, and
 * lock-bit combos. Every edit makes a copy of model_, changes it and passes it to Changed, which
 * replaces model_. Refresh then rewrites every widget from the model, so the views never drift
 * apart. opening_ holds the state that Undo returns to; it is reset when the device changes and
 * after a successful Read or Write. With a runner the dialog reads and writes through FuseWriter,
 * and without one it only offers OK and Cancel.
 */
#include "programmers/ui/FuseEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "base/MessageBoxes.h"
#include "base/Messages.h"
#include "programmers/avrdude/FuseWriter.h"
#include "settings/AvrDevices.h"

namespace quorix {

namespace {

// Column titles, indexed by the same 0..3 that Build and Refresh cast to AvrFuses::Byte.
const char* const kByteTitles[] = {"low", "high", "extended", "lock bits"};

// Binary text, zero-padded on the left to count digits: Bits(5, 4) gives "0101". A value with more
// digits than count is not cut short.
QString Bits(int value, int count) {
  return QString::number(value, 2).rightJustified(count, QLatin1Char('0'));
}

// Upper-case hex, zero-padded on the left: Hex(0x1F, 2) gives "1F" and Hex(0xA, 2) gives "0A".
QString Hex(int value, int digits) {
  return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// The clock sources by class, as the clock box names them.
QString ClockText(int clockClass) {
  static const char* const kTexts[] = {"Unknown clock source",
                                       "Ext. Crystal/Resonator",
                                       "Full Swing Crystal Osc.",
                                       "Ext. Low-Freq. Crystal",
                                       "Ext. RC Osc.",
                                       "Int. 128kHz RC Osc.",
                                       "Int. RC Osc.",
                                       "Ext. Clock"};
  // The clamp keeps the array index valid: a negative class shows the text at index 0, and a class
  // above 7 shows "Ext. Clock".
  return QLatin1String(kTexts[std::clamp(clockClass, 0, 7)]);
}

// The caption of CKOPT by clock class.
QString ClockOptionText(int clockClass) {
  // Classes 0 and 2, and any class outside 1..7, get the default caption.
  switch (clockClass) {
    case 1:
      return QStringLiteral("full rail-to-rail swing oscillator");
    case 3:
      return QStringLiteral("enable internal 36pf capacitors on XTAL1 and XTAL2");
    case 4:
      return QStringLiteral("enable an internal 36pF capacitor between XTAL1 and GND");
    case 5:
    case 6:
      return QStringLiteral("No option for calibrated internal RC Oscillator");
    case 7:
      return QStringLiteral("enable an internal 36pF capacitor between XTAL1 and GND, and XTAL2 and GND");
    default:
      return QStringLiteral("No option available.");
  }
}

struct LockRow {
  int value;
  const char* text;
};
// The LB combo offers only the values 0, 2 and 3. For an LB field of 1, findData in Refresh
// returns -1 and the combo shows no selection.
const LockRow kLockBits[] = {{0, "Further programming and verification disabled"},
                             {2, "Further programming disabled"},
                             {3, "No memory lock features enabled"}};
// FillForDevice replaces %1 with the section name.
const LockRow kSectionLocks[] = {{0, "LPM and SPM prohibited in %1"},
                                 {1, "LPM prohibited in %1"},
                                 {2, "SPM prohibited in %1"},
                                 {3, "No lock on SPM and LPM in %1"}};

}  // namespace

// These names fill the device combo. A name the user picks is turned into a signature by
// AVRSignatureOfName.
const QStringList& FuseEditor::DeviceNames() {
  static const QStringList names = {
      QStringLiteral("ATmega8"),    QStringLiteral("ATmega48"),   QStringLiteral("ATmega88"),
      QStringLiteral("ATmega88P"),  QStringLiteral("ATmega168"),  QStringLiteral("ATmega168P"),
      QStringLiteral("ATmega328"),  QStringLiteral("ATmega328P"), QStringLiteral("ATmega640"),
      QStringLiteral("ATmega1280"), QStringLiteral("ATmega1281"), QStringLiteral("ATmega2560"),
      QStringLiteral("ATmega2561")};
  return names;
}

// The fixed signature replaces a model whose family is 0. opening_ is taken after that, so Undo
// returns to that device. Build must run first because FillForDevice fills its combos, and Refresh
// comes last because it finds combo entries by their data.
FuseEditor::FuseEditor(const AvrFuses& fuses, AvrdudeRunner* runner, bool criticalEnabled,
                       bool deviceSelectable, QWidget* parent)
    : QDialog(parent), runner_(runner), critical_(criticalEnabled) {
  setWindowTitle(QStringLiteral("ATMEL Fuse Editor"));
  setObjectName(QStringLiteral("frmFuseEditor"));
  model_.Assign(fuses);
  if (model_.Family() == 0) model_.SetDevice(0x1E9307);
  opening_ = model_;
  Build(deviceSelectable);
  FillForDevice();
  Refresh();
}

void FuseEditor::Build(bool deviceSelectable) {
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  cbxAVRDevice_ = new QComboBox(this);
  cbxAVRDevice_->setObjectName(QStringLiteral("cbxAVRDevice"));
  cbxAVRDevice_->addItems(DeviceNames());
  cbxAVRDevice_->setToolTip(QStringLiteral("Changing the device resets all fuses to factory default."));
  cbxAVRDevice_->setEnabled(deviceSelectable);
  lblSignature_ = new QLabel(this);
  chkCritical_ = new QCheckBox(QStringLiteral("Critical Features Enabled"), this);
  chkCritical_->setObjectName(QStringLiteral("actCriticalFeatures"));
  chkCritical_->setChecked(critical_);
  head->addWidget(cbxAVRDevice_);
  head->addWidget(lblSignature_);
  head->addStretch();
  head->addWidget(chkCritical_);
  top->addLayout(head);
  // activated fires only on a choice by the user. The setCurrentText call in FillForDevice
  // therefore does not re-enter SetDevice.
  connect(cbxAVRDevice_, &QComboBox::activated, this,
          [this] { SetDevice(AVRSignatureOfName(cbxAVRDevice_->currentText())); });
  connect(chkCritical_, &QCheckBox::toggled, this, &FuseEditor::SetCriticalEnabled);

  auto* body = new QHBoxLayout;
  grpRegister_ = new QGroupBox(this);
  auto* grid = new QGridLayout(grpRegister_);
  for (int byte = 0; byte < 4; ++byte) {
    grid->addWidget(new QLabel(QLatin1String(kByteTitles[byte]), grpRegister_), 0, byte);
    for (int bit = 0; bit < 8; ++bit) {
      auto* box = new QCheckBox(grpRegister_);
      box->setObjectName(QStringLiteral("chkBit%1_%2").arg(byte).arg(bit));
      // Bit 7 goes on grid row 1 and bit 0 on row 8, with the titles on row 0 and the hex field on
      // row 9, so each column reads from the top bit down.
      grid->addWidget(box, 8 - bit, byte);
      // clicked, unlike toggled, is not emitted by setChecked. The setChecked calls in Refresh
      // therefore never start a second ToggleBit.
      connect(box, &QCheckBox::clicked, this, [this, byte, bit] { ToggleBit(byte, bit); });
      bits_[byte][bit] = box;
    }
    auto* edit = new QLineEdit(grpRegister_);
    edit->setObjectName(QStringLiteral("edtHex%1").arg(byte));
    edit->setMaxLength(2);
    // The validator admits zero to two hex digits. Empty text fails toInt, and the handler then
    // calls Refresh, which puts back the stored value.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), edit));
    grid->addWidget(edit, 9, byte);
    connect(edit, &QLineEdit::editingFinished, this, [this, byte, edit] {
      bool ok = false;
      const int value = edit->text().toInt(&ok, 16);
      if (!ok) return Refresh();
      AvrFuses next = model_;
      next.Set(AvrFuses::Byte(byte), std::uint8_t(value));
      Changed(next);
    });
    hex_[byte] = edit;
  }
  body->addWidget(grpRegister_);

  auto* features = new QGroupBox(QStringLiteral("Features"), this);
  auto* f = new QVBoxLayout(features);
  const auto addCombo = [&](const char* name) {
    auto* combo = new QComboBox(features);
    combo->setObjectName(QLatin1String(name));
    f->addWidget(combo);
    return combo;
  };
  const auto addFeature = [&](const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, features);
    box->setObjectName(QStringLiteral("chk") + QLatin1String(name));
    f->addWidget(box);
    // name points to a string literal, so it stays valid for as long as the lambda.
    connect(box, &QCheckBox::clicked, this, [this, name](bool on) { SetFeature(QLatin1String(name), on); });
    features_.insert(QLatin1String(name), box);
  };
  ccbCKSEL_SUT_ = addCombo("ccbCKSEL_SUT");
  addFeature("CKDIV8", QStringLiteral("Divide clock by 8 [CKDIV8]"));
  addFeature("CKOUT", QStringLiteral("Clock output at PB0 pin"));
  addFeature("CKOPT", QStringLiteral("Clock option"));
  ccbBodlevel_ = addCombo("ccbBodlevel");
  addFeature("BODEN", QStringLiteral("Brown-out detection enabled [BODEN]"));
  addFeature("WDTON", QStringLiteral("Watchdog timer always on [WDTON]"));
  addFeature("EESAVE", QStringLiteral("EEPROM kept through a chip erase [EESAVE]"));
  ccbBOOTSZ_ = addCombo("ccbBOOTSZ");
  addFeature("BOOTRST", QStringLiteral("Start the bootloader after reset [BOOTRST]"));
  addFeature("SELFPRGEN", QStringLiteral("Self programming enabled [SELFPRGEN]"));
  auto* criticalLabel = new QLabel(QStringLiteral("Critical:"), features);
  f->addWidget(criticalLabel);
  addFeature("RSTDISBL", QStringLiteral("Reset pin disabled [RSTDISBL]"));
  addFeature("DWEN", QStringLiteral("debugWIRE enabled [DWEN]"));
  addFeature("OCDEN", QStringLiteral("On-chip debugging enabled [OCDEN]"));
  addFeature("JTAGEN", QStringLiteral("JTAG enabled [JTAGEN]"));
  addFeature("SPIEN", QStringLiteral("Serial programming enabled [SPIEN]"));
  auto* lock = new QGroupBox(QStringLiteral("Lock bits"), this);
  auto* l = new QVBoxLayout(lock);
  const char* lockNames[] = {"ccbLB", "ccbBLB0", "ccbBLB1"};
  for (int i = 0; i < 3; ++i) {
    lockCombos_[i] = new QComboBox(lock);
    lockCombos_[i]->setObjectName(QLatin1String(lockNames[i]));
    l->addWidget(lockCombos_[i]);
  }
  auto* right = new QVBoxLayout;
  right->addWidget(features);
  right->addWidget(lock);
  body->addLayout(right);
  top->addLayout(body);

  // Keeps the top two bits of the low byte and replaces the lower six (CKSEL and SUT) with the
  // entry's data, 0..63. For example, low 0xE2 with data 0x1F becomes 0xC0 | 0x1F = 0xDF.
  connect(ccbCKSEL_SUT_, &QComboBox::activated, this, [this] {
    AvrFuses next = model_;
    next.Set(AvrFuses::Low,
             std::uint8_t((next.Get(AvrFuses::Low) & 0xC0) | ccbCKSEL_SUT_->currentData().toInt()));
    Changed(next);
  });
  connect(ccbBodlevel_, &QComboBox::activated, this, [this] {
    AvrFuses next = model_;
    next.SetBodLevel(ccbBodlevel_->currentData().toInt());
    Changed(next);
  });
  connect(ccbBOOTSZ_, &QComboBox::activated, this, [this] {
    AvrFuses next = model_;
    next.SetBootSize(ccbBOOTSZ_->currentData().toInt());
    Changed(next);
  });
  for (int i = 0; i < 3; ++i) {
    // Combo i owns lock bits 2i and 2i+1. For i = 1, value 2 and lock byte 0xFF: 0xFF & ~0x0C =
    // 0xF3, then | 0x08 = 0xFB.
    connect(lockCombos_[i], &QComboBox::activated, this, [this, i] {
      AvrFuses next = model_;
      const int shift = 2 * i;
      const int value = lockCombos_[i]->currentData().toInt();
      next.Set(AvrFuses::LockByte,
               std::uint8_t((next.Get(AvrFuses::LockByte) & ~(3 << shift)) | (value << shift)));
      Changed(next);
    });
  }

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const QString& text, const char* name, auto slot) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  button(QStringLiteral("Defaults"), "btnDefaults", [this] {
    AvrFuses next = model_;
    next.ResetToDefaults();
    Changed(next);
  });
  // Changed takes opening_ as the new model, so every widget returns to the last device change,
  // read, write or opening.
  button(QStringLiteral("Undo"), "btnUndo", [this] { Changed(opening_); });
  buttons->addStretch();
  // Whether a runner was given decides the button set: Read, Write and Close talk to the device,
  // while OK and Cancel only end the dialog.
  if (runner_) {
    button(QStringLiteral("Read"), "btnRead", [this] { Read(); });
    button(QStringLiteral("Write"), "btnWrite", [this] { Write(); });
    button(QStringLiteral("Close"), "btnCancel", [this] { reject(); });
  } else {
    button(QStringLiteral("OK"), "btnOK", [this] { accept(); });
    button(QStringLiteral("Cancel"), "btnCancel", [this] { reject(); });
  }
  top->addLayout(buttons);
}

// opening_ follows the new device, so Undo afterwards does not bring back the previous device's
// bytes.
void FuseEditor::SetDevice(std::uint32_t signature) {
  model_.SetDevice(signature);
  opening_ = model_;
  FillForDevice();
  Refresh();
}

void FuseEditor::SetCriticalEnabled(bool on) {
  critical_ = on;
  // Setting the box emits toggled, which calls this method again. On that second call the box
  // already matches, so the check ends the recursion.
  if (chkCritical_->isChecked() != on) chkCritical_->setChecked(on);
  Refresh();
}

void FuseEditor::FillForDevice() {
  const int family = model_.Family();
  cbxAVRDevice_->setCurrentText(model_.DeviceName());
  lblSignature_->setText(QStringLiteral("0x") + Hex(int(model_.Signature()), 6));
  ccbCKSEL_SUT_->clear();
  AvrFuses probe = model_;
  // The loop runs all 64 CKSEL/SUT values on a copy, so ClockClass can name each one without
  // changing model_. For value 33, CKSEL=0001 and SUT=10.
  for (int value = 0; value < 64; ++value) {
    probe.Set(AvrFuses::Low, std::uint8_t((probe.Get(AvrFuses::Low) & 0xC0) | value));
    ccbCKSEL_SUT_->addItem(QStringLiteral("%1 [CKSEL=%2 SUT=%3]")
                               .arg(ClockText(probe.ClockClass()), Bits(value & 15, 4), Bits(value >> 4, 2)),
                           value);
  }
  ccbBodlevel_->clear();
  if (family == 1) {
    ccbBodlevel_->addItem(QStringLiteral("Brown-out-detection level at 2.7V; [BODLEVEL=1]"), 27);
    ccbBodlevel_->addItem(QStringLiteral("Brown-out-detection level at 4.0V; [BODLEVEL=0]"), 40);
  } else {
    ccbBodlevel_->addItem(QStringLiteral("Brown-out-detection disabled; [BODLEVEL=111]"), 0);
    ccbBodlevel_->addItem(QStringLiteral("Brown-out-detection level at 1.8V; [BODLEVEL=110]"), 18);
    ccbBodlevel_->addItem(QStringLiteral("Brown-out-detection level at 2.7V; [BODLEVEL=101]"), 27);
    ccbBodlevel_->addItem(QStringLiteral("Brown-out-detection level at 4.3V; [BODLEVEL=100]"), 43);
  }
  ccbBOOTSZ_->clear();
  // The largest boot size depends on the family. Any family not listed, 0 included, gives 0, which
  // adds no entries and hides the combo.
  const int largest = family == 1 || family == 3 || family == 4 ? 2048
                      : family == 5                             ? 4096
                      : family >= 6                             ? 8192
                                                                : 0;
  // BOOTSZ runs from 3 down to 0 and the size doubles each step: for largest 2048 the sizes are
  // 256, 512, 1024 and 2048. The text gives the size in words and the start word address in hex;
  // for a 16384-byte flash and size 1024 that is (16384 - 1024) / 2 = 0x1E00.
  for (int bootsz = 3; largest > 0 && bootsz >= 0; --bootsz) {
    const int size = largest >> bootsz;
    ccbBOOTSZ_->addItem(QStringLiteral("Boot Flash size=%1 bytes [%2W_%3] [BOOTSZ=%4]")
                            .arg(size)
                            .arg(size / 2)
                            .arg(Hex((model_.FlashSize() - size) / 2, 4), Bits(bootsz, 2)),
                        size);
  }
  ccbBOOTSZ_->setVisible(largest > 0);
  const char* sections[] = {"Application Section", "Boot Section"};
  lockCombos_[0]->clear();
  for (const LockRow& row : kLockBits)
    lockCombos_[0]->addItem(QStringLiteral("%1 [LB=%2]").arg(QLatin1String(row.text), Bits(row.value, 2)),
                            row.value);
  for (int i = 0; i < 2; ++i) {
    lockCombos_[i + 1]->clear();
    for (const LockRow& row : kSectionLocks)
      lockCombos_[i + 1]->addItem(QStringLiteral("%1 [BLB%2=%3]")
                                      .arg(QString::fromLatin1(row.text).arg(QLatin1String(sections[i])))
                                      .arg(i)
                                      .arg(Bits(row.value, 2)),
                                  row.value);
    // Both section-lock combos are shown only when the model has the BLB01 bit.
    lockCombos_[i + 1]->setVisible(model_.HasBit(QStringLiteral("BLB01")));
  }
  // Build always inserts CKOUT, so this lookup finds its box.
  features_.value(QStringLiteral("CKOUT"))
      ->setText(family >= 6 ? QStringLiteral("Clock output at PE7 pin")
                            : QStringLiteral("Clock output at PB0 pin"));
}

void FuseEditor::Refresh() {
  refreshing_ = true;
  grpRegister_->setTitle(critical_ ? QStringLiteral("Fuse Bits") : QStringLiteral("Fuses"));
  for (int byte = 0; byte < 4; ++byte) {
    // On a device without an extended fuse the bits of that column get no name, so they show as
    // "unused" and stay disabled. Its hex field is disabled too.
    const bool exists = byte != AvrFuses::Extended || model_.HasExtendedFuse();
    for (int bit = 0; bit < 8; ++bit) {
      QCheckBox* box = bits_[byte][bit];
      const QString name = exists ? model_.BitName(AvrFuses::Byte(byte), bit) : QString();
      // A fuse bit that is 0 counts as programmed and is shown checked. A named bit that is 1 is
      // unchecked.
      const bool programmed = ((model_.Get(AvrFuses::Byte(byte)) >> bit) & 1) == 0;
      box->setText(name.isEmpty() ? QStringLiteral("unused") : name);
      box->setChecked(!name.isEmpty() && programmed);
      // A bit is editable only if it has a name and is either not critical or critical features
      // are enabled. The red colour marks critical bits whether or not they are enabled.
      box->setEnabled(!name.isEmpty() && (critical_ || !AvrFuses::IsCritical(name)));
      box->setStyleSheet(AvrFuses::IsCritical(name) ? QStringLiteral("color: red") : QString());
      box->setToolTip(programmed ? QStringLiteral("programmed (0)") : QStringLiteral("unprogrammed (1)"));
    }
    hex_[byte]->setText(Hex(model_.Get(AvrFuses::Byte(byte)), 2));
    hex_[byte]->setEnabled(exists);
  }
  for (auto it = features_.begin(); it != features_.end(); ++it) {
    const bool has = model_.HasBit(it.key());
    it.value()->setVisible(has);
    // Feature boxes follow the same convention: checked means the bit is 0. A feature the model
    // lacks is hidden and unchecked.
    it.value()->setChecked(has && !model_.GetBit(it.key()));
    it.value()->setEnabled(has && (critical_ || !AvrFuses::IsCritical(it.key())));
  }
  // The lookup uses the low six bits. A value with no matching entry gives -1, which clears the
  // selection and turns the box yellow.
  const int clock = ccbCKSEL_SUT_->findData(model_.Get(AvrFuses::Low) & 0x3F);
  ccbCKSEL_SUT_->setCurrentIndex(clock);
  ccbCKSEL_SUT_->setStyleSheet(clock < 0 ? QStringLiteral("background: yellow") : QString());
  if (QCheckBox* ckopt = features_.value(QStringLiteral("CKOPT"));
      ckopt && model_.HasBit(QStringLiteral("CKOPT"))) {
    ckopt->setText(clock < 0 ? QStringLiteral("Clock selection invalid: No option available.")
                             : QStringLiteral("Clock option: ") + ClockOptionText(model_.ClockClass()));
    const int c = model_.ClockClass();
    // Classes 5 and 6 have no clock option, so a checked CKOPT on them is also marked yellow.
    ckopt->setStyleSheet((c == 5 || c == 6) && ckopt->isChecked() ? QStringLiteral("background: yellow")
                                                                  : QString());
  }
  // A level or size with no matching entry gives findData -1, and the combo shows no selection.
  ccbBodlevel_->setCurrentIndex(ccbBodlevel_->findData(model_.BodLevel()));
  ccbBOOTSZ_->setCurrentIndex(ccbBOOTSZ_->findData(model_.BootSize()));
  for (int i = 0; i < 3; ++i)
    lockCombos_[i]->setCurrentIndex(
        lockCombos_[i]->findData((model_.Get(AvrFuses::LockByte) >> (2 * i)) & 3));
  refreshing_ = false;
}

// Every edit reaches the model only through here, and each caller passes a changed copy, so model_
// is replaced whole and then redrawn.
void FuseEditor::Changed(const AvrFuses& model) {
  model_ = model;
  Refresh();
}

void FuseEditor::ToggleBit(int byte, int bit) {
  AvrFuses next = model_;
  // The XOR flips the stored bit. Because a box shows a 0 bit as checked, one click flips the box
  // and the bit together.
  next.Set(AvrFuses::Byte(byte), std::uint8_t(next.Get(AvrFuses::Byte(byte)) ^ (1 << bit)));
  Changed(next);
}

void FuseEditor::SetFeature(const QString& name, bool programmed) {
  AvrFuses next = model_;
  // A programmed feature is stored as a 0 bit, hence the negation.
  next.SetBit(name, !programmed);
  Changed(next);
}

void FuseEditor::Read() {
  if (!runner_) return;
  AvrFuses read;
  // If the read fails, nothing changes. If it succeeds, the device may differ, so the combos are
  // rebuilt before Refresh and Undo now returns to the bytes read.
  if (FuseWriter(*runner_).Read(read, true)) {
    model_ = read;
    opening_ = read;
    FillForDevice();
    Refresh();
  }
}

void FuseEditor::Write() {
  if (!runner_) return;
  FuseWriter::Questions questions;
  // FuseWriter calls this when a write could lock the device out. The write goes ahead only if the
  // user answers Yes.
  questions.acceptLockOut = [this](const QStringList& consequences) {
    return MessageBox(FuseWriter::LockOutQuestion(model_.DeviceName(), consequences), MsgKind::Warning,
                      MsgButtons::YesNo) == MsgResult::Yes;
  };
  // Only a Written result reloads the model from the runner's fuses and makes them the new Undo
  // state. Any other result leaves the dialog unchanged.
  if (FuseWriter(*runner_).Write(model_, questions) == FuseWriter::Result::Written) {
    model_.Assign(runner_->Fuses());
    opening_ = model_;
    Refresh();
  }
}

}  // namespace quorix
