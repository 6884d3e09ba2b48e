#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "comm/fc/FcInfo.h"
#include "comm/fc/MspProtocol.h"
#include "comm/transport/Transport.h"

namespace quorix {

// The link to a flight controller over its USB serial port, in the MultiWii Serial Protocol: identifies the
// controller, checks that no motor is armed or running, reads and drives the motor values, and hands its
// line to the ESCs: the serial 1-wire passthrough (one ESC at a time, its bootloader on the line) or the
// 4-way passthrough (the controller itself speaks the 4-way protocol until the 4-way exit).
class FlightControllerLink {
 public:
  static constexpr int kDefaultBaudRate = 115200;
  static constexpr int kMotors = msp::kMotorCount;
  // The passthrough ESC before the passthrough is initialised, and once initialised without an ESC.
  static constexpr int kNoPassthrough = 0;
  static constexpr int kNoEsc = 255;

  enum class Passthrough { None, OneWire, FourWay };
  using MotorValues = std::array<int, kMotors>;

  // Over the given line; without one over a serial port named "COM1" until SetPortName.
  explicit FlightControllerLink(std::unique_ptr<Transport> line = nullptr);
  ~FlightControllerLink();
  FlightControllerLink(const FlightControllerLink&) = delete;
  FlightControllerLink& operator=(const FlightControllerLink&) = delete;

  // ---- Port ----------------------------------------------------------------------------------------
  Transport& Line() { return *line_; }
  const Transport& Line() const { return *line_; }
  // The settle times the controller is given (the passthrough's start and switches, the pauses of the
  // reboot wait): by default a wait that keeps the windows alive; an emulator in the same process needs
  // none.
  using Waiter = std::function<void(int ms)>;
  void SetWaiter(Waiter wait) { wait_ = std::move(wait); }
  // A different port first disconnects.
  void SetPortName(const QString& name);
  QString PortName() const { return line_->Name(); }
  void SetBaudRate(int baud);
  int BaudRate() const { return line_->BaudRate(); }
  // "FC MSP" until the variant is known, then e.g. "BTFL MSP".
  QString LinkName() const;

  // ---- Connection ----------------------------------------------------------------------------------
  // Opens the port and identifies the controller (recovering one left in its passthrough or its command
  // line); the error box with showErrors.
  bool ConnectMsp(bool showErrors);
  // ConnectMsp, the motor check, and the serial 1-wire passthrough initialised; with `fourWayFallback` a
  // controller that refuses it is asked for the 4-way passthrough (MSP_SET_PASSTHROUGH) instead, and one
  // message names the controller when neither answers. A failure disconnects.
  bool ConnectPassthrough(bool showErrors, bool fourWayFallback = false);
  // Switches the 1-wire passthrough to ESC n (1..GetEscCount()); the port is closed afterwards, for the
  // bootloader connection to open.
  bool SelectPassthroughEsc(int n);
  // Leaves the command line (leaveCli) or the passthrough (with a reboot), closes the port, forgets what
  // was read. Always true.
  bool Disconnect(bool leaveCli);
  bool Connected() const { return connected_; }
  bool InCliMode() const { return cliMode_; }
  bool IsPassthroughActive() const { return connected_ && passthroughEsc_ != kNoPassthrough; }
  Passthrough PassthroughKind() const { return passthrough_; }
  // 0: not initialised, 255: initialised without an ESC, else the ESC switched through.
  int PassthroughEsc() const { return passthroughEsc_; }
  // In the passthrough the ESC count it reported; outside it the highest motor whose output the
  // controller reported; otherwise the board table's.
  int GetEscCount() const;
  // The controller left the 4-way passthrough (after the 4-way exit): it speaks MSP again.
  void FourWayPassthroughEnded();

  // ---- Identification ----------------------------------------------------------------------------------
  bool Identify();
  const FcIdentity& Identity() const { return identity_; }
  const FcBoard& Board() const;
  QString GetVersionText() const { return identity_.VersionText(); }

  // ---- Status and motors -------------------------------------------------------------------------------
  // Status, 3D values, misc values and motors read: `stopped` when no motor runs and the controller is not
  // armed. With showErrors a controller that is not stopped is reported in an error box. True when status
  // and motors could be read.
  bool CheckMotorsStopped(bool& stopped, bool showErrors);
  bool ReadStatus();
  bool ReadFeatures();
  bool ReadMisc();
  bool Read3d();
  // MSP_MISC must have been read.
  bool ReadMotors();
  const FcStatus& Status() const { return status_; }
  const FcMisc& Misc() const { return misc_; }
  const Fc3d& ThreeD() const { return threeD_; }
  std::uint32_t Features() const { return features_; }
  bool Feature3d() const { return (features_ >> msp::kFeature3dBit) & 1U; }
  bool Armed() const { return status_.Armed(); }
  // The value at which a motor stands still: neutral3d with the 3D feature, else mincommand.
  int MotorStopValue() const;

  // Motors 1..8.
  bool IsMotorPresent(int i) const;
  bool IsMotorRunning(int i) const;
  int GetMotorValue(int i) const;
  const MotorValues& GetMotorValues() const { return motors_; }
  int MotorsPresent() const;
  int MotorsRunning() const;
  void SetMotorValue(int i, int value);
  void SetMotorValues(const MotorValues& values) { toSend_ = values; }
  // The present motors among 1..GetEscCount().
  void SetAllMotorValues(int value);
  const MotorValues& MotorValuesToSend() const { return toSend_; }
  // MSP_SET_MOTOR with the values to send; false when the controller refuses (armed) or does not answer.
  bool SendMotorValues();

  // ---- Other requests --------------------------------------------------------------------------------
  // Reboots the controller and waits up to 10 s until it answers again.
  bool Reboot();
  // Makes the controller a 4-way interface (MSP_SET_PASSTHROUGH): the ESC count it found, -1 when it
  // refuses or does not answer.
  int StartFourWayPassthrough();
  // One request and its reply (its payload in `reply` when given).
  bool Request(std::uint8_t command, const QByteArray& payload = {}, QByteArray* reply = nullptr);
  // The last reply failed as an error reply "$M!".
  bool LastReplyRefused() const { return refused_; }

 private:
  bool OpenPort(bool showErrors);
  bool Send(std::uint8_t command, const QByteArray& payload);
  bool Receive(std::uint8_t command, QByteArray& payload);
  void ClearInput();
  bool OneWireInit();
  bool OneWireDisable(bool force);
  bool WaitForReboot(int timeoutMs);
  QString ClearCli();
  QString CollectCli(int byteTimeoutMs);
  bool EnterCli();
  bool ExitCli();
  void ResetDecoded();
  void DecodeApiVersion(const QByteArray& p);
  void DecodeBoardInfo(const QByteArray& p);
  void DecodeBuildInfo(const QByteArray& p);
  void ShowPassthroughFailure(bool fourWayTried) const;
  void LogValue(const QString& name, const QString& value) const;

  std::unique_ptr<Transport> line_;
  Waiter wait_;
  bool connected_ = false;
  bool cliMode_ = false;
  int passthroughEsc_ = kNoPassthrough;
  Passthrough passthrough_ = Passthrough::None;
  bool firstSwitchDone_ = false;
  int passthroughEscCount_ = 0;
  bool refused_ = false;

  FcIdentity identity_;
  FcMisc misc_;
  bool miscRead_ = false;
  Fc3d threeD_;
  std::uint32_t features_ = 0;
  FcStatus status_;
  MotorValues motors_{};
  MotorValues toSend_{};
};

}  // namespace quorix
