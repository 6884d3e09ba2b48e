#pragma once

#include "comm/transport/SerialPort.h"
#include "comm/transport/Transport.h"

namespace quorix {

// A transport over a serial port (QSerialPort through SerialPort, with its central error handling), 8 data
// bits, no parity, one stop bit, no flow control.
class SerialTransport : public Transport {
 public:
  // `displayName` names the device in the port's messages ("4-way Interface").
  explicit SerialTransport(const QString& displayName);

  QString Name() const override { return port_.PortName(); }
  void SetName(const QString& name) override { port_.SetPortName(name); }
  int BaudRate() const override { return port_.BaudRate(); }
  void SetBaudRate(int baud) override { port_.SetBaudRate(baud); }
  bool Open(bool showError) override { return port_.OpenPort(showError); }
  bool Close() override { return port_.ClosePort(); }
  bool Connected() const override { return port_.Connected(); }
  int Write(const QByteArray& data, int timeoutMs) override;
  QByteArray Read(int count, int timeoutMs) override;
  void ClearBuffers() override { port_.ClearBuffers(true, true); }
  void SetQuietErrors(bool quiet) override { port_.SetOpening(quiet); }

  SerialPort& Port() { return port_; }

 private:
  SerialPort port_;
};

}  // namespace quorix
