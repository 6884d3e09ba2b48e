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

enum class LinkerKind { Afro, Arduino };
// "afro", "arduino" (letter case ignored).
std::optional<LinkerKind> ParseLinkerKind(const QString& name);

struct UsbLinkerConfig {
  UsbLinkerConfig() = default;
  UsbLinkerConfig(LinkerKind k, int b, bool p = false) : kind(k), baud(b), pace(p) {}

  LinkerKind kind = LinkerKind::Afro;
  int baud = 9600;    // the linker's serial baud rate (the rate the bytes are paced at)
  bool pace = false;  // bytes take their time at `baud` in both directions
};

// A USB linker on a pseudo-terminal with an ESC on its signal wire: the bytes from the program go to the
// ESC and the ESC's answers come back, the echo of the one-wire line kept to the linker. The
// ArduinoUSBLinker also takes its own commands ("$M<" ...) when they come on a quiet line; the settings
// handler answers them (by default the linker has no settings to tell and says nothing).
class EmulatedUsbLinker {
 public:
  // The linker's answer to one of its commands; empty: none.
  using SettingsHandler = std::function<QByteArray(const QByteArray& command)>;

  EmulatedUsbLinker(EmulatedSimonKEsc& esc, UsbLinkerConfig config);
  ~EmulatedUsbLinker();
  EmulatedUsbLinker(const EmulatedUsbLinker&) = delete;
  EmulatedUsbLinker& operator=(const EmulatedUsbLinker&) = delete;

  void SetSettingsHandler(SettingsHandler handler);
  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  void Stop();
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }
  // Bytes that crossed the program's line in both directions.
  qint64 LineBytes() const { return lineBytes_; }

  // In-process: the bytes the program wrote; what comes back.
  QByteArray HandleBytes(const QByteArray& in);
  bool HungUp() const { return false; }

 private:
  void Run();
  QByteArray Pass(const QByteArray& in);

  EmulatedSimonKEsc& esc_;
  UsbLinkerConfig config_;
  std::unique_ptr<PtyPair> pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<qint64> lineBytes_{0};
  std::mutex mutex_;
  SettingsHandler settings_;
  QByteArray command_;  // an ArduinoUSBLinker command coming in
};

}  // namespace quorix::sim
