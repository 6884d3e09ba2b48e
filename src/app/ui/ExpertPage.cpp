/*
 * Runs the expert tools page: memory read and write fields, memory-type choice, and tool actions
 * run against the session's master ESC. Read start, stop and length are kept consistent by
 * Recompute, triggered from typing and from the hex-aware key filter. Each field keeps its own
 * notation: decimal, "$" hex or "0x" hex. Each tool is connected to a window action in WireActions
 * and run through the caller's `run` wrapper. Most tools connect through ConnectEsc first, and
 * report through message boxes or by throwing OperationError or SilentAbort.
 */
#include "app/ui/ExpertPage.h"

#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/ActionButton.h"
#include "app/ui/CompareResultsDialog.h"
#include "app/ui/ErasePagesDialog.h"
#include "app/ui/FlashAssistant.h"
#include "app/ui/MemoryView.h"
#include "app/ui/WindowActions.h"
#include "base/Errors.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "logging/LogSection.h"
#include "settings/EscSettings.h"
#include "workflow/ConnectRead.h"
#include "workflow/FlashWorkflow.h"
#include "workflow/ImageFile.h"
#include "workflow/MemoryTools.h"
#include "workflow/SavedFolders.h"
#include "workflow/Target.h"

namespace quorix {

namespace {

// Accepts digits and A–F in either case, since the letter is upper-cased before comparing.
bool IsHex(QChar c) {
  return c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'));
}

// Formats an inclusive address span as upper-case hex with a lower-case "0x" prefix. Upper-casing
// turns the prefix into "0X", which the replace restores. For example, Range(0x1A00, 112) gives
// "0x1A00-0x1A6F".
QString Range(int first, int count) {
  return QStringLiteral("0x%1-0x%2")
      .arg(first, 4, 16, QLatin1Char('0'))
      .arg(first + count - 1, 4, 16, QLatin1Char('0'))
      .toUpper()
      .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Yes/No question box; true only when the user answers Yes.
bool Yes(const QString& text, MsgKind kind = MsgKind::Confirmation) {
  return MessageBox(text, kind, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace

ExpertPage::ExpertPage(ConnectRead& flow, SavedFolders& folders, QWidget* parent)
    : QWidget(parent), flow_(flow), folders_(folders) {
  setObjectName(QStringLiteral("frmExpertTools"));
  const auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    return e;
  };
  readStart_ = edit("edtReadStart");
  readStop_ = edit("edtReadStop");
  readLength_ = edit("edtReadLength");
  writeStart_ = edit("edtWriteStart");
  setMem_ = edit("edtSetMem");
  // The three read fields and the write start take part in notation filtering and recomputation.
  // The hex-bytes field takes free text.
  for (QLineEdit* e : {readStart_, readStop_, readLength_, writeStart_}) {
    e->installEventFilter(this);
    connect(e, &QLineEdit::textEdited, this, [this, e] { Recompute(e); });
  }
  persist_ = new QCheckBox(QStringLiteral("Persist flash"), this);
  persist_->setObjectName(QStringLiteral("chkPersistFlash"));
  memoryType_ = new QGroupBox(QStringLiteral("Memory type"), this);
  memoryType_->setObjectName(QStringLiteral("rgrMemoryType"));
  flash_ = new QRadioButton(QStringLiteral("Flash"), memoryType_);
  flash_->setObjectName(QStringLiteral("rbtFlash"));
  eeprom_ = new QRadioButton(QStringLiteral("EEprom"), memoryType_);
  eeprom_->setObjectName(QStringLiteral("rbtEeprom"));
  auto* types = new QVBoxLayout(memoryType_);
  types->addWidget(flash_);
  types->addWidget(eeprom_);
  flash_->setChecked(true);
  // The window's defaults before an interface is chosen.
  readStart_->setText(QStringLiteral("6656"));
  readStop_->setText(QStringLiteral("7167"));
  readLength_->setText(QStringLiteral("512"));
  writeStart_->setText(QStringLiteral("0x1DFF"));
  UpdateHints();
}

void ExpertPage::WireActions(const WindowActions& actions,
                             const std::function<void(std::function<void()>)>& run) {
  // Each action's trigger passes a closure calling the member tool to `run`, which decides how the
  // tool is executed. `run` is captured by value so it outlives this call.
  const auto on = [&](const char* name, void (ExpertPage::*tool)()) {
    connect(actions.Action(QLatin1String(name)), &QAction::triggered, this,
            [this, run, tool] { run([this, tool] { (this->*tool)(); }); });
  };
  on("actReadMem", &ExpertPage::ReadMemory);
  on("actWriteMem", &ExpertPage::WriteMemory);
  on("actDeviceErasePage", &ExpertPage::ErasePage);
  on("actDeviceEraseMultiplePages", &ExpertPage::ErasePages);
  on("actEraseChip", &ExpertPage::EraseChip);
  on("actFlashAnyFile", &ExpertPage::FlashAnyFile);
  on("actTargetKeepReset", &ExpertPage::KeepReset);
  on("actVerifyFlashMemory", &ExpertPage::VerifyFlash);
  on("actIdentifyFlashMemoryAtmel", &ExpertPage::IdentifyEsc);
  on("actShowHexFile", &ExpertPage::ShowHexFile);
  on("actShowBinaryFile", &ExpertPage::ShowBinaryFile);

  // The page: "Memory access" (read and write), the memory type, the file tools and the special commands.
  auto* layout = new QGridLayout(this);
  auto* access = new QGroupBox(QStringLiteral("Memory access"), this);
  auto* accessLayout = new QGridLayout(access);
  auto* read = new QGroupBox(QStringLiteral("Read memory"), access);
  auto* readLayout = new QGridLayout(read);
  readLayout->addWidget(new QLabel(QStringLiteral("Start"), read), 0, 0);
  readLayout->addWidget(readStart_, 0, 1);
  readLayout->addWidget(new QLabel(QStringLiteral("Stop"), read), 1, 0);
  readLayout->addWidget(readStop_, 1, 1);
  readLayout->addWidget(new QLabel(QStringLiteral("Length"), read), 2, 0);
  readLayout->addWidget(readLength_, 2, 1);
  readLayout->addWidget(ActionButton(read, "btnReadMem", actions.Action(QStringLiteral("actReadMem"))), 3, 1);
  auto* write = new QGroupBox(QStringLiteral("Write memory"), access);
  auto* writeLayout = new QGridLayout(write);
  writeLayout->addWidget(new QLabel(QStringLiteral("Start"), write), 0, 0);
  writeLayout->addWidget(writeStart_, 0, 1);
  writeLayout->addWidget(new QLabel(QStringLiteral("Hex bytes to write"), write), 1, 0);
  writeLayout->addWidget(setMem_, 1, 1);
  writeLayout->addWidget(persist_, 2, 1);
  writeLayout->addWidget(ActionButton(write, "btnWriteMem", actions.Action(QStringLiteral("actWriteMem"))), 3,
                         1);
  accessLayout->addWidget(read, 0, 0);
  accessLayout->addWidget(write, 0, 1);
  accessLayout->addWidget(memoryType_, 0, 2);
  // Builds a titled column of text-only tool buttons, each driven by the named window action, with
  // a stretch at the bottom so the buttons stay at the top.
  const auto group = [&](const QString& title, std::initializer_list<const char*> names) {
    auto* box = new QGroupBox(title, this);
    auto* l = new QVBoxLayout(box);
    for (const char* name : names) {
      auto* b = new QToolButton(box);
      b->setDefaultAction(actions.Action(QLatin1String(name)));
      b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      l->addWidget(b);
    }
    l->addStretch(1);
    return box;
  };
  layout->addWidget(access, 0, 0, 1, 2);
  layout->addWidget(group(QStringLiteral("Hex && bin file tools"),
                          {"actShowHexFile", "actShowBinaryFile", "actFlashAnyFile"}),
                    1, 0);
  layout->addWidget(
      group(QStringLiteral("Special commands"),
            {"actVerifyFlashMemory", "actIdentifyFlashMemoryAtmel", "actEraseChip", "actDeviceErasePage",
             "actDeviceEraseMultiplePages", "actTargetRestart", "actTargetKeepReset"}),
      1, 1);
  // The empty third row takes the spare height, so both groups stay at their natural size.
  layout->setRowStretch(2, 1);
}

void ExpertPage::SetInterface(const InterfaceRow& row) {
  const bool atmel = row.family == McuFamilyKind::Atmel;
  // EEPROM can be chosen only for Atmel interfaces. Other families get Flash checked and the
  // EEPROM button hidden.
  eeprom_->setVisible(atmel);
  (atmel ? eeprom_ : flash_)->setChecked(true);
  // With no family chosen, the fields keep their current values.
  if (row.family == McuFamilyKind::None) return;
  // Atmel defaults cover 0x00..0x1FF (0x200 bytes). Other families cover 0x1A00..0x1A6F, which is
  // 112 = 0x70 bytes.
  readStart_->setText(atmel ? QStringLiteral("0x00") : QStringLiteral("0x1A00"));
  readLength_->setText(atmel ? QStringLiteral("0x200") : QStringLiteral("112"));
  readStop_->setText(atmel ? QStringLiteral("0x1FF") : QStringLiteral("0x1A6F"));
  writeStart_->setText(atmel ? QStringLiteral("0x00") : QStringLiteral("0x1DFF"));
  UpdateHints();
}

// ---- The fields --------------------------------------------------------------------------------------

bool ExpertPage::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  // Only key presses on line edits are filtered. Returning false lets a key through and returning
  // true swallows it.
  if (!field || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const QString typed = key->text();
  // Editing keys, keys without text and non-printable characters always pass.
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
      typed.isEmpty() || !typed[0].isPrint())
    return false;
  const QString text = field->text();
  const QChar c = typed[0];
  // Once a field is in hex notation, only hex digits are accepted. They are inserted upper-case,
  // and the field is recomputed here because the key itself is swallowed.
  if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    if (!IsHex(c)) return true;
    field->insert(c.toUpper());
    Recompute(field);
    return true;
  }
  // In decimal notation digits pass. '$' passes only into an empty field, and 'x' (either case)
  // only right after a lone "0", so the user can switch to "$…" or "0x…" notation.
  const bool accepted = c.isDigit() || (c == QLatin1Char('$') && text.isEmpty()) ||
                        (c.toLower() == QLatin1Char('x') && text == QLatin1String("0"));
  return !accepted;
}

// Parses a field for a tool. An unparsable value aborts the tool with an OperationError before
// anything is connected or written.
int ExpertPage::Address(const QLineEdit* field) const {
  const std::optional<int> value = ParseMemoryAddress(field->text());
  if (!value) throw OperationError(QStringLiteral("Invalid hex-number"));
  return *value;
}

// Writes `value` back in the field's current notation. For example, 0x1A6F is written as "$1A6F"
// in a "$" field, "0x1A6F" in a "0x" field, and "6767" otherwise.
void ExpertPage::SetInNotation(QLineEdit* field, int value) {
  const QString text = field->text().trimmed();
  if (text.startsWith(QLatin1Char('$')))
    field->setText(QLatin1Char('$') + QString::number(value, 16).toUpper());
  else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    field->setText(QStringLiteral("0x") + QString::number(value, 16).toUpper());
  else
    field->setText(QString::number(value));
}

void ExpertPage::Recompute(QLineEdit* edited) {
  // Guards against re-entry while this method rewrites the other fields.
  if (recomputing_) return;
  recomputing_ = true;
  const auto value = [](const QLineEdit* f) { return ParseMemoryAddress(f->text()); };
  const std::optional<int> start = value(readStart_), stop = value(readStop_), length = value(readLength_);
  // Editing the start keeps the stop if possible and updates the length. A stop below the new
  // start is moved to the start, with length 1.
  if (edited == readStart_ && start && stop) {
    if (*stop < *start) {
      SetInNotation(readStop_, *start);
      SetInNotation(readLength_, 1);
    } else {
      SetInNotation(readLength_, *stop + 1 - *start);
    }
  } else if (edited == readStop_ && start && stop && *stop >= *start) {
    SetInNotation(readLength_, *stop + 1 - *start);
  } else if (edited == readLength_ && start && length && *length > 0) {
    SetInNotation(readStop_, *start + *length - 1);
  }
  recomputing_ = false;
  UpdateHints();
}

void ExpertPage::UpdateHints() {
  // Each field's tooltip shows its value in both hex and decimal. A field that does not parse gets
  // an empty tooltip.
  const auto hint = [](QLineEdit* f, const QString& what) {
    const std::optional<int> v = ParseMemoryAddress(f->text());
    f->setToolTip(v ? what +
                          QStringLiteral(" Hex: 0x%1  Dec: %2").arg(QString::number(*v, 16).toUpper()).arg(*v)
                    : QString());
  };
  hint(readStart_, QStringLiteral("Start:"));
  hint(readStop_, QStringLiteral("Start:"));
  hint(readLength_, QStringLiteral("Length:"));
  hint(writeStart_, QStringLiteral("Start:"));
}

bool ExpertPage::EepromSelected() const {
  // A hidden EEPROM button (non-Atmel interfaces) always means flash, whatever its checked state.
  return !eeprom_->isHidden() && eeprom_->isChecked();
}

// ---- The tools ---------------------------------------------------------------------------------------

bool ExpertPage::ConnectEsc() {
  EscSession& session = flow_.Session();
  // Makes the master ESC the current one before connecting, so tools act on the master.
  session.SelectCurrentEsc(session.MasterEsc(), true);
  return flow_.ConnectAll();
}

void ExpertPage::ShowMemory(int start, const QByteArray& left, const QByteArray& right,
                            const QString& fileName, const QString& rightTitle) {
  MemoryView::Content content;
  content.start = start;
  content.left = left;
  content.right = right;
  content.fileName = fileName;
  // The view's default right-hand title is kept unless one is given.
  if (!rightTitle.isEmpty()) content.rightTitle = rightTitle;
  // The view opens in the remembered "other" folder, and the folder it ends in is remembered for
  // next time.
  content.folder = folders_.Folder(SavedFolder::FlashOther);
  MemoryView view(content, window());
  view.exec();
  folders_.SetFolder(SavedFolder::FlashOther, view.Folder());
}

void ExpertPage::ReadMemory() {
  // Both fields are parsed before connecting, so invalid input stops the tool before any device
  // access.
  const int start = Address(readStart_);
  const int length = Address(readLength_);
  LogSection section(QStringLiteral("Expert: read memory"), LogColor::Black);
  if (!ConnectEsc()) return;
  Target& target = flow_.GetTarget();
  QByteArray data;
  const bool eeprom = EepromSelected();
  const bool ok = eeprom ? target.ReadEeprom(data, start, length) : target.ReadFlash(data, start, length);
  section.Close(ok);
  if (!ok) {
    // With a C2 adapter the read failure shows the target's own status text, then the tool aborts
    // silently instead of showing the generic message.
    if (target.Selected().traits.c2Adapter) {
      // The adapter is closed after a failed read: its next use starts afresh.
      ErrorBox(target.StatusText());
      flow_.CloseAllConnections();
      throw SilentAbort();
    }
    ErrorBox(QStringLiteral("Read failed!"));
    return;
  }
  ShowMemory(start, data, {}, {});
}

void ExpertPage::WriteMemory() {
  // The hex bytes and the start address are both validated before connecting.
  const std::optional<QByteArray> bytes = ParseHexBytes(setMem_->text());
  if (!bytes) throw OperationError(QStringLiteral("Invalid HEX String"));
  const int start = Address(writeStart_);
  const bool eeprom = EepromSelected();
  bool ok = false;
  {
    LogSection section(QStringLiteral("Expert: write memory"), LogColor::Black);
    if (!ConnectEsc()) return;
    MemoryTools tools(flow_.GetTarget());
    const QString what = QStringLiteral("Write %1 bytes to the %2 of %3 at %4?")
                             .arg(bytes->size())
                             .arg(eeprom ? QStringLiteral("EEprom") : QStringLiteral("flash"),
                                  tools.EscName(), Range(start, int(bytes->size())));
    // Declining the confirmation aborts silently, without the failure box.
    if (!Yes(what)) throw SilentAbort();
    try {
      ok = tools.WriteBytes(*bytes, start, persist_->isChecked(), eeprom);
    } catch (const InputError& e) {
      ErrorBox(e.Text());
    } catch (const OperationError& e) {
      ErrorBox(e.Text());
    }
    section.Close(ok);
  }
  if (ok)
    InfoBox(QStringLiteral("Memory write operation succeeded."));
  else
    ErrorBox(QStringLiteral("Memory write operation failed."));
}

void ExpertPage::ErasePage() {
  const int start = Address(writeStart_);
  if (!ConnectEsc()) return;
  Target& target = flow_.GetTarget();
  MemoryTools tools(target);
  // Page size is clamped to at least 1 so the division below cannot be by zero.
  const int size = std::max(1, target.TargetPageSize());
  // The page containing the write start address. For example, 0x1DFF with 512-byte pages is page
  // 14, starting at 0x1C00, and covers 0x1C00-0x1DFF.
  const int page = start / size;
  tools.ErasePageOrder(page, page);  // refuses the bootloader's pages before asking
  if (!Yes(QStringLiteral("Erase Page %1?\n(Start address: 0x%2)\n%3: %4")
               .arg(page)
               .arg(QString::number(page * size, 16))
               .arg(tools.EscName(), Range(page * size, size))))
    return;
  BeginHourglass();
  const bool ok = tools.ErasePages(page, page);
  EndHourglass();
  if (!ok) ErrorBox(QStringLiteral("Erasing page %1 of %2 failed.").arg(page).arg(tools.EscName()));
}

void ExpertPage::ErasePages() {
  // Connects before the dialog so the page size and flash size come from the actual target. Page
  // numbers run from 0 to flash size / page size - 1.
  if (!ConnectEsc()) return;
  Target& target = flow_.GetTarget();
  MemoryTools tools(target);
  const int size = std::max(1, target.TargetPageSize());
  const std::optional<std::pair<int, int>> pages =
      ErasePagesDialog::AskPages(window(), size, target.TargetFlashSize() / size);
  if (!pages) return;
  const std::vector<int> order = tools.ErasePageOrder(pages->first, pages->second);
  // The confirmation span starts at the lower of the two pages. Its length is the number of pages
  // in the returned erase order, times the page size.
  const int low = std::min(pages->first, pages->second);
  if (!Yes(QStringLiteral("Erase the flash pages %1 to %2 of %3 (%4)?")
               .arg(pages->first)
               .arg(pages->second)
               .arg(tools.EscName(), Range(low * size, int(order.size()) * size))))
    return;
  if (!tools.ErasePages(pages->first, pages->second))
    ErrorBox(QStringLiteral("Erasing the flash pages of %1 failed.").arg(tools.EscName()));
}

void ExpertPage::EraseChip() {
  // The confirmation comes before connecting, so declining touches nothing on the device.
  Target& target = flow_.GetTarget();
  const QString esc = QStringLiteral("ESC#%1").arg(flow_.Session().MasterEsc());
  if (!Yes(QStringLiteral("Erase the whole memory of the %1 chip?").arg(esc), MsgKind::Warning)) return;
  LogSection section(QStringLiteral("Erase chip"), LogColor::Black);
  if (!ConnectEsc()) return;
  // Targets that cannot erase everything fail here, after connecting.
  if (!target.Capabilities().canEraseAll) throw OperationError(QStringLiteral("Chip erase failed."));
  const bool ok = target.EraseAll(true, true);
  section.Close(ok);
  if (ok)
    InfoBox(QStringLiteral("Chip erased successfully."));
  else
    ErrorBox(QStringLiteral("Chip erase failed."));
}

void ExpertPage::FlashAnyFile() {
  LogSection section(QStringLiteral("Expert: Flash any file"), LogColor::Black);
  if (!ConnectEsc()) return;
  Target& target = flow_.GetTarget();
  const bool atmel = target.SelectedFamily() == McuFamilyKind::Atmel;
  QByteArray block;
  EscSettings settings;
  // A readable and decodable settings block only improves the description in the question. Without
  // one the target is called "Unknown Target".
  const bool decoded = target.ReadSettingsBlock(block) && settings.DecodeBlock(block, false, true);
  const QString targetText = decoded ? settings.Description() : QStringLiteral("Unknown Target");
  FileQuestion q;
  q.title = QStringLiteral("Flash any File");
  q.folder = folders_.Folder(SavedFolder::FlashQuorix);
  // Atmel targets also accept .eep EEPROM images. The filter string uses the description|patterns
  // form that AskOpenFileName expects.
  q.filter = atmel ? QStringLiteral("Hex or Bin file (*.hex, *.eep or *.bin)|*.hex;*.eep;*.bin")
                   : QStringLiteral("Hex or Bin file (*.hex,*.bin)|*.hex;*.bin;");
  const QString file = Messages().AskOpenFileName(q);
  if (file.isEmpty()) return;
  folders_.SetFolder(SavedFolder::FlashQuorix, QFileInfo(file).absolutePath());
  const QString suffix = QFileInfo(file).suffix().toUpper();
  const bool eep = suffix == QLatin1String("EEP");
  const QByteArray image = ReadImageFile(file);
  // An empty or unreadable image ends the tool without asking.
  if (image.isEmpty()) return;
  const QString memory = eep ? QStringLiteral("EEProm") : QStringLiteral("Flash Memory");
  const QString name =
      atmel ? QFileInfo(file).fileName() +
                  (image.contains("sim-/tgy/") ? QStringLiteral(" (simonK with Bootloader)") : QString())
            : QFileInfo(file).fileName();
  const QString question =
      QStringLiteral(
          "Do you realy want to overwrite the\r\n%1 of \"%2\" with\r\n%3\r\n(%4)\r\n\r\n%5, %6\r\n\r\n"
          "BE WARNED!!!\r\nNeither the target nor the file content will be checked by this software !")
          .arg(memory, targetText, name, file, QStringLiteral("ESC#%1").arg(target.EscNumber()),
               Range(0, int(image.size())));
  // Declining the warning aborts silently.
  if (!Yes(question, MsgKind::Warning)) throw SilentAbort();
  bool ok = false;
  // An .eep image is written to EEPROM starting at 0, after first reading the same number of
  // current EEPROM bytes to pass as `old`. Any other file is flashed as firmware.
  if (eep) {
    QByteArray old;
    ok = target.ReadEeprom(old, 0, int(image.size())) && target.WriteEepromChanges(image, old, true, 0);
  } else {
    ok = target.FlashFirmware(image, {}, true, decoded);
  }
  section.Close(ok);
  // Only success is reported here. A failure is recorded only in the closed log section.
  if (ok) InfoBox(QStringLiteral("Written \r\n%1\r\n to device successfully.").arg(file));
}

void ExpertPage::KeepReset() {
  LogSection section(QStringLiteral("Expert: keep reset target"), LogColor::Black);
  // Existing connections are closed first so the interface can be reopened in a fresh state.
  flow_.CloseAllConnections();
  Target& target = flow_.GetTarget();
  if (!flow_.OpenInterface(true)) return;
  // Holding the target in reset is not offered through a C2 adapter.
  if (target.Selected().traits.c2Adapter) {
    InfoBox(QStringLiteral("cmd_DeviceC2CK_LOW not available in Toolstick mode"));
    return;
  }
  // Reset is held on the master ESC. A missing connection counts as failure.
  target.SelectEsc(flow_.Session().MasterEsc());
  const bool ok = target.Connection() && target.Connection()->HoldInReset();
  section.Close(ok);
}

void ExpertPage::VerifyFlash() {
  const bool atmel = flow_.GetTarget().SelectedFamily() == McuFamilyKind::Atmel;
  LogSection section(
      atmel ? QStringLiteral("Verify Atmel flash memory") : QStringLiteral("Verify SiLabs flash memory"),
      LogColor::Black);
  if (!ConnectEsc()) return;
  Target& target = flow_.GetTarget();
  MemoryTools tools(target);
  // The settings tell the assistant which firmware the ESC should hold.
  QByteArray block;
  EscSettings settings;
  const bool decoded = tools.ReadEscSettings(settings, &block);
  // The assistant returns -1 for cancel, a non-negative entry to verify against, or another
  // negative value to ask for a reference file instead.
  const int entry = FlashAssistant::ShowFlashAssistant(
      window(), decoded ? block : QByteArray(), target.EscNumber(), QStringLiteral("Read original HEX"),
      decoded ? settings.RevisionText() : QString());
  if (entry == -1) return;
  VerifyReference reference;
  if (entry >= 0) {
    reference = VerifyReference::OfEntry(entry);
  } else {
    const QString file = AskReferenceFile(QStringLiteral("Read original HEX"));
    if (file.isEmpty()) return;
    reference = VerifyReference::OfFile(file, atmel);
  }
  // The decoded settings are passed only when they were read successfully.
  const bool ok = RunVerify(tools, reference, decoded ? &settings : nullptr, {});
  section.Close(ok);
}

QString ExpertPage::AskReferenceFile(const QString& title) {
  FileQuestion q;
  q.title = title;
  q.folder = folders_.Folder(SavedFolder::FlashOther);
  q.filter = QStringLiteral("Hex file (*.hex)|*.hex");
  const QString file = Messages().AskOpenFileName(q);
  // The folder is remembered only when a file was actually chosen.
  if (!file.isEmpty()) folders_.SetFolder(SavedFolder::FlashOther, QFileInfo(file).absolutePath());
  return file;
}

bool ExpertPage::RunVerify(MemoryTools& tools, const VerifyReference& reference, const EscSettings* esc,
                           const QByteArray& knownFlash) {
  // Any bootloader other than SiLabs is treated as Atmel when the findings are worded.
  const bool atmel = flow_.GetTarget().BootloaderKind() != McuFamilyKind::SiLabs;
  const VerifyReport report = tools.Verify(reference, esc, knownFlash);
  bool ok = true;
  for (const VerifyFinding& finding : VerifyFindings(report, atmel)) {
    // The result is the AND of all findings being unfailed, so answering No to a finding's
    // question does not change it.
    ok = ok && !finding.failed;
    // Answering Yes to a finding opens the memory it refers to.
    if (!Yes(finding.text, finding.failed ? MsgKind::Error : MsgKind::Information)) continue;
    switch (finding.show) {
      case VerifyFinding::Show::Memory:
        ShowMemory(0, report.escFlash, {}, {});
        if (!report.escEeprom.isEmpty()) ShowMemory(0, report.escEeprom, {}, {});
        break;
      case VerifyFinding::Show::FlashDifferences:
        // The reference flash is cut to the length read from the ESC so both columns line up.
        ShowMemory(0, report.escFlash, reference.flash.left(report.escFlash.size()), {});
        break;
      case VerifyFinding::Show::EepromDifferences:
        ShowMemory(0, report.escEeprom, reference.eeprom, {});
        break;
    }
  }
  return ok;
}

void ExpertPage::IdentifyEsc() {
  if (!ConnectEsc()) throw OperationError(QStringLiteral("Could not connect to target ESC.\r\n"));
  Target& target = flow_.GetTarget();
  MemoryTools tools(target);
  // User flash is read up front because both the local-file path and the folder comparison use it.
  const QByteArray flash = tools.ReadUserFlash();
  EscSettings settings;
  // If the settings cannot be read, the user may verify against one local file. Declining that
  // question falls through to the folder comparison below.
  if (!tools.ReadEscSettings(settings)) {
    // Nothing tells what the ESC is: one local file may stand for what it should be.
    flow_.Session().SetStatusText(QStringLiteral("Current Target could not be specified."));
    if (Yes(QStringLiteral("Select local Hex file as reference target?"))) {
      const QString file = AskReferenceFile(QStringLiteral("Select local Hex file as reference target"));
      if (file.isEmpty()) return;
      const bool atmel = target.BootloaderKind() != McuFamilyKind::SiLabs;
      RunVerify(tools, VerifyReference::OfFile(file, atmel), nullptr, flash);
      return;
    }
  }
  FileQuestion q;
  q.title = QStringLiteral("Select folder with the hex files to compare with ESC: ");
  q.folder = folders_.Folder(SavedFolder::IdentifyOtherEsc);
  // The file-name field carries a label rather than a name. Only the folder of whatever file is
  // chosen is used, and every hex file below it is compared.
  q.fileName = QStringLiteral("Any Hex File here and in all sub-folders");
  q.filter = QStringLiteral("Hex file (*.hex)|*.hex");
  const QString chosen = Messages().AskOpenFileName(q);
  if (chosen.isEmpty()) return;
  const QString folder = QFileInfo(chosen).absolutePath();
  folders_.SetFolder(SavedFolder::IdentifyOtherEsc, folder);
  const QStringList files = HexFilesBelow(folder);
  const QByteArray eeprom = tools.ReadWholeEeprom();
  flow_.Session().SetStatusText(QStringLiteral("Analysing %1 files...").arg(files.size()));
  const std::vector<IdentifyRow> rows = IdentifyAgainstFiles(
      flash, files,
      [](int done, int) {
        // Lets the UI process events every 50 files (including the first) so it stays responsive
        // during a long comparison.
        if (done % 50 == 0) ProcessMessages();
      },
      eeprom);
  const QString summary = IdentifySummary(rows, folder);
  flow_.Session().SetStatusText(summary);
  // The list stands beside the window, which waits until it is closed.
  auto* results = new CompareResultsDialog(rows, folder, summary, window());
  QEventLoop waiting;
  connect(results, &QDialog::finished, &waiting, &QEventLoop::quit);
  connect(results, &QObject::destroyed, &waiting, &QEventLoop::quit);
  results->show();
  const ActionHold hold(false);
  waiting.exec();
}

void ExpertPage::ShowHexFile() {
  FileQuestion q;
  q.title = QStringLiteral("Show hex File");
  q.folder = folders_.Folder(SavedFolder::FlashQuorix);
  q.fileName = QStringLiteral("*.hex;*.eep");
  q.filter = QStringLiteral("Hex file (*.hex;*.eep)|*.hex;*.eep");
  const QString file = Messages().AskOpenFileName(q);
  if (file.isEmpty()) return;
  folders_.SetFolder(SavedFolder::FlashQuorix, QFileInfo(file).absolutePath());
  // Hex and .eep files are decoded as Intel hex, and the path is passed as the view's file name.
  ShowMemory(0, ReadImageFile(file, FileKind::Hex), {}, file);
}

void ExpertPage::ShowBinaryFile() {
  FileQuestion q;
  q.title = QStringLiteral("Show binary File");
  q.folder = folders_.Folder(SavedFolder::FlashOther);
  q.fileName = QStringLiteral("*.*");
  q.filter = QStringLiteral("Binary file (*.bin or *.*)|*.bin;*.*");
  const QString file = Messages().AskOpenFileName(q);
  if (file.isEmpty()) return;
  folders_.SetFolder(SavedFolder::FlashOther, QFileInfo(file).absolutePath());
  // Any file is shown byte for byte, without decoding.
  ShowMemory(0, ReadFileBytes(file), {}, file);
}

}  // namespace quorix
