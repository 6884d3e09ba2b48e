/*
 * Implements the ESC connection on top of a C2Adapter. Connecting the interface connects the
 * adapter by the selected serial, connecting the ESC connects its target chip, and reads, page
 * writes and erases map to the adapter's memory calls. Every operation runs with the adapter quiet
 * through Quietly. Memory failures come back as false and are reported through the
 * ConnectionSkeleton, while ConnectInterface and ConnectEsc pass showErrors to the adapter's own
 * boxes. Sizes come from the connected target and are 0 without one, which the page arithmetic
 * guards with max(1, …). Each page write and erase adds to changes_, which ChangesSent reports.
 */
#include "programmers/c2/C2Connection.h"

#include <algorithm>

#include "base/MessageBoxes.h"
#include "base/ScopeGuard.h"
#include "logging/Log.h"

namespace quorix {

namespace {

// The adapter quiet for the scope: the library's failures come back as false results.
auto Quietly(C2Adapter& a) {
  // The previous setting is kept rather than forced to false, so a nested guard (ReadCode inside
  // WriteFlash's read-back) leaves an outer quiet scope quiet.
  const bool before = a.Quiet();
  a.SetQuiet(true);
  // Callers keep the returned guard in a local, so the old setting comes back only when their
  // scope ends.
  return ScopeGuard([&a, before] { a.SetQuiet(before); });
}

}  // namespace

C2Connection::C2Connection(std::unique_ptr<C2Adapter> adapter)
    : adapter_(std::move(adapter)), interfaceName_(QStringLiteral("SiLabs C2 adapter")) {}

C2Connection::~C2Connection() = default;

void C2Connection::SetActivityHandler(ActivityHandler handler) {
  adapter_->SetOnDeviceDataFlow(std::move(handler));
}

bool C2Connection::ConnectInterface(bool showErrors) {
  if (InterfaceConnected()) return true;
  // serial_ is set only by SetPortName, so empty means no adapter was selected.
  if (serial_.isEmpty()) {
    if (showErrors)
      ErrorBox(QStringLiteral("No (Toolstick) Adapter available or selected.\r\nUnable to connect to ESC."));
    return false;
  }
  // A failed connect is told by the adapter's own box (with showErrors), not by the library's message.
  const auto quiet = Quietly(*adapter_);
  return adapter_->ConnectAdapter(serial_, showErrors);
}

bool C2Connection::DisconnectInterface() {
  adapter_->DisconnectAdapter();
  return true;
}

bool C2Connection::ConnectEsc(bool showErrors) {
  // An interface that fails to connect has already been reported by ConnectInterface under
  // showErrors.
  if (!InterfaceConnected() && !ConnectInterface(showErrors)) return false;
  if (adapter_->ConnectToEsc(showErrors)) return true;
  // An adapter that cannot reach the chip is let go, so that the next connect starts afresh.
  adapter_->DisconnectAdapter();
  return false;
}

bool C2Connection::CheckConnection() {
  if (!EscConnected()) return false;
  QByteArray head;
  // The link is probed by reading 3 bytes of code at address 0, and any failure counts as a lost
  // link.
  if (ReadCode(head, 0, 3)) return true;
  if (LogActive()) LogRedLn(QStringLiteral("Device connection lost..."));
  // The adapter is disconnected before the handler runs, so the handler already sees
  // InterfaceConnected() false.
  adapter_->DisconnectAdapter();
  if (connectionLostHandler_) connectionLostHandler_(this);
  return false;
}

bool C2Connection::ReconnectEsc() {
  adapter_->DisconnectEsc();
  // Only the target is reconnected, without boxes; a disconnected adapter is not reconnected here
  // and gives false.
  return InterfaceConnected() && adapter_->ConnectToEsc(false);
}

EscConnection::DeviceType C2Connection::DeviceKind() const {
  return EscConnected() ? DeviceType::SiLabs : DeviceType::Unknown;
}

QString C2Connection::DeviceName() const {
  return EscConnected() ? adapter_->DeviceInfo().Name : QString();
}

EscConnectionCapabilities C2Connection::Capabilities() const {
  EscConnectionCapabilities c;
  c.hasFlash = true;
  c.canReadFlash = true;
  c.hasEeprom = false;
  c.settingsInEeprom = false;
  c.canErasePage = true;
  c.canEraseAll = true;
  c.keepsBootloader = false;
  // This is 0 while no target is connected.
  c.pageSize = GetPageSize();
  c.flashOrder = FlashOrder::WholeChip;
  c.takesEepromImage = true;
  return c;
}

bool C2Connection::ReadCode(QByteArray& data, int address, int count) {
  const auto quiet = Quietly(*adapter_);
  if (adapter_->ReadMemory(C2Adapter::Code, data, count, address)) return true;
  skeleton_.ReadFailed(QStringLiteral("Flash"), address);
  return false;
}

bool C2Connection::ReadFlash(QByteArray& data, int address, int count) {
  return ReadCode(data, address, count);
}

bool C2Connection::ReadEeprom(QByteArray& data, int, int) {
  data.clear();
  skeleton_.Fail(QStringLiteral("ESC#1 has no EEPROM."));
  return false;
}

bool C2Connection::WriteFlash(const QByteArray& data, int address, bool verify) {
  ConnectionSkeleton::Write write;
  write.kind = QStringLiteral("Flash");
  write.title = QStringLiteral("Write Flash");
  write.writeError = QStringLiteral("C2 adapter write failed");
  write.verifyError = QStringLiteral("Verify Flash failed");
  // Page by page, so that the gauge moves and a failure names the page.
  write.send = [&] {
    const auto quiet = Quietly(*adapter_);
    // With no target the page size is 0, and 1 keeps the division defined. Each byte then becomes
    // its own write.
    const int page = std::max(1, GetPageSize());
    for (int at = address; at < address + data.size();) {
      // Each chunk ends at the next page boundary or the data's end. Example: address 0x1F0, 0x30
      // bytes, page 0x200: first end = min(0x220, 0x200) = 0x200 (16 bytes), then end = min(0x220,
      // 0x400) = 0x220 (32 bytes).
      const int end = std::min<int>(int(address + data.size()), (at / page + 1) * page);
      // Counted per chunk sent, including a chunk whose write then fails.
      ++changes_;
      if (!adapter_->WriteCode(data.mid(at - address, end - at), at)) return false;
      at = end;
    }
    return true;
  };
  // The read-back is set only when verifying, and it reads the whole range in one call.
  if (verify) write.readBack = [&](QByteArray& back) { return ReadCode(back, address, int(data.size())); };
  return skeleton_.WriteVerified(write, data);
}

bool C2Connection::WriteEepromChanges(const QByteArray&, QByteArray, bool, int) {
  skeleton_.Fail(QStringLiteral("ESC#1 has no EEPROM."));
  return false;
}

bool C2Connection::ErasePage(int address) {
  const auto quiet = Quietly(*adapter_);
  ++changes_;
  // The address is rounded down to its page start: 0x1234 with page 0x200 gives 0x1234 − 0x34 =
  // 0x1200.
  if (adapter_->ErasePage(address - address % std::max(1, GetPageSize()))) return true;
  skeleton_.Fail(skeleton_.PageEraseFailure(address, GetPageSize(), adapter_->LastResultText()));
  return false;
}

bool C2Connection::EraseAll(bool, bool) {
  const auto quiet = Quietly(*adapter_);
  ++changes_;
  // EraseFlash(false) keeps reconnect failures out of boxes. Success also needs the target
  // connected again after the erase.
  if (adapter_->EraseFlash(false) && EscConnected()) return true;
  skeleton_.Fail(QStringLiteral("Erasing the flash of ESC#1 failed (%1).").arg(adapter_->LastResultText()));
  return false;
}

bool C2Connection::ReadSettingsBlock(QByteArray& data) {
  return ReadCode(data, C2Adapter::kSettingsAddress, C2Adapter::kSettingsSize);
}

QList<QStringList> C2Connection::InterfaceInfo() const {
  const SiUtilLibrary& library = adapter_->Library();
  return {
      {QStringLiteral("Interface"), interfaceName_},
      {QStringLiteral("Adapter"), adapter_->AdapterSerial().isEmpty() ? serial_ : adapter_->AdapterSerial()},
      {QStringLiteral("Library"), library.Path()},
      {QStringLiteral("Library version"), library.Version()},
      {QStringLiteral("USB library version"), adapter_->UsbLibraryVersion()},
  };
}

bool C2Connection::LineOpen() const {
  // Once a library call has hung, the line counts as closed even with the adapter still marked
  // connected.
  return adapter_->AdapterConnected() && adapter_->Library().HungIn().isEmpty();
}

}  // namespace quorix
