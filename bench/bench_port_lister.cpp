// The reference for `quorix-cli ports`: a minimal Qt program that lists the serial ports, one enumeration
// of the system's ports, each printed with its description.

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    std::printf("%s %s\n", qPrintable(info.portName()), qPrintable(info.description()));
  return 0;
}
