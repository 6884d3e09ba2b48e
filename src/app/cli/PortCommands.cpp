#include "base/DataFolder.h"
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "comm/PortDiscovery.h"

namespace quorix {

namespace {

int Ports(const CliArgs& args) {
  if (args.IsSet(QStringLiteral("data-dir"))) SetDataFolder(args.Value(QStringLiteral("data-dir")));
  QList<PortEntry> ports;
  GetComPortList(ports, false);
  for (const PortEntry& port : ports) Out(port.displayName + QLatin1Char('\n'));
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> PortCommands() {
  return {{{QStringLiteral("ports"),
            {},
            {{QStringLiteral("data-dir"), QStringLiteral("DIR"),
              QStringLiteral("the data folder whose Settings/ExtraPorts.cfg lists more ports")}},
            QStringLiteral("Lists the serial ports as the port drop-downs show them."),
            QStringLiteral("Each line: the port name padded to eight characters and the device's description;\n"
                           "\" *NA\" marks a port that cannot be opened (in use, or no permission).")},
           Ports}};
}

}  // namespace quorix
