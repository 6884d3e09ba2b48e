// 4-way protocol replies: a board whose answers come from the input (ReplyScript, after one choice byte),
// reached through the loopback, and the work of a session with one ESC in the interface mode the choice
// byte picks (CommSessions).
#include "CommSessions.h"
#include "FuzzSupport.h"
#include "ReplyScript.h"
#include "comm/fourway/FourWayConnection.h"
#include "comm/fourway/FourWayFrameCodec.h"
#include "comm/transport/LoopbackTransport.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  if (size < 1) return 0;
  fuzz::ReplyScript board(fuzz::Bytes(data + 1, size - 1), data[0] & 0x04, FourWayFrameCodec::kHeaderSize);
  FourWayConnection connection(LoopbackTransport::To(board));
  fuzz::RunFourWaySession(connection, data[0]);
  return 0;
}
