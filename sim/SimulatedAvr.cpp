#include "SimulatedAvr.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

extern "C" {
#include <avr_eeprom.h>
#include <avr_ioport.h>
#include <sim_avr.h>
}

#include "LineClock.h"
#include "base/FileOutput.h"

namespace quorix::sim {

namespace {

constexpr std::uint16_t kSpmOpcode = 0x95E8;
constexpr char kErased = static_cast<char>(0xFF);
// The application's pins are looked at every so many cycles.
constexpr std::uint64_t kWatchCycles = 2048;
// Simulated time is held back to real time every so many cycles.
constexpr std::uint64_t kPaceCycles = 4096;
// The port is polled for the program's bytes every so many cycles (128 us at 16 MHz, a quarter of a byte at
// 19200 baud), and asked for its baud rate less often.
constexpr std::uint64_t kPollCycles = 2048;
constexpr std::uint64_t kBaudCycles = 65536;

// Data-space addresses of PINx (DDRx and PORTx follow) of the ports B, C, D.
struct PortMap {
  int pin[3];
};

PortMap PortsOf(const QString& core) {
  if (core == QLatin1String("atmega8")) return {{0x36, 0x33, 0x30}};
  return {{0x23, 0x26, 0x29}};
}

int PortIndex(char port) {
  return port == 'B' ? 0 : port == 'C' ? 1 : 2;
}

void NoSleep(avr_t*, avr_cycle_count_t) {}

}  // namespace

std::optional<QString> SimulatedAvr::CoreName(const QString& mcu) {
  const QString m = mcu.toLower();
  if (m == QLatin1String("m8")) return QStringLiteral("atmega8");
  if (m == QLatin1String("m168")) return QStringLiteral("atmega168");
  if (m == QLatin1String("m168pa")) return QStringLiteral("atmega168pa");
  return std::nullopt;
}

int SimulatedAvr::BootBytesOf(const QByteArray& flash) {
  const qsizetype size = flash.size();
  if (size < 1024) return 512;
  for (qsizetype i = size - 1024; i < size - 512; ++i)
    if (flash[i] != kErased) return 1024;
  return 512;
}

SimulatedAvr::SimulatedAvr(SimulatedAvrConfig config) : config_(std::move(config)) {
  const std::optional<QString> core = CoreName(config_.mcu);
  if (!core) throw std::runtime_error("unknown MCU");
  {
    // simavr tells on standard output which ports a core lacks: that goes to standard error here.
    std::fflush(stdout);
    const int out = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    avr_ = avr_make_mcu_by_name(core->toLatin1().constData());
    if (avr_) avr_init(avr_);
    std::fflush(stdout);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
  }
  if (!avr_) throw std::runtime_error("simavr does not know the MCU");
  avr_->frequency = std::uint32_t(config_.mhz) * 1000000u;
  avr_->sleep = NoSleep;
  avr_->log = 0;
  const int flashSize = int(avr_->flashend) + 1;
  QByteArray flash = config_.flash.left(flashSize);
  flash.append(QByteArray(flashSize - flash.size(), kErased));
  std::memcpy(avr_->flash, flash.constData(), std::size_t(flashSize));
  avr_->codeend = avr_->flashend;
  const int boot = config_.bootBytes > 0 ? config_.bootBytes : BootBytesOf(flash);
  avr_->reset_pc = std::uint32_t(flashSize - boot);
  avr_->pc = avr_->reset_pc;

  avr_eeprom_desc_t ee{};
  ee.size = avr_->e2end + 1;
  QByteArray eeprom = config_.eeprom.left(int(ee.size));
  eeprom.append(QByteArray(int(ee.size) - eeprom.size(), kErased));
  ee.ee = reinterpret_cast<std::uint8_t*>(eeprom.data());
  avr_ioctl(avr_, AVR_IOCTL_EEPROM_SET, &ee);
  LoadState();
  flashShadow_ = QByteArray(reinterpret_cast<const char*>(avr_->flash), flashSize);
  eepromShadow_ = CurrentEeprom();
  SaveFlash();
  SaveEeprom();
}

SimulatedAvr::~SimulatedAvr() {
  Stop();
  if (avr_) avr_terminate(avr_);
}

QByteArray SimulatedAvr::Flash() {
  std::lock_guard lock(mutex_);
  return flashShadow_;
}

QByteArray SimulatedAvr::Eeprom() {
  std::lock_guard lock(mutex_);
  return eepromShadow_;
}

QByteArray SimulatedAvr::CurrentEeprom() {
  avr_eeprom_desc_t ee{};
  ee.size = avr_->e2end + 1;
  QByteArray out(int(ee.size), kErased);
  ee.ee = reinterpret_cast<std::uint8_t*>(out.data());
  avr_ioctl(avr_, AVR_IOCTL_EEPROM_GET, &ee);
  return out;
}

void SimulatedAvr::LoadState() {
  if (config_.stateFolder.isEmpty()) return;
  QDir().mkpath(config_.stateFolder);
  QFile flash(config_.stateFolder + QStringLiteral("/flash.bin"));
  if (flash.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = flash.readAll();
    if (bytes.size() == int(avr_->flashend) + 1) std::memcpy(avr_->flash, bytes.constData(), bytes.size());
  }
  QFile eeprom(config_.stateFolder + QStringLiteral("/eeprom.bin"));
  if (eeprom.open(QIODevice::ReadOnly)) {
    QByteArray bytes = eeprom.readAll();
    if (bytes.size() == int(avr_->e2end) + 1) {
      avr_eeprom_desc_t ee{};
      ee.size = avr_->e2end + 1;
      ee.ee = reinterpret_cast<std::uint8_t*>(bytes.data());
      avr_ioctl(avr_, AVR_IOCTL_EEPROM_SET, &ee);
    }
  }
}

void SimulatedAvr::SaveFlash() {
  if (!config_.stateFolder.isEmpty())
    TryWriteWholeFile(config_.stateFolder + QStringLiteral("/flash.bin"), flashShadow_);
}

void SimulatedAvr::SaveEeprom() {
  if (!config_.stateFolder.isEmpty())
    TryWriteWholeFile(config_.stateFolder + QStringLiteral("/eeprom.bin"), eepromShadow_);
}

void SimulatedAvr::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void SimulatedAvr::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

QString SimulatedAvr::EndReason() const {
  return endReason_;
}

double SimulatedAvr::SimulatedMhz() const {
  const qint64 ns = elapsedNs_;
  return ns > 0 ? double(cycles_) * 1000.0 / double(ns) : 0.0;
}

double SimulatedAvr::CapacityMhz() const {
  const qint64 ns = elapsedNs_ - waitedNs_;
  return ns > 0 ? double(cycles_) * 1000.0 / double(ns) : 0.0;
}

void SimulatedAvr::Run() {
  const PortMap ports = PortsOf(*CoreName(config_.mcu));
  const int signalPin = ports.pin[PortIndex(config_.signalPort)];
  const std::uint8_t signalMask = std::uint8_t(1u << config_.signalBit);
  avr_irq_t* inputIrq = avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ(config_.signalPort), config_.signalBit);
  avr_raise_irq(inputIrq, 1);

  const std::uint64_t hz = avr_->frequency;
  const bool followPort = config_.wireBaud <= 0;
  int baud = !followPort ? config_.wireBaud : pty_.LineBaud() > 0 ? pty_.LineBaud() : 19200;
  std::uint64_t bitCycles = hz / std::uint64_t(baud);
  std::deque<std::uint8_t> pending;  // bytes from the program, not yet on the wire

  // The program's byte on the wire: its bit levels from `sendStart` on.
  bool sending = false;
  std::uint64_t sendStart = 0;
  int sendByte = 0;
  int lineLevel = 1;

  // The byte the AVR drives: from its start edge on, bits sampled so far.
  bool receiving = false;
  std::uint64_t receiveStart = 0;
  int receiveSamples = 0;
  int receiveByte = 0;
  int received = -1;  // a byte to hand over at `receivedAt`
  std::uint64_t receivedAt = 0;
  int lastDriven = 1;
  // The program's bytes start no sooner than one bit after the AVR's last byte was handed to it: a host
  // reads the byte from its UART and writes its answer back, which no serial adapter does faster. Over a
  // pseudo-terminal the answer can come within microseconds, before the AVR is back to listening.
  std::uint64_t answerFrom = 0;

  std::uint8_t lastPorts[3] = {0, 0, 0};
  int toggles[3][8] = {};
  bool told[3][8] = {};
  std::uint64_t nextWatch = 0, nextPace = 0, nextPoll = 0, nextEeprom = 0, nextBaud = 0;
  const qint64 startNs = NowNs();
  const std::uint64_t startCycle = avr_->cycle;

  while (!stop_) {
    const std::uint64_t now = avr_->cycle;

    // The program's bytes: poll the port now and then, and put them on the wire.
    if (now >= nextPoll && pending.empty()) {
      nextPoll = now + kPollCycles;
      QByteArray in;
      if (!pty_.Read(in, 0)) break;
      for (char c : in) pending.push_back(static_cast<std::uint8_t>(c));
    }
    if (!sending && !pending.empty() && now >= answerFrom) {
      // The baud rate the program set on its side of the line, as the byte leaves.
      const int lineBaud = followPort ? pty_.LineBaud() : baud;
      if (lineBaud > 0 && lineBaud != baud && !receiving) {
        baud = lineBaud;
        bitCycles = hz / std::uint64_t(baud);
      }
      sending = true;
      ++lineBytes_;
      sendStart = now;
      sendByte = pending.front();
      pending.pop_front();
    }
    if (sending) {
      const std::uint64_t bit = (now - sendStart) / bitCycles;
      int level = 1;
      if (bit == 0)
        level = 0;
      else if (bit <= 8)
        level = (sendByte >> (bit - 1)) & 1;
      if (bit >= 10) {
        sending = false;
        if (config_.echo) pty_.Write(QByteArray(1, static_cast<char>(sendByte)));
      }
      if (level != lineLevel) {
        lineLevel = level;
        avr_raise_irq(inputIrq, std::uint32_t(level));
      }
    }

    // What the AVR drives on the pin, read as a UART would: sampled in the middle of each bit.
    const std::uint8_t ddr = avr_->data[signalPin + 1];
    const std::uint8_t port = avr_->data[signalPin + 2];
    const int driven = (ddr & signalMask) && !(port & signalMask) ? 0 : 1;
    if (!receiving && driven == 0 && lastDriven == 1) {
      receiving = true;
      receiveStart = now;
      receiveSamples = 0;
      receiveByte = 0;
    }
    lastDriven = driven;
    if (receiving && now >= receiveStart + bitCycles / 2 + std::uint64_t(receiveSamples) * bitCycles) {
      if (receiveSamples == 0 && driven != 0) {
        receiving = false;  // a glitch, not a start bit
      } else if (receiveSamples == 9) {
        // The byte is handed over when its stop bit is over, as the line is free again only then.
        receiving = false;
        receivedAt = receiveStart + 10 * bitCycles;
        received = receiveByte;
        ++lineBytes_;
      } else if (receiveSamples > 0) {
        receiveByte |= driven << (receiveSamples - 1);
      }
      ++receiveSamples;
    }
    if (received >= 0 && now >= receivedAt) {
      pty_.Write(QByteArray(1, static_cast<char>(received)));
      received = -1;
      answerFrom = now + bitCycles;
    }

    // Flash: SPM changes it; a page erased or written is saved at once (and may be the last thing the
    // power allows).
    const std::uint32_t pc = avr_->pc;
    const bool spm = pc + 1 <= avr_->flashend && (avr_->flash[pc] | avr_->flash[pc + 1] << 8) == kSpmOpcode;
    const int state = avr_run(avr_);
    if (state == cpu_Done || state == cpu_Crashed) {
      endReason_ = QStringLiteral("the AVR stopped (%1)").arg(state == cpu_Done ? "done" : "crashed");
      ended_ = true;
      break;
    }
    if (spm && std::memcmp(avr_->flash, flashShadow_.constData(), std::size_t(flashShadow_.size())) != 0) {
      {
        std::lock_guard lock(mutex_);
        flashShadow_ = QByteArray(reinterpret_cast<const char*>(avr_->flash), flashShadow_.size());
      }
      SaveFlash();
      ++pageChanges_;
      if (config_.powerCutAfter > 0 && pageChanges_ >= config_.powerCutAfter) {
        SaveEeprom();
        endReason_ = QStringLiteral("power cut");
        ended_ = true;
        break;
      }
    }
    if (now >= nextEeprom) {
      nextEeprom = now + kPaceCycles * 4;
      const QByteArray eeprom = CurrentEeprom();
      if (eeprom != eepromShadow_) {
        {
          std::lock_guard lock(mutex_);
          eepromShadow_ = eeprom;
        }
        SaveEeprom();
      }
    }

    // The application's pins: an output other than the signal pin that changes is reported once.
    if (now >= nextWatch) {
      nextWatch = now + kWatchCycles;
      for (int p = 0; p < 3; ++p) {
        const std::uint8_t out = avr_->data[ports.pin[p] + 2] & avr_->data[ports.pin[p] + 1];
        const std::uint8_t changed = out ^ lastPorts[p];
        lastPorts[p] = out;
        for (int b = 0; b < 8; ++b) {
          if (!(changed & (1u << b)) || (ports.pin[p] == signalPin && b == config_.signalBit)) continue;
          if (++toggles[p][b] >= 2 && !told[p][b]) {
            told[p][b] = true;
            if (report_) report_(QStringLiteral("toggle P%1%2").arg(QLatin1Char("BCD"[p])).arg(b));
          }
        }
      }
    }

    // Never ahead of real time.
    if (now >= nextPace) {
      nextPace = now + kPaceCycles;
      const qint64 simNs = qint64((now - startCycle) * 1000000000ull / hz);
      const qint64 realNs = NowNs() - startNs;
      if (simNs > realNs) {
        SleepUntilNs(startNs + simNs);
        waitedNs_ += NowNs() - startNs - realNs;
      }
      elapsedNs_ = NowNs() - startNs;
      cycles_ = now - startCycle;
    }
    // The baud rate the program set on its side of the line, for the AVR's bytes too.
    if (followPort && now >= nextBaud && !sending && !receiving) {
      nextBaud = now + kBaudCycles;
      const int lineBaud = pty_.LineBaud();
      if (lineBaud > 0 && lineBaud != baud) {
        baud = lineBaud;
        bitCycles = hz / std::uint64_t(baud);
      }
    }
  }
  const QByteArray eeprom = CurrentEeprom();
  if (eepromShadow_ != eeprom) {
    {
      std::lock_guard lock(mutex_);
      eepromShadow_ = eeprom;
    }
    SaveEeprom();
  }
  if (ended_ && report_) report_(endReason_);
}

}  // namespace quorix::sim
