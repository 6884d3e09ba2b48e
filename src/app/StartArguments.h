#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/DemoBench.h"

namespace quorix {

// What QuorixSuite's command line asks for, besides the standard options (answered before) and Qt's own
// options: --data-dir DIR, --demo [atmel|fc|simonk|c2|avr|isp] and the files to open.
struct StartArguments {
  QString dataDir;                        // empty: the usual data folder
  std::optional<DemoBench::Family> demo;  // --demo, and which ESCs
  QStringList files;                      // opened as a drop on the window opens them
  QString error;                          // a bad command line: what is wrong (exit code 2)

  // Reads `args` (without the program's name). Before the window system has taken its own options
  // (`qtOptionsLeft`), an argument with one dash is left to it (and what follows may be its value); after
  // that, one it left over is an error as an unknown "--" option always is.
  static StartArguments Parse(const QStringList& args, bool qtOptionsLeft);
};

}  // namespace quorix
