#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "PtyPair.h"

namespace quorix::sim {

// What sits on the signal wire behind a linker: it takes the bytes the linker puts on the wire and returns
// what the ESC answers to them, without the echo of the wire (the linker keeps its own echo to itself).
// An emulated ESC plugs in with a lambda over its in-process byte handler.
using WireDevice = std::function<QByteArray(const QByteArray&)>;

// The three settings an ArduinoUSBLinker keeps: the signal pin (Arduino pin numbering), the bit time of
// the one-wire signal in microseconds, and the serial baud rate.
struct ArduinoLinkerSettings {
  int pin = 2;
  int bitTime = 32;
  int baud = 19200;
  bool operator==(const ArduinoLinkerSettings&) const = default;
};

struct ArduinoLinkerConfig {
  // Where the power-on defaults live across runs; empty: the factory defaults at every start.
  QString stateFile;
  // > 0: the linker runs at this baud rate after start-up instead of its power-on default (not stored).
  int startBaud = 0;
  // The sketch runs this long after power-up (Start, PowerCycle): an Arduino's bootloader waits first, and
  // what comes before is lost.
  int startUpMs = 0;
  // Bytes take their time: on the serial side at the baud rate, on the wire at the bit time.
  bool pace = false;
  // The ESC on the signal wire; nothing: the wire stays silent.
  WireDevice wire;
};

// An ArduinoUSBLinker (an Arduino Nano whose sketch passes serial data to and from an ESC's signal wire) on
// a pseudo-terminal. It hears only what comes at its own baud rate (bytes at another rate are lost to
// framing errors) and answers its text commands with one settings line:
//   "$M<"            the settings line
//   "$M<P" + pin     a new signal pin, "$M<B" + bit time, "$M<R" + baud (the line still answers at the old
//                    rate, then the linker switches)
//   "$M<W"           store the settings as power-on defaults; the line then begins with "SAVED:"
// A command has no line end: it is complete when the serial line goes quiet. The settings line is
// "P<pin>:B<bit time>:R<baud>:PINS:D0:B8:C14:" and LF, the ports with the Arduino number of their bit 0.
// Every other byte goes to the ESC on the signal wire and the ESC's answer comes back.
class EmulatedArduinoLinker {
 public:
  explicit EmulatedArduinoLinker(ArduinoLinkerConfig config);
  ~EmulatedArduinoLinker();
  EmulatedArduinoLinker(const EmulatedArduinoLinker&) = delete;
  EmulatedArduinoLinker& operator=(const EmulatedArduinoLinker&) = delete;

  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  void Stop();
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }

  // The settings the linker runs with now, and the ones it starts with after power-up.
  ArduinoLinkerSettings Current();
  ArduinoLinkerSettings Stored();
  // Power off and on: the stored settings come back.
  void PowerCycle();
  // The commands the linker took, in order (without "$M<"; the first thousand), for checking what a
  // client sent.
  QList<QByteArray> Commands();
  // Baud rates the linker can be told to run at.
  static bool CanRunAt(int baud);
  // Arduino pin numbers that have a port bit on the linker's board.
  static bool HasPin(int pin);

 private:
  void Run();
  void Receive(const QByteArray& chunk, qint64 nowNs);
  void Idle(qint64 nowNs);
  // A finished command or wire data: what goes back to the serial side.
  QByteArray Execute(const QByteArray& command);
  QByteArray SettingsLine(bool saved) const;
  QByteArray PassToWire(const QByteArray& data);
  void LoadState();
  void SaveState();
  // At `paceBaud` when bytes take their time.
  void SendBack(const QByteArray& data, int paceBaud);

  ArduinoLinkerConfig config_;
  std::unique_ptr<PtyPair> pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;  // guards what follows
  ArduinoLinkerSettings current_;
  ArduinoLinkerSettings stored_;
  QByteArray command_;  // a command begun ("$...") and not yet complete
  qint64 lastByteNs_ = 0;
  qint64 sketchRunsNs_ = 0;  // when the sketch runs after power-up
  QList<QByteArray> commands_;
};

}  // namespace quorix::sim
