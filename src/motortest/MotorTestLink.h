#pragma once

#include <QtGlobal>
#include <array>

namespace quorix {

// The eight motor outputs of a flight controller, motor 1 first; 0 means no motor on that output.
inline constexpr int kMotorOutputs = 8;
using MotorValues = std::array<quint16, kMotorOutputs>;

// What the motor tests need of a flight controller: its MSP link up and down, its status and motor outputs,
// and new outputs sent. The flight-controller link implements it; the tests use a small fake. Every call
// may fail (false) without throwing; the failure is logged by the link.
class MotorTestLink {
 public:
  virtual ~MotorTestLink() = default;

  virtual bool IsConnected() const = 0;
  // Brings the MSP link up (an active passthrough is closed first); the link shows its own errors when
  // asked to.
  virtual bool ConnectMsp(bool showErrors) = 0;
  // Takes the MSP link down (leaving the flight controller's command line when it is in it).
  virtual void Disconnect() = 0;
  // Reads status and motors; `stopped`: not armed and no motor running. False when they could not be read;
  // the link shows why it refuses when asked to.
  virtual bool CheckMotorsStopped(bool& stopped, bool showErrors) = 0;
  virtual bool ReadStatus() = 0;
  virtual bool ReadMotors() = 0;
  // Sends eight new motor outputs; true when the flight controller acknowledged them.
  virtual bool SendMotorValues(const MotorValues& values) = 0;

  // As last read.
  virtual int EscCount() const = 0;
  virtual bool IsArmed() const = 0;
  virtual bool Is3D() const = 0;
  virtual int CycleTime() const = 0;
  virtual int MinCommand() const = 0;
  virtual int MaxThrottle() const = 0;
  virtual MotorValues MotorsRead() const = 0;
};

}  // namespace quorix
