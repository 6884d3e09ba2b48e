#pragma once

#include <QString>
#include <cstdint>

namespace quorix {
class BootloaderConnection;
class FourWayConnection;
}  // namespace quorix

namespace quorix::fuzz {

// The work a user does with a connected ESC, run the same way by the reply targets and the seed maker.
// The choice byte picks the options; an exception the operations document ends that operation only, as
// it does in the program. The result names each step with "+" (done) or "-" (failed or refused).

// Choice bits: 0-1 interface mode, 2 the line echoes (the caller's device), 3 errors shown, 4-6 ESC number
// - 1, 7 verify.
QString RunFourWaySession(FourWayConnection& connection, std::uint8_t choice);
// Choice bits: 0 the line echoes (the caller's device), 1 errors shown, 2 verify, 3 multi-ESC mode,
// 4 mark the flash failed first.
QString RunBootloaderSession(BootloaderConnection& connection, std::uint8_t choice);

}  // namespace quorix::fuzz
