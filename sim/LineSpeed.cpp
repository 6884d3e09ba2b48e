// termios2 (asm/termbits.h) does not go together with the C library's termios.h: this file has it alone.
#include "LineSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace quorix::sim {

int TerminalSpeed(int fd) {
  termios2 tio{};
  if (fd < 0 || ::ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return static_cast<int>(tio.c_ospeed);
}

}  // namespace quorix::sim
