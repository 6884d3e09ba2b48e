#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "EmulatedBootloaderEsc.h"
#include "EmulatedEsc.h"
#include "FourWayBoard.h"
#include "PtyPair.h"

namespace quorix::sim {

// Faults an emulated flight controller injects on request. Request counts are 1-based and count every
// valid MSP request it received; 0 means "never".
struct FlightControllerFaults {
  int silentAfter = 0;      // after this request the controller answers nothing more
  int corruptReply = 0;     // the reply to this request carries a wrong checksum
  int longReply = 0;        // the reply to this request announces more data than it carries
  int errorReply = 0;       // the reply to this request is an error frame "$M!"
  int stopAfterBytes = 0;   // after passing this many bytes through a passthrough it answers nothing more
  bool startInCli = false;  // the controller starts in its command line (it answers no MSP there)

  // "silent:N", "corrupt:N", "long:N", "error:N", "stop:N", "cli", several separated by commas. Nullopt with
  // `error` set for anything else.
  static std::optional<FlightControllerFaults> Parse(const QString& text, QString* error);
};

// Which passthroughs the controller offers: the serial 1-wire (MSP_SET_1WIRE), the 4-way
// (MSP_SET_PASSTHROUGH), both or none.
enum class FcPassthroughs { None, OneWire, FourWay, Both };
std::optional<FcPassthroughs> ParseFcPassthroughs(const QString& text);

struct FlightControllerConfig {
  FcPassthroughs passthrough = FcPassthroughs::Both;
  int escs = 4;  // 1..8 motors, each with its ESC
  EscType esc;   // the ESCs' MCU and bootloader
  // "BTFL", "CLFL", "BAFL", "INAV", "MWII" (answers only MSP_IDENT, as old MultiWii firmware).
  QString variant = QStringLiteral("BTFL");
  int apiMajor = 1;
  int apiMinor = 40;
  int versionMajor = 4;
  int versionMinor = 2;
  int versionPatch = 0;
  QString board = QStringLiteral("AFNA");
  bool armed = false;
  bool feature3d = false;
  bool reportEscCount = true;  // the 1-wire init reply carries the ESC count
  int paceBaud = 0;    // > 0: every byte takes its time at this baud rate; < 0: at the rate the program set
  int rebootMs = 300;  // how long a reboot keeps the controller silent
  FlightControllerFaults faults;
};

// An emulated flight controller on its USB serial port: MSP identification, status with the armed flag,
// motor values and MSP_SET_MOTOR (refused while armed, each command recorded), reboot, the command line, and
// its ESCs behind the serial 1-wire passthrough (emulated Quorix bootloader ESCs, one switched onto the line
// at a time) and the 4-way passthrough (an emulated 4-way interface until its exit command). It serves a
// pseudo-terminal from a thread of its own (Start) or an in-process caller (HandleBytes).
class EmulatedFlightController {
 public:
  using MotorValues = std::array<int, 8>;
  struct MotorCommand {
    MotorValues values{};
    bool refused = false;  // the controller was armed and refused it
  };
  enum class Mode { Msp, Cli, OneWire, FourWay, Rebooting };

  explicit EmulatedFlightController(FlightControllerConfig config);
  ~EmulatedFlightController();
  EmulatedFlightController(const EmulatedFlightController&) = delete;
  EmulatedFlightController& operator=(const EmulatedFlightController&) = delete;

  // Opens a pseudo-terminal (throws std::runtime_error when none can be had) and serves it.
  void Start();
  void Stop();
  QString PortPath() const { return pty_ ? pty_->SlavePath() : QString(); }

  // In-process: the bytes the program wrote; what comes back at once. The line's baud rate (which tells
  // the 1-wire exit) comes from `baud` when set.
  QByteArray HandleBytes(const QByteArray& in);
  void SetLineBaudSource(std::function<int()> baud) { baudSource_ = std::move(baud); }
  bool HungUp() const { return false; }

  const FlightControllerConfig& Config() const { return config_; }
  Mode CurrentMode();
  // The ESC switched through the 1-wire passthrough (1-based), 0 for none.
  int PassthroughEsc();
  void SetArmed(bool armed);
  // A motor turned by something else than the program (the transmitter).
  void SetMotor(int motor, int value);
  MotorValues Motors();
  int MotorStopValue() const;
  QList<MotorCommand> MotorCommands();
  // The MSP commands received so far, in order.
  QList<int> Requests();
  void InjectFaults(const FlightControllerFaults& faults);
  // Bytes that crossed the line in both directions.
  qint64 LineBytes();

  // The ESCs behind the passthroughs (n is 1-based): the one-wire bootloader ESCs and the 4-way board with
  // its own ESCs.
  EmulatedBootloaderEsc& OneWireEsc(int n) { return *oneWire_[static_cast<std::size_t>(n - 1)]; }
  FourWayBoard& FourWay() { return *fourWay_; }
  // Memory of ESC n behind the passthrough the controller offers first (1-wire, else 4-way).
  QByteArray Flash(int n);
  QByteArray Eeprom(int n);

 private:
  void Run();
  void Receive(const QByteArray& chunk, QByteArray& out);
  void ReceiveMsp(QByteArray& out);
  void ReceiveCli(QByteArray& out);
  void HandleRequest(std::uint8_t command, const QByteArray& payload, QByteArray& out);
  QByteArray Answer(std::uint8_t command, const QByteArray& payload, bool& refused);
  void Reply(std::uint8_t command, const QByteArray& payload, bool refused, QByteArray& out);
  void Reboot();
  int LineBaud() const;
  bool OffersOneWire() const;
  bool OffersFourWay() const;
  bool Silent() const { return faults_.silentAfter > 0 && requests_.size() >= faults_.silentAfter; }

  FlightControllerConfig config_;
  std::vector<std::unique_ptr<EmulatedBootloaderEsc>> oneWire_;
  std::unique_ptr<FourWayBoard> fourWay_;
  std::unique_ptr<PtyPair> pty_;
  std::function<int()> baudSource_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  // Under mutex_.
  Mode mode_ = Mode::Msp;
  qint64 rebootEndNs_ = 0;
  bool oneWireReady_ = false;  // the 1-wire passthrough was initialised
  int passthroughEsc_ = 0;
  bool armed_ = false;
  MotorValues motors_{};
  QList<MotorCommand> motorCommands_;
  QList<int> requests_;
  QByteArray input_;
  QByteArray cliLine_;
  int fourWayRequestsSeen_ = 0;
  qint64 passedThrough_ = 0;  // bytes handed to the ESCs through a passthrough
  bool stopped_ = false;
  qint64 lineBytes_ = 0;
  FlightControllerFaults faults_;
};

}  // namespace quorix::sim
