#pragma once

#include <QByteArray>
#include <initializer_list>
#include <utility>

#include "settings/EscSettings.h"

namespace quorix {

// Settings blocks for tests, built byte by byte (not with the encoder under test).

struct BlockFields {
  EscModeKind mode = EscModeKind::Main;
  int layoutRevision = 20;
  int main = 14;
  int sub = 4;
  QByteArray layout = "XP_7A";
  QByteArray mcu = "#QUORIX#F330#";
  QByteArray name = "Front left";
};

// A 112-byte block as the firmware leaves it: erased except for identity, mode word and texts.
inline QByteArray MakeBlock(const BlockFields& s) {
  QByteArray block(kEepBlockSize, char(0xFF));
  block[0] = char(s.main);
  block[1] = char(s.sub);
  block[2] = char(s.layoutRevision);
  const char words[3][2] = {{char(0xA5), 0x5A}, {0x5A, char(0xA5)}, {0x55, char(0xAA)}};
  block[13] = words[int(s.mode)][0];
  block[14] = words[int(s.mode)][1];
  block.replace(64, 16, ('#' + s.layout + '#').leftJustified(16, ' '));
  block.replace(80, 16, s.mcu.leftJustified(16, ' '));
  block.replace(96, 16, s.name.leftJustified(16, ' '));
  return block;
}

// The block with the given bytes set (offset, value).
inline QByteArray WithBytes(QByteArray block, std::initializer_list<std::pair<int, int>> bytes) {
  for (const auto& [offset, value] : bytes) block[offset] = char(value);
  return block;
}

// The block with every parameter byte (offsets 3 to 38, the mode word aside) set to its own offset.
inline QByteArray WithOffsetValues(QByteArray block) {
  for (int i = 3; i <= 38; ++i)
    if (i != 13 && i != 14) block[i] = char(i);
  return block;
}

}  // namespace quorix
