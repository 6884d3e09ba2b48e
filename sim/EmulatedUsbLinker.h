#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "EmulatedSimonKEsc.h"
#include "PtyPair.h"

namespace quorix::sim {

// The two kinds of USB linker on a signal wire: an ArduinoUSBLinker (EmulatedArduinoLinker) and an
// Afro/Turnigy USB linker (EmulatedUsbLinker).
enum class LinkerKind { Afro, Arduino };
// "afro", "arduino" (letter case ignored).
std::optional<LinkerKind> ParseLinkerKind(const QString& name);

struct UsbLinkerConfig {
  UsbLinkerConfig() = default;
  explicit UsbLinkerConfig(int b, bool p = false) : baud(b), pace(p) {}

  int baud = 9600;    // the linker's serial baud rate (the rate the bytes are paced at)
  bool pace = false;  // bytes take their time at `baud` in both directions
};

// An Afro/Turnigy-style USB linker on a pseudo-terminal with an ESC on its signal wire: the bytes from the
// program go straight to the ESC and the ESC's answers come back, the echo of the one-wire line kept to the
// linker; it has no commands of its own. In-process (HandleBytes) it is the pass-through of any linker.
class EmulatedUsbLinker {
 public:
  EmulatedUsbLinker(EmulatedSimonKEsc& esc, UsbLinkerConfig config);
  ~EmulatedUsbLinker();
  EmulatedUsbLinker(const EmulatedUsbLinker&) = delete;
  EmulatedUsbLinker& operator=(const EmulatedUsbLinker&) = delete;

  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  void Stop();
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }

  // In-process: the bytes the program wrote; what comes back.
  QByteArray HandleBytes(const QByteArray& in);
  bool HungUp() const { return false; }

 private:
  void Run();

  EmulatedSimonKEsc& esc_;
  UsbLinkerConfig config_;
  std::unique_ptr<PtyPair> pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace quorix::sim
