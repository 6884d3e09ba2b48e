/*
 * Implements the ESC connection on top of AvrdudeRunner, mapping each call to one or more avrdude
 * runs. ConnectInterface checks the programmer. ConnectEsc then sets escConnected_, and the size,
 * signature and name getters answer 0 or empty until it does. Each write or erase counts a change
 * through Sent before its run. Failures are reported through skeleton_, which judges the chip's
 * state from the changes made before the operation. lock_ holds what the last ISP connect read,
 * and it stays 0xFF over a bootloader.
 */
#include "programmers/avrdude/AvrdudeConnection.h"

#include "base/MessageFormat.h"
#include "comm/connection/ActivityLamp.h"
#include "logging/LogSection.h"
#include "settings/EscSettings.h"

namespace quorix {

AvrdudeConnection::AvrdudeConnection(std::unique_ptr<AvrdudeRunner> runner) : runner_(std::move(runner)) {
  // When no programmer is selected, the first one in drop-down order is chosen. With an empty
  // list, none is selected.
  if (!runner_->Programmer()) {
    const QStringList order = runner_->Programmers().DropDownOrder({});
    if (!order.isEmpty()) runner_->SelectProgrammer(order.first());
  }
}

bool AvrdudeConnection::ConnectInterface(bool showErrors) {
  interfaceOpen_ = runner_->CheckAvailable(showErrors);
  // The name is refreshed even when the check fails, and it is empty when no programmer is
  // selected.
  interfaceName_ = runner_->Programmer() ? runner_->Programmer()->name : QString();
  return interfaceOpen_;
}

bool AvrdudeConnection::DisconnectInterface() {
  ReleaseEsc();
  interfaceOpen_ = false;
  return true;
}

bool AvrdudeConnection::ConnectEsc(bool showErrors) {
  escConnected_ = false;
  // lock_ is reset before running, so a failed connect, or a connect over a bootloader, leaves
  // 0xFF, which Locked reads as unlocked.
  lock_ = 0xFF;
  const ActivityLamp lamp(activityHandler_, false);
  if (runner_->BootloaderMode()) {
    if (!runner_->ConnectProgrammer(showErrors)) return false;
  } else {
    // One run finds the chip and reads its lock bits.
    if (!runner_->ReadLockBits(showErrors)) return false;
    lock_ = runner_->Fuses().Get(AvrFuses::LockByte);
  }
  escConnected_ = true;
  return true;
}

void AvrdudeConnection::ReleaseEsc() {
  escConnected_ = false;
  runner_->ResetDevice();
}

bool AvrdudeConnection::CheckConnection() {
  if (!escConnected_) return false;
  // The signature is taken before the reset and reconnect. The chip is the same only if the
  // reconnect succeeds and gives the same signature; otherwise the lost handler is called and
  // escConnected_ is cleared.
  const std::uint32_t signature = runner_->DeviceSignature();
  runner_->ResetDevice();
  const bool same = runner_->ConnectProgrammer(false) && runner_->DeviceSignature() == signature;
  if (!same) {
    escConnected_ = false;
    if (lostHandler_) lostHandler_(this);
  }
  return same;
}

bool AvrdudeConnection::ReconnectEsc() {
  const std::uint32_t signature = runner_->DeviceSignature();
  runner_->ResetDevice();
  // A signature of 0, meaning none was read before, accepts whatever chip answers.
  return ConnectEsc(false) && (signature == 0 || runner_->DeviceSignature() == signature);
}

QString AvrdudeConnection::DeviceName() const {
  return escConnected_ ? runner_->Fuses().DeviceName() : QString();
}

std::uint32_t AvrdudeConnection::GetSignature() const {
  return escConnected_ ? runner_->DeviceSignature() : 0;
}

int AvrdudeConnection::GetFlashSize() const {
  return escConnected_ ? runner_->FlashSize() : 0;
}

int AvrdudeConnection::GetPageSize() const {
  return escConnected_ ? runner_->Fuses().PageSize() : 0;
}

int AvrdudeConnection::GetEepromSize() const {
  return escConnected_ ? runner_->EEPromSize() : 0;
}

int AvrdudeConnection::GetUserFlashSize() const {
  return escConnected_ ? runner_->FlashSizeForApp() : 0;
}

EscConnectionCapabilities AvrdudeConnection::Capabilities() const {
  EscConnectionCapabilities c;
  c.hasEeprom = true;
  c.settingsInEeprom = true;
  c.canErasePage = false;
  c.keepsBootloader = false;
  // The page size is 0 while no ESC is connected.
  c.pageSize = GetPageSize();
  // Over a bootloader no flash order is given; over ISP the whole chip is flashed.
  c.flashOrder = runner_->BootloaderMode() ? FlashOrder::None : FlashOrder::WholeChip;
  c.reachesErasedChip = "the ISP interface";
  return c;
}

bool AvrdudeConnection::ReadFlash(QByteArray& data, int address, int count) {
  LogSection section(QStringLiteral("AVRDude read flash:"), LogColor::Black);
  const ActivityLamp lamp(activityHandler_, false);
  const bool ok = runner_->ReadFlashRange(data, address, count, false);
  section.Close(ok);
  // A failed read is reported with the memory area and the start address.
  if (!ok) skeleton_.ReadFailed(QStringLiteral("Flash"), address);
  return ok;
}

bool AvrdudeConnection::ReadEeprom(QByteArray& data, int address, int count) {
  LogSection section(QStringLiteral("AVRDude read EEprom:"), LogColor::Black);
  const ActivityLamp lamp(activityHandler_, false);
  const bool ok = runner_->ReadEepromRange(data, address, count, false);
  section.Close(ok);
  if (!ok) skeleton_.ReadFailed(QStringLiteral("EEprom"), address);
  return ok;
}

bool AvrdudeConnection::WriteFlash(const QByteArray& data, int address, bool verify) {
  // The reset vector goes in last: a write cut short leaves a chip that does not start a half-written
  // firmware.
  const int page = GetPageSize();
  // For example, with 64-byte pages and 200 bytes at address 0, bytes 64 to 199 are written at 64
  // first, then bytes 0 to 63 at 0. The second call is exactly one page long, so it does not split
  // again. If the first part fails, && stops before the reset page is written. With no page size
  // known, the data is written in one go.
  if (address == 0 && page > 0 && data.size() > page)
    return WriteFlash(data.mid(page), page, verify) && WriteFlash(data.left(page), 0, verify);
  const ActivityLamp lamp(activityHandler_, true);
  ConnectionSkeleton::Write write;
  write.kind = QStringLiteral("Flash");
  write.title = QStringLiteral("AVRDude write flash");
  // The lambda captures by reference and runs only inside WriteVerified below, while data and
  // address are still alive. Each call counts one change.
  write.send = [&] {
    Sent();
    const bool ok = runner_->WriteFlashImage(data, address, verify, false);
    if (!ok) skeleton_.SetErrorText(runner_->LastMessage());
    return ok;
  };
  write.writeError = runner_->LastMessage();
  const bool ok = skeleton_.WriteVerified(write, data, true);
  return ok;
}

bool AvrdudeConnection::WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify,
                                           int address) {
  skeleton_.SetErrorText({});
  // oldData is a copy, so reading it from the chip leaves the caller's array alone. It is read
  // again only when it is shorter than the new data.
  if (oldData.size() < newData.size() &&
      !runner_->ReadEepromRange(oldData, address, int(newData.size()), false)) {
    skeleton_.SetErrorText(runner_->LastMessage());
    skeleton_.WriteFailed(QStringLiteral("EEProm"), true);
    return false;
  }
  // One run writes the span from the first byte that changes to the last; avrdude reads it back itself.
  int first = 0;
  int last = int(newData.size()) - 1;
  while (first <= last && newData[first] == oldData[first]) ++first;
  while (last >= first && newData[last] == oldData[last]) --last;
  if (first > last) return true;
  Q_UNUSED(verify);
  const ActivityLamp lamp(activityHandler_, true);
  Sent();
  if (runner_->WriteEepromImage(newData.mid(first, last - first + 1), address + first, false)) return true;
  skeleton_.SetErrorText(runner_->LastMessage());
  skeleton_.WriteFailed(QStringLiteral("EEProm"), true);
  return false;
}

bool AvrdudeConnection::ErasePage(int address) {
  // This always fails with a page-erase failure and never runs avrdude.
  skeleton_.Fail(skeleton_.PageEraseFailure(address, GetPageSize(), QStringLiteral("not possible over ISP")));
  return false;
}

bool AvrdudeConnection::EraseAll(bool verify, bool) {
  const ConnectionSkeleton::Operation operation(skeleton_);
  LogSection section(QStringLiteral("AVRDude erase chip:"), LogColor::Navy);
  const ActivityLamp lamp(activityHandler_, true);
  Sent();
  bool ok = runner_->EraseChip(false);
  // A failed erase keeps the runner's message; the verify below can only replace an empty message.
  QString failed = ok ? QString() : runner_->LastMessage();
  if (ok && verify) {
    QByteArray back;
    // The verify reads the user flash area back and requires every byte to be 0xFF.
    if (!runner_->ReadFlashRange(back, 0, GetUserFlashSize(), false) ||
        back != QByteArray(back.size(), char(0xFF)))
      failed = QStringLiteral("Verify Flash failed.");
  }
  section.Close(failed.isEmpty());
  if (failed.isEmpty()) return true;
  skeleton_.ReportFailure(FormatMessage(QStringLiteral("Failed to erase Flash!\\n(\"%s\" error)"), {failed}),
                          skeleton_.StateAfterFailure(operation.ChangesBefore()));
  return false;
}

bool AvrdudeConnection::FlashComplete(const QByteArray& flash, const QByteArray& eeprom,
                                      const AvrFuseWrite& fuses) {
  const ConnectionSkeleton::Operation operation(skeleton_);
  LogSection section(QStringLiteral("AVRDude flash:"), LogColor::Navy);
  const ActivityLamp lamp(activityHandler_, true);
  Sent();
  const bool ok = runner_->FlashFirmware(flash, eeprom, fuses, false);
  section.Close(ok);
  if (ok) return true;
  skeleton_.ReportFailure(
      QStringLiteral("Flashing ESC#%1 failed:\n%2").arg(EscNumber()).arg(runner_->LastMessage()),
      skeleton_.StateAfterFailure(operation.ChangesBefore()));
  return false;
}

bool AvrdudeConnection::ReadSettingsBlock(QByteArray& data) {
  // Without a connected ESC this returns false without a run; otherwise it reads kEepBlockSize
  // bytes from EEPROM address 0.
  return escConnected_ && ReadEeprom(data, 0, kEepBlockSize);
}

QList<QStringList> AvrdudeConnection::InterfaceInfo() const {
  QList<QStringList> rows;
  if (const auto& p = runner_->Programmer()) {
    rows << QStringList{QStringLiteral("Programmer"),
                        p->id + QStringLiteral(" (") + p->description + QLatin1Char(')')};
    // Port and baud rate rows appear only for programmers on a serial connection.
    if (p->connection == ProgrammerConnection::Serial)
      rows << QStringList{QStringLiteral("Port"), runner_->Port()}
           << QStringList{QStringLiteral("Baud rate"), QString::number(runner_->BaudRate())};
  }
  rows << QStringList{QStringLiteral("avrdude"), runner_->ProgramPath()};
  // Lock bits appear only after an ISP connect, as two uppercase hex digits, for example 5 as
  // "0x05".
  if (escConnected_ && !runner_->BootloaderMode())
    rows << QStringList{
        QStringLiteral("Lock bits"),
        QStringLiteral("0x") + QString::number(lock_, 16).toUpper().rightJustified(2, QLatin1Char('0'))};
  return rows;
}

}  // namespace quorix
