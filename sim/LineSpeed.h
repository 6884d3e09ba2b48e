#pragma once

namespace quorix::sim {

// The output speed a terminal is set to, in baud, also a speed between the standard ones (termios2);
// 0 when it cannot be told.
int TerminalSpeed(int fd);

}  // namespace quorix::sim
