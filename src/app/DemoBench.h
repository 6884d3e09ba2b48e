#pragma once

#include <QString>
#include <memory>

#include "workflow/InterfaceCatalogue.h"

namespace quorix::sim {
class FourWayBoard;
}

namespace quorix {

// The bench of `QuorixSuite --demo`: an emulated 4-way board with four ESCs on a pseudo-terminal, served
// from a thread of the program until the bench is destroyed. ESC 4 runs in MULTI mode while the others
// run MAIN, so the multiple-ESC check has something to report. `--demo c2` is a C2 adapter instead: the
// emulated adapter library, a SiLabs ESC with a demonstration image on it, and the adapter listed as an
// attached Toolstick.
class DemoBench {
 public:
  enum class Family { SiLabs, Atmel, C2 };
  // The serial number of the emulated C2 adapter.
  static constexpr const char* kC2Serial = "EC30000001";

  // Throws std::runtime_error when no pseudo-terminal can be had.
  explicit DemoBench(Family family);
  ~DemoBench();
  DemoBench(const DemoBench&) = delete;
  DemoBench& operator=(const DemoBench&) = delete;

  // The board's port, or the C2 adapter's serial number.
  QString PortPath() const;
  // What the port box shows after the port's name.
  QString Description() const;
  // The interface the bench is read with: [D] for SiLabs, [2] for Atmel, [A] for the C2 adapter.
  InterfaceId Interface() const;
  sim::FourWayBoard& Board() { return *board_; }

 private:
  Family family_;
  std::unique_ptr<sim::FourWayBoard> board_;
  void* c2Library_ = nullptr;  // the emulated adapter library, held loaded with its chip
};

}  // namespace quorix
