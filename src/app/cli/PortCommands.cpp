/*
 * Implements "ports", which lists serial ports through GetComPortList. With --json, each port's
 * name and displayed line go through PrintListing. Otherwise the displayed lines are printed one
 * per line, below a header unless --no-header is given.
 */
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "base/DataFolder.h"
#include "comm/transport/PortDiscovery.h"

namespace quorix {

namespace {

int Ports(const CliArgs& args) {
  // The data folder is set before the list is built, because its Settings/ExtraPorts.cfg adds
  // ports.
  if (args.IsSet(QStringLiteral("data-dir"))) SetDataFolder(args.Value(QStringLiteral("data-dir")));
  QList<PortEntry> ports;
  GetComPortList(ports, false);
  if (args.IsSet(QStringLiteral("json"))) {
    QList<QStringList> rows;
    // Each JSON row pairs the port name with the line the drop-down shows.
    for (const PortEntry& port : ports) rows << QStringList{port.portName, port.displayName};
    PrintListing(args, {QStringLiteral("port"), QStringLiteral("shown")}, rows);
    return CliExit::Ok;
  }
  // The lines as the drop-downs show them, the names padded to eight characters: so is the header.
  QString text =
      args.IsSet(QStringLiteral("no-header")) ? QString() : QStringLiteral("PORT     DESCRIPTION\n");
  for (const PortEntry& port : ports) text += port.displayName + QLatin1Char('\n');
  Out(text);
  return CliExit::Ok;
}

}  // namespace

std::vector<CliCommand> PortCommands() {
  return {{{QStringLiteral("ports"),
            {},
            [] {
              std::vector<CliOption> options{
                  {QStringLiteral("data-dir"), QStringLiteral("DIR"),
                   QStringLiteral("the data folder whose Settings/ExtraPorts.cfg lists more ports")}};
              for (const CliOption& o : ListingOptions()) options.push_back(o);
              return options;
            }(),
            QStringLiteral("Lists the serial ports as the port drop-downs show them."),
            QStringLiteral(
                "Below a header line, each line: the port name padded to eight characters and the device's\n"
                "description; \" *NA\" marks a port that cannot be opened (in use, or no permission).\n"
                "--json gives each port's name and the line shown.")},
           Ports}};
}

}  // namespace quorix
