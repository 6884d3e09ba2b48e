// An emulated C2 adapter and the SiLabs ESC on its C2 port, as a shared library with the C functions of a
// C2 adapter's utility library, so that the program loads and drives it as it would the adapter's own.
// It holds the chip's memories (flash pages, lock byte, settings block as the test or the demonstration
// puts them there) and answers from them. Besides the library's functions it exports QuorixSimC2_* to set
// the chip up and to inject faults:
//   flip:N    the N-th call that reaches the chip fails as a transfer the adapter found damaged
//   drop:N    the N-th call that reaches the chip is carried out, but its answer is lost (time-out)
//   silent:N  after N calls that reach the chip it answers nothing until its power is cycled
//   power:N   the chip loses its power right after the N-th write or erase
//   fail:F    every call of the function F fails
//   hang:F    a call of the function F does not return until QuorixSimC2_Release
//   noadapter no adapter answers ConnectUSB
// Built with SIM_WITHOUT_FLASH_ERASE the library lacks FLASHEraseUSB.
// QUORIX_SIM_C2_FLASH names a file that holds the chip's flash, raw: read when the library is loaded and
// written again after every change, so that the chip keeps its memory from one program run to the next.

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programmers/c2/SiUtilProtocol.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using quorix::kSiUtilNotImplemented;
using quorix::kSiUtilOk;

constexpr SiUtilResult kNoAdapter = SiUtilResult(0x80040101u);
constexpr SiUtilResult kAdapterRefused = SiUtilResult(0x80040102u);
constexpr SiUtilResult kNotResponding = SiUtilResult(0x80040103u);
constexpr SiUtilResult kDamaged = SiUtilResult(0x80040104u);
constexpr SiUtilResult kTimedOut = SiUtilResult(0x80040105u);
constexpr SiUtilResult kOutOfRange = SiUtilResult(0x80040106u);
constexpr SiUtilResult kRunning = SiUtilResult(0x80040107u);
constexpr SiUtilResult kInjected = SiUtilResult(0x80040108u);
constexpr SiUtilResult kStillConnected = SiUtilResult(0x80040109u);

struct Mcu {
  const char* name;
  int flashSize;
  int lockByte;
};
constexpr Mcu kMcus[] = {{"C8051F330", 8192, 0x1DFF}, {"C8051F390", 16384, 0x3FFF}};

struct Chip {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  Mcu mcu = kMcus[0];
  std::vector<unsigned char> flash, ram, xram, scratch;
  bool adapterConnected = false;
  std::string serial;
  bool halted = false;
  bool powered = true;
  bool silent = false;
  int chipCalls = 0, writes = 0;
  int flipAt = 0, dropAt = 0, silentAfter = 0, powerAfter = 0;
  bool noAdapter = false;
  std::set<std::string> failing, hanging;
  std::map<std::string, int> calls;
  std::string store;  // the file the flash is kept in ("" for none)

  Chip() {
    Reset(kMcus[0]);
    const char* file = std::getenv("QUORIX_SIM_C2_FLASH");
    if (!file || !*file) return;
    store = file;
    std::ifstream in(store, std::ios::binary);
    in.read(reinterpret_cast<char*>(flash.data()), std::streamsize(flash.size()));
  }
  // The flash into its file, when it has one.
  void Store() const {
    if (store.empty()) return;
    std::ofstream out(store, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()), std::streamsize(flash.size()));
  }
  void Reset(const Mcu& m) {
    mcu = m;
    flash.assign(std::size_t(m.flashSize), 0xFF);
    ram.assign(256, 0);
    xram.assign(512, 0);
    scratch.assign(128, 0xFF);
    adapterConnected = halted = silent = noAdapter = false;
    powered = true;
    serial.clear();
    chipCalls = writes = flipAt = dropAt = silentAfter = powerAfter = 0;
    failing.clear();
    hanging.clear();
    calls.clear();
  }
  bool Locked() const { return flash[std::size_t(mcu.lockByte)] != 0xFF; }
};

Chip& TheChip() {
  static Chip chip;
  return chip;
}

// Counts the call, holds it while it is to hang, and fails it when it is to fail.
SiUtilResult Enter(std::unique_lock<std::mutex>& lock, const char* name) {
  Chip& c = TheChip();
  ++c.calls[name];
  if (c.hanging.count(name)) c.released.wait(lock, [&] { return c.release; });
  if (c.failing.count(name)) return kInjected;
  return kSiUtilOk;
}

// A call that reaches the chip: the adapter must be connected, the chip powered and answering; the faults
// of the chip's calls apply. `carriedOut` tells whether the call is to take effect.
SiUtilResult ReachChip(bool needsHalt, bool& carriedOut) {
  Chip& c = TheChip();
  carriedOut = false;
  if (!c.adapterConnected) return kNoAdapter;
  if (!c.powered || c.silent) return kNotResponding;
  const int n = ++c.chipCalls;
  if (c.silentAfter && n > c.silentAfter) {
    c.silent = true;
    return kNotResponding;
  }
  if (n == c.flipAt) return kDamaged;
  if (needsHalt && !c.halted) return kRunning;
  carriedOut = true;
  return n == c.dropAt ? kTimedOut : kSiUtilOk;
}

// A write or erase was carried out: the power may go now.
void Wrote() {
  Chip& c = TheChip();
  if (c.powerAfter && ++c.writes == c.powerAfter) {
    c.powered = false;
    c.halted = false;
  }
}

std::vector<unsigned char>* Memory(int space) {
  Chip& c = TheChip();
  switch (space) {
    case 0:
      return &c.flash;
    case 2:
      return &c.ram;
    case 3:
      return &c.xram;
    default:
      return &c.scratch;
  }
}

SiUtilResult Read(const char* name, int space, unsigned char* buffer, unsigned address, unsigned count) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, name); r < 0) return r;
  bool go = false;
  const SiUtilResult r = ReachChip(true, go);
  if (!go) return r;
  std::vector<unsigned char>& m = *Memory(space);
  if (std::size_t(address) + count > m.size()) return kOutOfRange;
  if (space == 0 && c.Locked())
    std::fill(buffer, buffer + count, 0);
  else
    std::copy_n(m.begin() + address, count, buffer);
  return r;
}

// The adapter writes code memory page by page: each page it touches is read, erased and written again with
// the new bytes in it, so that the rest of the page stays. A locked chip takes nothing.
SiUtilResult Write(const char* name, int space, const unsigned char* buffer, unsigned address,
                   unsigned count) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, name); r < 0) return r;
  bool go = false;
  const SiUtilResult r = ReachChip(true, go);
  if (!go) return r;
  std::vector<unsigned char>& m = *Memory(space);
  if (std::size_t(address) + count > m.size()) return kOutOfRange;
  if (!(space == 0 && c.Locked())) std::copy_n(buffer, count, m.begin() + address);
  if (space == 0) {
    c.Store();
    Wrote();
  }
  return r;
}

SiUtilResult ChipCall(const char* name, bool halt, bool run, bool reset) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, name); r < 0) return r;
  bool go = false;
  const SiUtilResult r = ReachChip(false, go);
  if (!go) return r;
  if (halt) c.halted = true;
  if (run || reset) c.halted = false;
  return r;
}

const char* Message(SiUtilResult result) {
  switch (result) {
    case kSiUtilOk:
      return "OK";
    case kNoAdapter:
      return "No adapter is connected.";
    case kAdapterRefused:
      return "The adapter could not be connected.";
    case kNotResponding:
      return "The target device does not respond.";
    case kDamaged:
      return "USB transfer failed: the data were damaged.";
    case kTimedOut:
      return "USB transfer timed out.";
    case kOutOfRange:
      return "The address range lies outside the memory.";
    case kRunning:
      return "The target is running: halt it first.";
    case kInjected:
      return "The operation failed (emulated failure).";
    case kStillConnected:
      return "An adapter is still connected.";
    case kSiUtilNotImplemented:
      return "Not implemented.";
    default:
      return "Unknown error.";
  }
}

}  // namespace

// ---- The library's functions ------------------------------------------------------------------------

SIM_EXPORT const char* GetDLLVersion() {
  return "Quorix C2 adapter emulator 1.0";
}

SIM_EXPORT SiUtilResult SetAppName(const char*) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  return Enter(lock, "SetAppName");
}

SIM_EXPORT SiUtilResult GetUSBDLLVersion(const char** version) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, "GetUSBDLLVersion"); r < 0) return r;
  *version = "1.0 (emulated)";
  return kSiUtilOk;
}

SIM_EXPORT SiUtilResult ConnectUSB(const char* serial, int, int, int) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, "ConnectUSB"); r < 0) return r;
  if (c.noAdapter || !serial || !*serial) return kAdapterRefused;
  c.adapterConnected = true;
  c.serial = serial;
  return kSiUtilOk;
}

SIM_EXPORT int Connected() {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (Enter(lock, "Connected") < 0) return 0;
  return c.adapterConnected ? 1 : 0;
}

SIM_EXPORT SiUtilResult DisconnectUSB() {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, "DisconnectUSB"); r < 0) return r;
  c.adapterConnected = false;
  return kSiUtilOk;
}

#ifndef SIM_WITHOUT_FLASH_ERASE
SIM_EXPORT SiUtilResult FLASHEraseUSB(const char* serial, int, int) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, "FLASHEraseUSB"); r < 0) return r;
  if (c.adapterConnected) return kStillConnected;
  if (c.noAdapter || !serial || !*serial) return kAdapterRefused;
  // The adapter connects on its own for the erase.
  c.adapterConnected = true;
  bool go = false;
  const SiUtilResult r = ReachChip(false, go);
  c.adapterConnected = false;
  if (!go) return r;
  std::fill(c.flash.begin(), c.flash.end(), 0xFF);
  c.Store();
  Wrote();
  return r;
}
#endif

SIM_EXPORT SiUtilResult SetTargetHalt() {
  return ChipCall("SetTargetHalt", true, false, false);
}

SIM_EXPORT SiUtilResult SetTargetGo() {
  return ChipCall("SetTargetGo", false, true, false);
}

SIM_EXPORT SiUtilResult TargetReset() {
  return ChipCall("TargetReset", false, false, true);
}

SIM_EXPORT SiUtilResult GetDeviceName(const char** name) {
  Chip& c = TheChip();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (SiUtilResult r = Enter(lock, "GetDeviceName"); r < 0) return r;
  bool go = false;
  const SiUtilResult r = ReachChip(true, go);
  if (go) *name = c.mcu.name;
  return r;
}

SIM_EXPORT SiUtilResult GetCodeMemory(unsigned char* b, unsigned a, unsigned n) {
  return Read("GetCodeMemory", 0, b, a, n);
}
SIM_EXPORT SiUtilResult GetRAMMemory(unsigned char* b, unsigned a, unsigned n) {
  return Read("GetRAMMemory", 2, b, a, n);
}
SIM_EXPORT SiUtilResult GetXRAMMemory(unsigned char* b, unsigned a, unsigned n) {
  return Read("GetXRAMMemory", 3, b, a, n);
}
SIM_EXPORT SiUtilResult GetScratchPadMemory(unsigned char* b, unsigned a, unsigned n) {
  return Read("GetScratchPadMemory", 4, b, a, n);
}
SIM_EXPORT SiUtilResult SetCodeMemory(unsigned char* b, unsigned a, unsigned n, int) {
  return Write("SetCodeMemory", 0, b, a, n);
}
SIM_EXPORT SiUtilResult SetScratchPadMemory(unsigned char* b, unsigned a, unsigned n, int) {
  return Write("SetScratchPadMemory", 4, b, a, n);
}
SIM_EXPORT SiUtilResult SetRAMMemory(unsigned char* b, unsigned a, unsigned n) {
  return Write("SetRAMMemory", 2, b, a, n);
}
SIM_EXPORT SiUtilResult SetXRAMMemory(unsigned char* b, unsigned a, unsigned n) {
  return Write("SetXRAMMemory", 3, b, a, n);
}

SIM_EXPORT const char* GetErrorMsg(SiUtilResult result) {
  return Message(result);
}

// The functions the program only looks up.
#define SIM_UNUSED(name)           \
  SIM_EXPORT SiUtilResult name() { \
    return kSiUtilNotImplemented;  \
  }
SIM_UNUSED(Connect)
SIM_UNUSED(Disconnect)
SIM_UNUSED(Download)
SIM_UNUSED(FLASHErase)
SIM_UNUSED(GetSAFirmwareVersion)
SIM_UNUSED(GetUSBDeviceSN)
SIM_UNUSED(GetUSBFirmwareVersion)
SIM_UNUSED(ISupportBanking)
SIM_UNUSED(SetAdapter)
SIM_UNUSED(SetJTAGDeviceAndConnect)
SIM_UNUSED(SetJTAGDeviceAndConnectUSB)
SIM_UNUSED(USBDebugDevices)
SIM_UNUSED(VerifyFlashDownload)

// ---- Setting the emulation up -----------------------------------------------------------------------

// A fresh chip ("C8051F330" when the name is unknown or null): flash erased, no faults, adapter not
// connected.
SIM_EXPORT void QuorixSimC2_Reset(const char* mcu) {
  Chip& c = TheChip();
  const std::lock_guard<std::mutex> lock(c.mutex);
  Mcu m = kMcus[0];
  for (const Mcu& k : kMcus)
    if (mcu && std::strstr(k.name, mcu)) m = k;
  c.Reset(m);
}

// Faults as listed at the top, separated by commas, in place of those before; -1 for a text not understood.
SIM_EXPORT int QuorixSimC2_Faults(const char* faults) {
  Chip& c = TheChip();
  const std::lock_guard<std::mutex> lock(c.mutex);
  c.chipCalls = c.writes = c.flipAt = c.dropAt = c.silentAfter = c.powerAfter = 0;
  c.noAdapter = false;
  c.failing.clear();
  c.hanging.clear();
  c.release = false;
  std::stringstream in(faults ? faults : "");
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    if (item == "noadapter") {
      c.noAdapter = true;
      continue;
    }
    const auto colon = item.find(':');
    if (colon == std::string::npos) return -1;
    const std::string key = item.substr(0, colon), value = item.substr(colon + 1);
    if (key == "fail" || key == "hang") {
      (key == "fail" ? c.failing : c.hanging).insert(value);
      continue;
    }
    const int n = std::atoi(value.c_str());
    if (n < 1) return -1;
    if (key == "flip")
      c.flipAt = n;
    else if (key == "drop")
      c.dropAt = n;
    else if (key == "silent")
      c.silentAfter = n;
    else if (key == "power")
      c.powerAfter = n;
    else
      return -1;
  }
  return 0;
}

// Lets every call that hangs return, and no further call hang.
SIM_EXPORT void QuorixSimC2_Release() {
  Chip& c = TheChip();
  {
    const std::lock_guard<std::mutex> lock(c.mutex);
    c.release = true;
    c.hanging.clear();
  }
  c.released.notify_all();
}

// Power off, or on again (the chip then runs and answers, faults of silence gone).
SIM_EXPORT void QuorixSimC2_Power(int on) {
  Chip& c = TheChip();
  const std::lock_guard<std::mutex> lock(c.mutex);
  c.powered = on != 0;
  c.halted = false;
  if (on) {
    c.silent = false;
    c.silentAfter = 0;
  }
}

SIM_EXPORT unsigned QuorixSimC2_FlashSize() {
  Chip& c = TheChip();
  const std::lock_guard<std::mutex> lock(c.mutex);
  return unsigned(c.flash.size());
}

// Copies flash out of or into the chip as it is (0 on success, -1 outside the flash).
SIM_EXPORT int QuorixSimC2_Peek(unsigned char* out, unsigned address, unsigned count) {
  Chip& c = TheChip();
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (std::size_t(address) + count > c.flash.size()) return -1;
  std::copy_n(c.flash.begin() + address, count, out);
  return 0;
}

SIM_EXPORT int QuorixSimC2_Poke(const unsigned char* data, unsigned address, unsigned count) {
  Chip& c = TheChip();
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (std::size_t(address) + count > c.flash.size()) return -1;
  std::copy_n(data, count, c.flash.begin() + address);
  return 0;
}

// How often the library's function `name` was called since the last reset.
SIM_EXPORT int QuorixSimC2_Calls(const char* name) {
  Chip& c = TheChip();
  const std::lock_guard<std::mutex> lock(c.mutex);
  const auto it = c.calls.find(name ? name : "");
  return it == c.calls.end() ? 0 : it->second;
}
