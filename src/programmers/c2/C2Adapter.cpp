/*
 * Drives a C2 adapter through an external utility library loaded at run time. Each library
 * function is looked up by name and run through library_->Run. Each checked result goes through
 * CheckResult, which stores it, logs it and, unless quiet_ is set, aborts with the library's
 * message. Connection is layered: OpenUsb loads the library, ConnectAdapter opens the adapter by
 * serial, and ConnectToEsc halts the target and reads its name. DisconnectAdapter and
 * DisconnectEsc undo these layers. HID plug events disconnect a removed adapter and refresh the
 * adapter list.
 */
#include "programmers/c2/C2Adapter.h"

#include <QCoreApplication>

#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/ScopeGuard.h"
#include "comm/hid/HidManager.h"
#include "logging/Log.h"

namespace quorix {

namespace {

// Upper-case, zero-padded hex: Hex(26, 4) gives "001A".
QString Hex(quint32 value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Maps an address space to the library's read function name. An unknown space gives null, which
// ReadMemory rejects before any call.
const char* ReadName(int space) {
  switch (space) {
    case C2Adapter::Code:
      return "GetCodeMemory";
    case C2Adapter::Ram:
      return "GetRAMMemory";
    case C2Adapter::Xram:
      return "GetXRAMMemory";
    case C2Adapter::ScratchPad:
      return "GetScratchPadMemory";
    default:
      return nullptr;
  }
}

// Write counterpart of ReadName. Null makes WriteMemory return false.
const char* WriteName(int space) {
  switch (space) {
    case C2Adapter::Code:
      return "SetCodeMemory";
    case C2Adapter::Ram:
      return "SetRAMMemory";
    case C2Adapter::Xram:
      return "SetXRAMMemory";
    case C2Adapter::ScratchPad:
      return "SetScratchPadMemory";
    default:
      return nullptr;
  }
}

}  // namespace

// device_ starts with zero ids until ReadDeviceInfo runs. The plug listener is registered under
// `this`, so the destructor can remove it.
C2Adapter::C2Adapter(std::unique_ptr<SiUtilLibrary> library, std::shared_ptr<HidManager> hid)
    : library_(std::move(library)), hid_(std::move(hid)) {
  device_ = SiLabsDeviceInfo(0, 0);
  if (hid_)
    hid_->AddPlugListener([this](const HidDeviceInfo& d, bool arrived) { HandleDeviceChange(d, arrived); },
                          this);
}

// destroying_ keeps CloseUsb from logging. Both handlers are cleared before disconnecting, so
// teardown calls neither of them.
C2Adapter::~C2Adapter() {
  destroying_ = true;
  if (hid_) hid_->RemovePlugListener(this);
  dataFlow_ = nullptr;
  adapterList_ = nullptr;
  if (library_->IsLoaded()) {
    try {
      if (adapterConnected_) DisconnectAdapter();
      library_->Unload();
    } catch (...) {
      // Nothing may leave a destructor; the library's state is of no further use.
    }
  }
}

SiUtilResult C2Adapter::Call(const char* name, const std::function<SiUtilResult()>& call) {
  return library_->Run(name, call);
}

// The data-flow lamp goes on before the call. The ScopeGuard turns it off even when Call throws,
// and the result is checked only after that.
bool C2Adapter::Checked(bool isWrite, const char* name, const std::function<SiUtilResult()>& call) {
  DataFlow(isWrite, true);
  SiUtilResult result = kSiUtilFailed;
  {
    const ScopeGuard lampOff([this, isWrite] { DataFlow(isWrite, false); });
    result = Call(name, call);
  }
  return CheckResult(result);
}

// A negative result fails. Example for the log fields: 0x800A1234 gives ResultCode 0x1234,
// FacilityCode 0x000A (bits 16 to 28) and bit 15 equal to 0.
bool C2Adapter::CheckResult(SiUtilResult hr) {
  lastResult_ = hr;
  const bool ok = hr >= 0;
  lastResultText_ = ok ? QStringLiteral("OK") : library_->ErrorMessage(hr);
  if (LogActive()) {
    LogResult(ok);
    // Details are logged on every failure, and on success only above log level 1.
    if (!ok || LogLevel() > 1) {
      const quint32 u = quint32(hr);
      const auto line = [](const QString& key, const QString& value) {
        LogBlue(key);
        LogBlackLn(value);
      };
      const QString yes = QStringLiteral("true"), no = QStringLiteral("false");
      line(QStringLiteral("Succeeded: "), ok ? yes : no);
      line(QStringLiteral("IsError: "), hr < 0 ? yes : no);
      line(QStringLiteral("ResultSeverity: "), QString::number(hr < 0 ? 1 : 0));
      line(QStringLiteral("HRESULT: 0x"), Hex(u, 8));
      line(QStringLiteral("ResultCode: 0x"), Hex(u & 0xFFFF, 8));
      line(QStringLiteral("ResultCode: 0x"), Hex(u & 0xFFFF, 8));
      line(QStringLiteral("FacilityCode: 0x"), Hex((u >> 16) & 0x1FFF, 8));
      line(QStringLiteral("Disconnected: "), QString::number((u >> 15) & 1));
      line(QStringLiteral("GetErrorMsg: "), lastResultText_);
    }
  }
  // With quiet_ set, a failure is only recorded and returned, never raised.
  if (!ok && !quiet_) AbortWithMessage(lastResultText_);
  return ok;
}

// An already loaded library counts as open without repeating SetAppName or the version query.
bool C2Adapter::OpenUsb() {
  if (LogActive()) LogBlackLn(QStringLiteral("Open USB"));
  if (library_->IsLoaded()) {
    if (LogActive()) LogGreenLn(QStringLiteral("allready open"));
    libraryOpen_ = true;
    return true;
  }
  bool ok = library_->Load();
  if (ok) {
    if (LogActive()) LogBlack(QStringLiteral("SetAppName "));
    const auto setAppName = library_->Function<SiUtilSetAppNameFn>("SetAppName");
    // The name bytes are held in a shared pointer so they live as long as the call that reads
    // them.
    const auto title = std::make_shared<QByteArray>(QCoreApplication::applicationName().toLatin1());
    ok = CheckResult(Call("SetAppName", [setAppName, title] { return setAppName(title->constData()); }));
  }
  if (ok) {
    if (LogActive()) LogBlack(QStringLiteral("GetUSBDLLVersion "));
    const auto getVersion = library_->Function<SiUtilTextOutFn>("GetUSBDLLVersion");
    const auto text = std::make_shared<const char*>(nullptr);
    // The library writes a string pointer into *text. A null pointer yields an empty version.
    ok = CheckResult(Call("GetUSBDLLVersion", [getVersion, text] { return getVersion(text.get()); }));
    if (ok) {
      usbVersion_ = QString::fromLatin1(*text ? *text : "");
      if (LogActive()) LogFuchsiaLn(usbVersion_);
    }
  }
  // libraryOpen_ is true only if loading and both calls succeeded.
  libraryOpen_ = ok;
  return ok;
}

bool C2Adapter::CloseUsb() {
  if (LogActive() && !destroying_) LogBlackLn(QStringLiteral("Close USB"));
  if (library_->IsLoaded()) library_->Unload();
  libraryOpen_ = false;
  return true;
}

// Does nothing when already connected, and opens the library on demand. The serial's Latin-1 bytes
// are held for the duration of the call.
bool C2Adapter::ConnectAdapter(const QString& serial, bool showError) {
  if (adapterConnected_) return true;
  if (!libraryOpen_) OpenUsb();
  if (!libraryOpen_) return false;
  if (LogActive()) LogBlack(QStringLiteral("ConnectUSB "));
  const auto connectUsb = library_->Function<SiUtilConnectUsbFn>("ConnectUSB");
  const auto text = std::make_shared<QByteArray>(serial.toLatin1());
  const bool ok =
      Checked(false, "ConnectUSB", [connectUsb, text] { return connectUsb(text->constData(), 1, 0, 0); });
  adapterConnected_ = ok;
  if (LogActive()) ok ? LogFuchsiaLn(serial) : LogRedLn(QLatin1Char(' ') + serial);
  if (ok) {
    serial_ = serial;
    return true;
  }
  if (showError)
    MessageBox(QStringLiteral("Failed to establish connection to specified adapter and/or the device.\n\n"
                              "Interface response: \"%1\"\n\n"
                              "                         Please check all cable connections!\n\n"
                              "Please be patient, disconnecting USB Stick may take some seconds.... ")
                   .arg(lastResultText_),
               MsgKind::Error, MsgButtons::Cancel);
  // A failed connect tears everything down, including unloading the library, so the next attempt
  // starts again from OpenUsb.
  DisconnectAdapter();
  return false;
}

// A missing "Connected" function counts as not connected. Only a positive return counts as
// connected.
bool C2Adapter::IsAdapterConnected() {
  if (!libraryOpen_) return false;
  const auto connected = library_->Function<SiUtilConnectedFn>("Connected");
  return connected && Call("Connected", [connected] { return SiUtilResult(connected()); }) > 0;
}

bool C2Adapter::DisconnectAdapter() {
  // quiet_ stays true for the whole teardown and is restored on exit, so disconnect failures never
  // abort. The result says whether the adapter stopped reporting itself connected.
  const ScopedValue<bool> quiet(quiet_, true);
  bool ok = true;
  if (IsAdapterConnected()) {
    if (LogActive()) LogBlack(QStringLiteral("DisconnectUSB"));
    const auto disconnect = library_->Function<SiUtilCallFn>("DisconnectUSB");
    Checked(false, "DisconnectUSB", [disconnect] { return disconnect(); });
    ok = !IsAdapterConnected();
  }
  // The connection state is cleared and the library unloaded even when the adapter still reports
  // connected.
  adapterConnected_ = false;
  targetConnected_ = false;
  serial_.clear();
  CloseUsb();
  return ok;
}

bool C2Adapter::ConnectToEsc(bool showError) {
  // Returns the current state unchanged when the target is already connected or no adapter is
  // connected.
  if (targetConnected_ || !adapterConnected_) return targetConnected_;
  if (LogActive()) LogBlackLn(QStringLiteral("Connect To ESC:"));
  {
    // A chip that does not answer is told of by the box below, not by the library's message.
    const ScopedValue<bool> quiet(quiet_, true);
    // The target must halt and then report a known device name. A failure in either step leaves
    // targetConnected_ false.
    if (TargetHalt() && ReadDeviceInfo()) targetConnected_ = true;
  }
  // The warning appears only while DeviceId() is 0.
  if (!targetConnected_ && showError && DeviceId() == 0)
    MessageBox(QStringLiteral("\"%1\" connected succesfully.\n\nConnection to ESC failed!\n"
                              "Please check data- und power-connections to the ESC!")
                   .arg(serial_),
               MsgKind::Warning, MsgButtons::OK);
  if (LogActive()) {
    LogResult(targetConnected_);
    LogFuchsiaLn(device_.Name);
  }
  return targetConnected_;
}

// Resets the target and lets it run, quietly. Always returns true.
bool C2Adapter::DisconnectEsc() {
  if (targetConnected_) {
    const ScopedValue<bool> quiet(quiet_, true);
    TargetResetCall();
    TargetGo();
    targetConnected_ = false;
  }
  return true;
}

bool C2Adapter::ReadDeviceInfo() {
  if (LogActive()) LogBlack(QStringLiteral("GetDeviceName"));
  const auto getName = library_->Function<SiUtilTextOutFn>("GetDeviceName");
  const auto text = std::make_shared<const char*>(nullptr);
  if (!Checked(false, "GetDeviceName", [getName, text] { return getName(text.get()); })) return false;
  const QString name = QString::fromLatin1(*text ? *text : "");
  if (LogActive()) {
    LogFuchsiaLn(QLatin1Char(':') + name);
    LogBlackLn(QStringLiteral("GetDeviceInfo"));
  }
  // The family and derivative ids are derived from the reported name. An unknown name gives family
  // 0 and fails.
  device_ = SiLabsDeviceInfo(SiLabsFamilyId(name), SiLabsDerivativeId(name));
  device_.Name = name;
  const bool ok = device_.FamilyId != 0;
  if (LogActive()) {
    if (ok) {
      const auto line = [](const QString& key, const QString& value) {
        LogBlue(key);
        LogGreenLn(value);
      };
      line(QStringLiteral("Info for: "), name);
      line(QStringLiteral("Device name:      "), name);
      line(QStringLiteral("Device signature: "), QLatin1Char('$') + Hex(device_.FamilyId, 2));
      line(QStringLiteral("Derivative ID:    "), QLatin1Char('$') + Hex(device_.DerivativeId, 2));
      line(QStringLiteral("FLASH size:       "), QString::number(device_.FlashSize));
      line(QStringLiteral("User FLASH size: "), QString::number(device_.TopAddress));
      line(QStringLiteral("FLASH page size:  "), QString::number(device_.PageSize));
      line(QStringLiteral("Lock byte:        $"), Hex(device_.LockByteAddress, 4));
    } else {
      LogRedLn(name + QStringLiteral(" FAILED"));
    }
  }
  return ok;
}

bool C2Adapter::ReadMemory(int space, QByteArray& data, int length, int address) {
  const char* name = ReadName(space);
  if (!name || length < 0 || !IsAdapterConnected()) return false;
  const auto read = library_->Function<SiUtilGetMemoryFn>(name);
  // The buffer is shared with the call: a call that does not return must not write into freed memory.
  const auto buffer = std::make_shared<QByteArray>(length, char(0xFF));
  const qint64 start = MilliSeconds();
  if (LogActive()) LogBlack(QLatin1String(name) + QLatin1Char(' '));
  const bool ok = Checked(false, name, [read, buffer, address, length] {
    return read(reinterpret_cast<unsigned char*>(buffer->data()), unsigned(address), unsigned(length));
  });
  elapsed_ = MilliSeconds() - start;
  data = *buffer;
  if (LogActive()) {
    LogHexDump(data, false);
    LogBlackLn(QStringLiteral(" Bytes = \"%1\"").arg(QString::fromLatin1(data.toHex(' '))));
    LogBlackLn(QStringLiteral("ADRESS = %1[$%2]").arg(address).arg(Hex(address, 4)));
    LogBlackLn(QStringLiteral("PARAM_LEN = %1[$%2]").arg(length).arg(Hex(length, 2)));
    LogBlackLn(QStringLiteral("Time elapsed (ms): %1").arg(elapsed_));
  }
  return ok;
}

bool C2Adapter::WriteMemory(int space, const QByteArray& data, int address) {
  const char* name = WriteName(space);
  // Writes are limited to 0xFFFF bytes. Code and ScratchPad use the four-argument function, the
  // other spaces the three-argument one.
  if (!name || data.size() > 0xFFFF || !IsAdapterConnected()) return false;
  const auto buffer = std::make_shared<QByteArray>(data);
  const int length = int(data.size());
  const qint64 start = MilliSeconds();
  std::function<SiUtilResult()> call;
  if (space == Code || space == ScratchPad) {
    const auto write = library_->Function<SiUtilSetMemory4Fn>(name);
    call = [write, buffer, address, length] {
      return write(reinterpret_cast<unsigned char*>(buffer->data()), unsigned(address), unsigned(length), 0);
    };
  } else {
    const auto write = library_->Function<SiUtilSetMemory3Fn>(name);
    call = [write, buffer, address, length] {
      return write(reinterpret_cast<unsigned char*>(buffer->data()), unsigned(address), unsigned(length));
    };
  }
  if (LogActive()) LogBlack(QLatin1String(name) + QLatin1Char(' '));
  const bool ok = Checked(true, name, call);
  elapsed_ = MilliSeconds() - start;
  if (LogActive()) {
    LogHexDump(data, false);
    LogBlackLn(QStringLiteral("ADRESS = %1[$%2]").arg(address).arg(Hex(address, 4)));
    LogBlackLn(QStringLiteral("PARAM_LEN = %1[$%2]").arg(length).arg(Hex(length, 2)));
    LogBlackLn(QStringLiteral("Time elapsed (ms): %1").arg(elapsed_));
  }
  return ok;
}

bool C2Adapter::ErasePage(int address) {
  // Erases a page by writing a page-sized run of 0xFF through WriteCode.
  return WriteCode(QByteArray(FlashPageSize(), char(0xFF)), address);
}

// The erase function takes the adapter's serial rather than an open connection. So the adapter is
// disconnected and the library reloaded first, and afterwards the adapter and target are
// reconnected. The return value is the erase result, even if reconnecting fails, in which case
// everything is torn down.
bool C2Adapter::EraseFlash(bool showErrors) {
  if (!adapterConnected_) return false;
  const QString serial = serial_;
  DisconnectAdapter();
  if (!OpenUsb()) return false;
  if (LogActive()) LogBlack(QStringLiteral("FLASHEraseUSB: ") + serial);
  const auto erase = library_->Function<SiUtilFlashEraseUsbFn>("FLASHEraseUSB");
  const auto text = std::make_shared<QByteArray>(serial.toLatin1());
  bool ok = false;
  {
    // The guard unloads the library even if the erase call throws.
    const ScopeGuard closeUsb([this] { CloseUsb(); });
    ok = Checked(true, "FLASHEraseUSB", [erase, text] { return erase(text->constData(), 1, 1); });
  }
  CloseUsb();
  if (!ConnectAdapter(serial, showErrors) || !ConnectToEsc(showErrors)) DisconnectAdapter();
  return ok;
}

bool C2Adapter::FlashFirmware(const QByteArray& image) {
  // Erases the whole flash, then writes the image from address 0. No write is attempted if the
  // erase fails.
  return EraseFlash() && WriteMemory(Code, image, 0);
}

bool C2Adapter::TargetCall(const char* name, const QString& logText) {
  if (LogActive()) LogBlack(logText + QLatin1Char(' '));
  const auto fn = library_->Function<SiUtilCallFn>(name);
  const bool ok = Checked(false, name, [fn] { return fn(); });
  return ok;
}

bool C2Adapter::TargetGo() {
  return TargetCall("SetTargetGo", QStringLiteral("SetTargetGo"));
}

bool C2Adapter::TargetHalt() {
  return TargetCall("SetTargetHalt", QStringLiteral("SetTargetHalt"));
}

bool C2Adapter::TargetResetCall() {
  return TargetCall("TargetReset", QStringLiteral("TargetReset"));
}

QStringList C2Adapter::Adapters() const {
  // The HID manager's toolstick list, or an empty list when there is no manager.
  return hid_ ? hid_->Toolsticks() : QStringList();
}

void C2Adapter::SetOnAdapterListChanged(AdapterListHandler handler) {
  adapterList_ = std::move(handler);
  // The new handler is called at once with the current list. False means no connected adapter was
  // removed.
  if (adapterList_) adapterList_(Adapters(), false);
}

void C2Adapter::HandleDeviceChange(const HidDeviceInfo& device, bool arrived) {
  // Devices that are not toolsticks are ignored. If the connected adapter's serial is removed, it
  // is disconnected before the list handler is told, with true.
  if (!HidManager::IsToolstick(device)) return;
  const bool removedConnected = !arrived && adapterConnected_ && device.serial == serial_;
  if (removedConnected) DisconnectAdapter();
  if (adapterList_) adapterList_(Adapters(), removedConnected);
}

}  // namespace quorix
