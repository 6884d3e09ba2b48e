#pragma once

#include <QByteArray>
#include <cstdint>

namespace quorix {

// The MultiWii Serial Protocol, version 1, as flight controllers speak it on their USB serial port: the
// command codes, the frame's fixed bytes and its checksum. A request is "$M<", the payload size, the command,
// the payload and the checksum; a reply starts "$M>" (or "$M!" when the controller refuses the command).
namespace msp {

inline constexpr char kPreamble1 = '$';
inline constexpr char kPreamble2 = 'M';
inline constexpr char kToController = '<';
inline constexpr char kFromController = '>';
inline constexpr char kError = '!';
// "$M<" + size + command + checksum.
inline constexpr int kFrameOverhead = 6;
inline constexpr int kMaxPayload = 255;

inline constexpr std::uint8_t MSP_API_VERSION = 1;
inline constexpr std::uint8_t MSP_FC_VARIANT = 2;
inline constexpr std::uint8_t MSP_FC_VERSION = 3;
inline constexpr std::uint8_t MSP_BOARD_INFO = 4;
inline constexpr std::uint8_t MSP_BUILD_INFO = 5;
inline constexpr std::uint8_t MSP_FEATURE = 36;
inline constexpr std::uint8_t MSP_REBOOT = 68;
inline constexpr std::uint8_t MSP_IDENT = 100;
inline constexpr std::uint8_t MSP_STATUS = 101;
inline constexpr std::uint8_t MSP_MOTOR = 104;
inline constexpr std::uint8_t MSP_MISC = 114;
inline constexpr std::uint8_t MSP_3D = 124;
inline constexpr std::uint8_t MSP_SET_MOTOR = 214;
// The serial 1-wire passthrough: 0xFF starts it (the reply is the ESC count), n - 1 switches to ESC n.
inline constexpr std::uint8_t MSP_SET_1WIRE = 243;
// The controller becomes a 4-way interface (empty payload or 0xFF 0x00); the reply is the ESC count.
inline constexpr std::uint8_t MSP_SET_PASSTHROUGH = 245;

inline constexpr std::uint8_t k1WireInit = 0xFF;
inline constexpr int kMotorCount = 8;
// MSP_FEATURE: the motors run both ways around neutral3d.
inline constexpr int kFeature3dBit = 12;
// MSP_STATUS mode flags: the controller is armed.
inline constexpr int kArmedBit = 0;
// The byte that leaves the 1-wire passthrough: one zero at this baud rate, which the controller sees as a
// break on its line.
inline constexpr int k1WireExitBaud = 4800;

// Appends a 16-bit value, little-endian as every value of a payload.
inline void PutU16(QByteArray& payload, int value) {
  payload.append(static_cast<char>(value & 0xFF)).append(static_cast<char>((value >> 8) & 0xFF));
}

// XOR of the size, the command and every payload byte.
inline std::uint8_t Checksum(std::uint8_t size, std::uint8_t command, const QByteArray& payload) {
  std::uint8_t sum = size ^ command;
  for (const char c : payload) sum ^= static_cast<std::uint8_t>(c);
  return sum;
}

}  // namespace msp

}  // namespace quorix
