// One-wire bootloader replies: an ESC whose answers come from the input (ReplyScript, after one choice
// byte), reached through the loopback, and the work of a session with it (CommSessions).
#include "CommSessions.h"
#include "FuzzSupport.h"
#include "ReplyScript.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/transport/LoopbackTransport.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  if (size < 1) return 0;
  fuzz::ReplyScript esc(fuzz::Bytes(data + 1, size - 1), data[0] & 0x01);
  BootloaderConnection connection(LoopbackTransport::To(esc), nullptr);
  fuzz::RunBootloaderSession(connection, data[0]);
  return 0;
}
