#pragma once

#include <QString>
#include <memory>

#include "workflow/InterfaceCatalogue.h"

namespace quorix::sim {
class FourWayBoard;
class Stk500v1Device;
}  // namespace quorix::sim

namespace quorix {

// The bench of `QuorixSuite --demo`: an emulated 4-way board with four ESCs on a pseudo-terminal, served
// from a thread of the program until the bench is destroyed. ESC 4 runs in MULTI mode while the others
// run MAIN, so the multiple-ESC check has something to report.
class DemoBench {
 public:
  // SiLabs and Atmel: a 4-way board with four ESCs; Isp: an ArduinoISP with an ATmega8 ESC behind it.
  enum class Family { SiLabs, Atmel, Isp };

  // Throws std::runtime_error when no pseudo-terminal can be had.
  explicit DemoBench(Family family);
  ~DemoBench();
  DemoBench(const DemoBench&) = delete;
  DemoBench& operator=(const DemoBench&) = delete;

  QString PortPath() const;
  // What the port box shows after the port's name.
  QString Description() const;
  // The interface the bench is read with: [D] for SiLabs, [2] for Atmel, the ISP interface for Isp.
  InterfaceId Interface() const;
  // The ISP programmer the bench is reached with ("" without one).
  QString IspProgrammer() const;
  sim::FourWayBoard& Board() { return *board_; }

 private:
  Family family_;
  std::unique_ptr<sim::FourWayBoard> board_;
  std::unique_ptr<sim::Stk500v1Device> isp_;
};

}  // namespace quorix
