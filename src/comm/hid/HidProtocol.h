#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace quorix {

// The USB HID devices of vendor 0x10C4 the program knows, the FVT linker's reports, and the small interface
// through which the program reaches HID devices: the system's (hidapi) or an emulated one behind the same
// interface.

inline constexpr std::uint16_t kHidVendorSiLabs = 0x10C4;
inline constexpr std::uint16_t kToolstickProductId = 0x8044;
inline constexpr std::uint16_t kToolstickProductId2 = 0x8253;
inline constexpr std::uint16_t kFvtLinkerProductId = 0x8468;

// FVT linker reports: data go out as report 2 ([2, payload length, payload..., zeros]); commands as report
// 253 ([253, text..., zeros], 9 bytes). Every input report's data are [payload length, payload...].
inline constexpr std::uint8_t kFvtDataReport = 2;
inline constexpr std::uint8_t kFvtCommandReport = 253;
inline constexpr int kFvtCommandReportLength = 9;
inline constexpr std::uint8_t kFvtConnectAnswer = 0xD7;  // first byte of the answer to "CONN"
inline constexpr int kFvtReportLength = 64;              // the linker's output report, report ID included

// Emulated HID devices served to other processes (quorix-sim) on Unix-domain sockets: each device is a
// socket "*.hid" in EmulatedHidFolder(). The stream carries messages [type, length low, length high,
// bytes...]. On every connection the device first sends its descriptor (kHidSocketDescriptor: vendor id,
// product id, output report length, each 16 bits low byte first, then the serial number and the product
// string, each [length, UTF-8 bytes...]). The program sends output reports (report ID first) as
// kHidSocketWrite (the normal write) or kHidSocketSetOutput (the set-output-report call); the device sends
// its input reports as kHidSocketInput, report ID first, as the system's HID driver gives them.
inline constexpr std::uint8_t kHidSocketDescriptor = 'D';
inline constexpr std::uint8_t kHidSocketWrite = 'W';
inline constexpr std::uint8_t kHidSocketSetOutput = 'S';
inline constexpr std::uint8_t kHidSocketInput = 'I';
inline constexpr int kHidSocketMaxMessage = 1024;  // longer messages are a broken stream
inline constexpr char kHidSocketSuffix[] = ".hid";
// The FVT linker's input reports are numbered like its data output reports.
inline constexpr std::uint8_t kFvtInputReport = kFvtDataReport;

// One message of the socket stream.
struct HidSocketMessage {
  std::uint8_t type = 0;
  QByteArray bytes;
};

inline QByteArray HidSocketFrame(std::uint8_t type, const QByteArray& bytes) {
  QByteArray out;
  out.append(static_cast<char>(type));
  out.append(static_cast<char>(bytes.size() & 0xFF));
  out.append(static_cast<char>((bytes.size() >> 8) & 0xFF));
  return out + bytes;
}

// Takes the first whole message off the front of `input`; empty while it is incomplete, and with `broken`
// set when it announces more than kHidSocketMaxMessage bytes.
inline std::optional<HidSocketMessage> TakeHidSocketMessage(QByteArray& input, bool& broken) {
  broken = false;
  if (input.size() < 3) return std::nullopt;
  const int length = std::uint8_t(input[1]) | (std::uint8_t(input[2]) << 8);
  broken = length > kHidSocketMaxMessage;
  if (broken || input.size() < 3 + length) return std::nullopt;
  HidSocketMessage m{std::uint8_t(input[0]), input.mid(3, length)};
  input.remove(0, 3 + length);
  return m;
}

// The address of the socket file `path`; false when the path is too long for one.
inline bool HidSocketAddress(const QString& path, sockaddr_un& address) {
  const QByteArray name = QFile::encodeName(path);
  address = sockaddr_un{};
  if (name.size() >= qsizetype(sizeof address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
  return true;
}

// Where emulated HID devices announce themselves: quorix-sim/ in the user's runtime folder
// ($XDG_RUNTIME_DIR), or a folder of the user's own in the temporary folder when there is none.
inline QString EmulatedHidFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return runtime + QStringLiteral("/quorix-sim");
  return QDir::tempPath() + QStringLiteral("/quorix-sim-") + QString::number(getuid());
}

// One HID device as an enumeration lists it.
struct HidDeviceInfo {
  QString path;  // what Open takes
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  QString serial;
  QString product;
  int deviceNumber = 0;  // the device's instance number (its place in the system's list)
};

// An opened HID device.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // The output report's length in bytes, report ID included.
  virtual int OutputReportLength() const = 0;
  // Sends one output report (report ID first) with the normal write.
  virtual bool WriteReport(const QByteArray& report) = 0;
  // Sends one output report (report ID first) with the set-output-report call.
  virtual bool SetOutputReport(const QByteArray& report) = 0;
  // The data of the next input report (without a report ID); empty when none came within `timeoutMs`.
  virtual QByteArray ReadReport(int timeoutMs) = 0;
  virtual QString ProductString() const = 0;
  // The system's text for the last failure.
  virtual QString ErrorText() const = 0;
};

// The HID devices of the system, or of an emulation.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Null with `error` set when the device cannot be opened.
  virtual std::unique_ptr<HidDevice> Open(const HidDeviceInfo& info, QString* error) = 0;
};

}  // namespace quorix
