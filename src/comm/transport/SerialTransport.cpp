/*
 * Adapts SerialPort to Transport with 8 data bits, no parity, one stop bit, no flow control and
 * zero per-byte multipliers, so each read or write is bounded only by its constant, which the call
 * replaces with timeoutMs through a ScopedValue.
 */
#include "comm/transport/SerialTransport.h"

#include "base/ScopeGuard.h"

namespace quorix {

SerialTransport::SerialTransport(const QString& displayName) : port_(displayName) {
  port_.SetFraming(QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
  port_.SetFlowControl(QSerialPort::NoFlowControl);
  SerialPort::PortTimeouts& t = port_.Timeouts();
  t.readInterval = 0;
  t.readMultiplier = 0;
  t.writeMultiplier = 0;
}

int SerialTransport::Write(const QByteArray& data, int timeoutMs) {
  const ScopedValue timeout(port_.Timeouts().writeConstant, timeoutMs);
  return port_.Write(data);
}

QByteArray SerialTransport::Read(int count, int timeoutMs) {
  const ScopedValue timeout(port_.Timeouts().readConstant, timeoutMs);
  return port_.Read(count);
}

}  // namespace quorix
