#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FourWayBoard.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/transport/LoopbackTransport.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

// A 4-way connection against an emulated board: through a real pseudo-terminal and serial port with the
// board running on a thread of the test (StartBoard), or in-process through a loopback (StartLoopbackBoard).
class FourWayFixture : public ::testing::Test {
 protected:
  void StartBoard(FourWayBoardConfig config) {
    intf.reset();
    board = std::make_unique<FourWayBoard>(std::move(config));
    board->Start();
    intf = std::make_unique<FourWayConnection>();
    intf->SetPortName(board->PortPath());
  }
  void StartLoopbackBoard(FourWayBoardConfig config) {
    intf.reset();
    board = std::make_unique<FourWayBoard>(std::move(config));
    intf = std::make_unique<FourWayConnection>(LoopbackTransport::To(*board));
  }
  void StartBoard(std::vector<EscType> escs, int protocol = 108) {
    FourWayBoardConfig config;
    config.escs = std::move(escs);
    config.protocolVersion = protocol;
    StartBoard(std::move(config));
  }
  bool Connect(int mode, int esc = 1) {
    intf->SetInterfaceMode(mode);
    if (!intf->ConnectInterface(false)) return false;
    intf->SelectEsc(esc);
    return intf->ConnectEsc(false);
  }
  // The wire addresses of the requests of one command since the last ClearRequests.
  QList<int> Addresses(int command) {
    QList<int> out;
    for (const QByteArray& f : board->Requests())
      if (std::uint8_t(f[1]) == CommandCode(command)) out << (std::uint8_t(f[2]) << 8 | std::uint8_t(f[3]));
    return out;
  }
  int CountRequests(int command) { return int(Addresses(command).size()); }

  ScriptedMessages messages;
  std::unique_ptr<FourWayBoard> board;
  std::unique_ptr<FourWayConnection> intf;
};

inline const EscType kF330{Mcu::F330, BootloaderKind::SiLabsQxb};
inline const EscType kF390{Mcu::F390, BootloaderKind::SiLabsQxb};
inline const EscType kM8{Mcu::ATmega8, BootloaderKind::AtmelQxb};
inline const EscType kM168{Mcu::ATmega168, BootloaderKind::AtmelQxb};
inline const EscType kM8Sk{Mcu::ATmega8, BootloaderKind::AtmelSk};
inline const EscType kM168Sk{Mcu::ATmega168, BootloaderKind::AtmelSk};

// "equal" or the first differing offset, for readable failures on big blocks.
inline std::string Diff(const QByteArray& a, const QByteArray& b) {
  if (a == b) return "equal";
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "first difference at " + std::to_string(i);
  return "equal";
}
