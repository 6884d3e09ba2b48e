/*
 * Serves the SimonK ESC on a pseudo-terminal from a thread of its own. The thread reads chunks,
 * passes each straight to the ESC and writes the ESC's answer back, paced at the configured baud
 * when pacing is on. A pause of kQuietNs after the last bytes tells the ESC once that the line
 * went idle. HandleBytes skips the thread and the pacing altogether.
 */
#include "EmulatedUsbLinker.h"

#include "LineClock.h"

namespace quorix::sim {

namespace {

constexpr qint64 kQuietNs = 50'000'000;  // a pause this long ends a message begun on the signal wire

}  // namespace

std::optional<LinkerKind> ParseLinkerKind(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("afro")) return LinkerKind::Afro;
  if (n == QLatin1String("arduino")) return LinkerKind::Arduino;
  return std::nullopt;
}

EmulatedUsbLinker::EmulatedUsbLinker(EmulatedSimonKEsc& esc, UsbLinkerConfig config)
    : esc_(esc), config_(config) {}

EmulatedUsbLinker::~EmulatedUsbLinker() {
  Stop();
}

void EmulatedUsbLinker::Start() {
  // A second Start while running does nothing; the pseudo-terminal is kept across restarts, so
  // PortPath stays the same.
  if (thread_.joinable()) return;
  if (!pty_) pty_ = std::make_unique<PtyPair>();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void EmulatedUsbLinker::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

QByteArray EmulatedUsbLinker::HandleBytes(const QByteArray& in) {
  return esc_.HandleBytes(in);
}

void EmulatedUsbLinker::Run() {
  qint64 lastByteNs = NowNs();
  bool quiet = true;
  while (!stop_) {
    QByteArray chunk;
    if (!pty_->Read(chunk, 5)) break;
    const int baud = config_.pace ? config_.baud : 0;
    if (chunk.isEmpty()) {
      // quiet stays true after Idle until new bytes arrive, so each pause calls Idle only once.
      if (quiet || NowNs() - lastByteNs < kQuietNs) continue;
      quiet = true;
      esc_.Idle();
      continue;
    }
    quiet = false;
    lastByteNs = NowNs();
    // The bytes take their time on the line before the ESC has them all.
    if (baud > 0) SleepUntilNs(lastByteNs + qint64(chunk.size()) * 10'000'000'000LL / baud);
    const QByteArray out = esc_.HandleBytes(chunk);
    if (out.isEmpty()) continue;
    pty_->WritePaced(out, baud);
  }
}

}  // namespace quorix::sim
