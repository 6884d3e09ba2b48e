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

void EmulatedUsbLinker::SetSettingsHandler(SettingsHandler handler) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(handler);
}

void EmulatedUsbLinker::Start() {
  if (thread_.joinable()) return;
  if (!pty_) pty_ = std::make_unique<PtyPair>();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void EmulatedUsbLinker::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

QByteArray EmulatedUsbLinker::Pass(const QByteArray& in) {
  std::lock_guard lock(mutex_);
  if (config_.kind == LinkerKind::Arduino && (command_.size() > 0 || in.startsWith("$M<"))) {
    // A command of the linker's own; it ends with the pause after it.
    command_ += in;
    return {};
  }
  return esc_.HandleBytes(in);
}

QByteArray EmulatedUsbLinker::HandleBytes(const QByteArray& in) {
  QByteArray out = Pass(in);
  std::lock_guard lock(mutex_);
  if (!command_.isEmpty()) {
    if (settings_) out += settings_(command_);
    command_.clear();
  }
  return out;
}

void EmulatedUsbLinker::Run() {
  qint64 lastByteNs = NowNs();
  bool quiet = true;
  while (!stop_) {
    QByteArray chunk;
    if (!pty_->Read(chunk, 5)) break;
    const int baud = config_.pace ? config_.baud : 0;
    QByteArray out;
    if (chunk.isEmpty()) {
      if (quiet || NowNs() - lastByteNs < kQuietNs) continue;
      quiet = true;
      esc_.Idle();
      std::lock_guard lock(mutex_);
      if (!command_.isEmpty()) {
        if (settings_) out = settings_(command_);
        command_.clear();
      }
    } else {
      quiet = false;
      lastByteNs = NowNs();
      lineBytes_ += chunk.size();
      // The bytes take their time on the line before the ESC has them all.
      if (baud > 0) SleepUntilNs(lastByteNs + qint64(chunk.size()) * 10'000'000'000LL / baud);
      out = Pass(chunk);
    }
    if (out.isEmpty()) continue;
    lineBytes_ += out.size();
    pty_->WritePaced(out, baud);
  }
}

}  // namespace quorix::sim
