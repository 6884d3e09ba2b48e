#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FourWayBoard.h"
#include "comm/UniSerialInterface.h"
#include "support/ScriptedMessages.h"

// A 4-way connection on a real pseudo-terminal against an emulated board running on a thread of the test.
class FourWayFixture : public ::testing::Test {
 protected:
  void StartBoard(TFourWayBoardConfig config) {
    intf.reset();
    board = std::make_unique<TFourWayBoard>(std::move(config));
    board->Start();
    intf = std::make_unique<TUniSerialInterface>();
    intf->SetPortName(board->PortPath());
  }
  void StartBoard(std::vector<TSimEscType> escs, int protocol = 108) {
    TFourWayBoardConfig config;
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

  TScriptedMessages messages;
  std::unique_ptr<TFourWayBoard> board;
  std::unique_ptr<TUniSerialInterface> intf;
};

inline const TSimEscType kF330{TSimMcu::F330, TSimBootloader::SiLabsQxb};
inline const TSimEscType kF390{TSimMcu::F390, TSimBootloader::SiLabsQxb};
inline const TSimEscType kM8{TSimMcu::ATmega8, TSimBootloader::AtmelQxb};
inline const TSimEscType kM168{TSimMcu::ATmega168, TSimBootloader::AtmelQxb};
inline const TSimEscType kM8Sk{TSimMcu::ATmega8, TSimBootloader::AtmelSk};
inline const TSimEscType kM168Sk{TSimMcu::ATmega168, TSimBootloader::AtmelSk};

// "equal" or the first differing offset, for readable failures on big blocks.
inline std::string Diff(const QByteArray& a, const QByteArray& b) {
  if (a == b) return "equal";
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "first difference at " + std::to_string(i);
  return "equal";
}
