#include "EmulatedArduinoLinker.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "LineClock.h"
#include "base/FileOutput.h"

namespace quorix::sim {

namespace {

// The serial line is quiet this long: a command begun with "$" is complete.
constexpr qint64 kCommandGapNs = 20'000'000;
// A command is never longer; more is wire data that happens to begin with "$".
constexpr qsizetype kLongestCommand = 12;
const QByteArray kCommandHead = QByteArrayLiteral("$M<");
// Commands() keeps the first ones only: a linker may run for days.
constexpr qsizetype kCommandsKept = 1000;

// The ports of the board (an ATmega328 Nano) in the order the settings line lists them: the letter and
// the Arduino pin number of bit 0, with the number of bits the board leads out.
struct BoardPort {
  char letter;
  int firstPin;
  int bits;
};
constexpr BoardPort kPorts[] = {{'D', 0, 8}, {'B', 8, 6}, {'C', 14, 6}};

// Whether `head` may still grow into a command ("$", "$M", "$M<", "$M<P12").
bool CouldBeCommand(const QByteArray& head) {
  if (head.size() > kLongestCommand) return false;
  if (!kCommandHead.startsWith(head.left(kCommandHead.size()))) return false;
  if (head.size() <= kCommandHead.size()) return true;
  static const QRegularExpression pattern(QStringLiteral("^\\$M<[PBRW]?[0-9]*$"));
  return pattern.match(QString::fromLatin1(head)).hasMatch();
}

}  // namespace

EmulatedArduinoLinker::EmulatedArduinoLinker(ArduinoLinkerConfig config) : config_(std::move(config)) {
  LoadState();
  current_ = stored_;
  if (config_.startBaud > 0) current_.baud = config_.startBaud;
}

EmulatedArduinoLinker::~EmulatedArduinoLinker() {
  Stop();
}

bool EmulatedArduinoLinker::CanRunAt(int baud) {
  static const int rates[] = {9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000, 921600};
  return std::find(std::begin(rates), std::end(rates), baud) != std::end(rates);
}

bool EmulatedArduinoLinker::HasPin(int pin) {
  for (const BoardPort& port : kPorts)
    if (pin >= port.firstPin && pin < port.firstPin + port.bits) return true;
  return false;
}

void EmulatedArduinoLinker::Start() {
  if (thread_.joinable()) return;
  if (!pty_) pty_ = std::make_unique<PtyPair>();
  stop_ = false;
  sketchRunsNs_ = NowNs() + qint64(config_.startUpMs) * 1'000'000;
  thread_ = std::thread([this] { Run(); });
}

void EmulatedArduinoLinker::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

ArduinoLinkerSettings EmulatedArduinoLinker::Current() {
  std::lock_guard lock(mutex_);
  return current_;
}

ArduinoLinkerSettings EmulatedArduinoLinker::Stored() {
  std::lock_guard lock(mutex_);
  return stored_;
}

void EmulatedArduinoLinker::PowerCycle() {
  std::lock_guard lock(mutex_);
  current_ = stored_;
  command_.clear();
  sketchRunsNs_ = NowNs() + qint64(config_.startUpMs) * 1'000'000;
}

QList<QByteArray> EmulatedArduinoLinker::Commands() {
  std::lock_guard lock(mutex_);
  return commands_;
}

void EmulatedArduinoLinker::LoadState() {
  if (config_.stateFile.isEmpty()) return;
  QFile file(config_.stateFile);
  if (!file.open(QIODevice::ReadOnly)) return;
  ArduinoLinkerSettings loaded = stored_;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QList<QByteArray> parts = line.trimmed().split('=');
    bool ok = false;
    const int value = parts.size() == 2 ? parts[1].toInt(&ok) : 0;
    if (!ok) continue;
    if (parts[0] == "pin" && HasPin(value)) loaded.pin = value;
    if (parts[0] == "bittime" && value > 0 && value < 256) loaded.bitTime = value;
    if (parts[0] == "baud" && CanRunAt(value)) loaded.baud = value;
  }
  stored_ = loaded;
}

void EmulatedArduinoLinker::SaveState() {
  if (config_.stateFile.isEmpty()) return;
  const QByteArray text = QStringLiteral("pin=%1\nbittime=%2\nbaud=%3\n")
                              .arg(stored_.pin)
                              .arg(stored_.bitTime)
                              .arg(stored_.baud)
                              .toLatin1();
  TryWriteWholeFile(config_.stateFile, text);
}

QByteArray EmulatedArduinoLinker::SettingsLine(bool saved) const {
  QByteArray line = saved ? QByteArrayLiteral("SAVED:") : QByteArray();
  line += QStringLiteral("P%1:B%2:R%3:PINS:")
              .arg(current_.pin)
              .arg(current_.bitTime)
              .arg(current_.baud)
              .toLatin1();
  for (const BoardPort& port : kPorts) line += port.letter + QByteArray::number(port.firstPin) + ':';
  return line + '\n';
}

QByteArray EmulatedArduinoLinker::Execute(const QByteArray& command) {
  if (!command.startsWith(kCommandHead) || !CouldBeCommand(command)) return PassToWire(command);
  const QByteArray body = command.mid(kCommandHead.size());
  if (commands_.size() < kCommandsKept) commands_.append(body);
  const char what = body.isEmpty() ? '\0' : body[0];
  bool hasNumber = false;
  const int number = body.mid(1).toInt(&hasNumber);
  switch (what) {
    case 'P':
      if (hasNumber && HasPin(number)) current_.pin = number;
      break;
    case 'B':
      if (hasNumber && number > 0 && number < 256) current_.bitTime = number;
      break;
    case 'R':
      // The answer (with the new rate) still goes out at the old rate: what comes next is heard at the new.
      if (hasNumber && CanRunAt(number)) current_.baud = number;
      break;
    case 'W':
      stored_ = current_;
      SaveState();
      return SettingsLine(true);
    default:
      break;
  }
  return SettingsLine(false);
}

QByteArray EmulatedArduinoLinker::PassToWire(const QByteArray& data) {
  if (!config_.wire) return {};
  if (config_.pace) {
    // The sketch puts each byte on the wire as it comes: the wire is done one byte after the serial line,
    // or later when it is the slower one.
    const qint64 wireByteNs = qint64(current_.bitTime) * 10'000;
    const qint64 serialByteNs = 10'000'000'000LL / current_.baud;
    SleepUntilNs(NowNs() + wireByteNs +
                 std::max<qint64>(0, qint64(data.size()) * (wireByteNs - serialByteNs)));
  }
  return config_.wire(data);
}

void EmulatedArduinoLinker::SendBack(const QByteArray& data, int paceBaud) {
  if (!data.isEmpty()) pty_->WritePaced(data, config_.pace ? paceBaud : 0);
}

void EmulatedArduinoLinker::Receive(const QByteArray& chunk, qint64 nowNs) {
  QByteArray back;
  int paceBaud = 0;
  {
    std::lock_guard lock(mutex_);
    // Bytes sent at another rate arrive as framing errors: the sketch drops them.
    if (pty_->LineBaud() != current_.baud || nowNs < sketchRunsNs_) {
      command_.clear();
      return;
    }
    lastByteNs_ = nowNs;
    QByteArray data = command_ + chunk;
    command_.clear();
    if (data.startsWith('$') && CouldBeCommand(data)) {
      command_ = data;
      return;
    }
    back = PassToWire(data);
    // The answer goes on to the serial line as it comes off the wire: at the slower of the two rates.
    paceBaud = std::min(current_.baud, 1'000'000 / current_.bitTime);
  }
  SendBack(back, paceBaud);
}

void EmulatedArduinoLinker::Idle(qint64 nowNs) {
  QByteArray back;
  int paceBaud = 0;
  {
    std::lock_guard lock(mutex_);
    if (command_.isEmpty() || nowNs - lastByteNs_ < kCommandGapNs) return;
    const QByteArray command = command_;
    command_.clear();
    paceBaud = current_.baud;  // a new rate comes after the answer
    back = Execute(command);
  }
  SendBack(back, paceBaud);
}

void EmulatedArduinoLinker::Run() {
  while (!stop_) {
    QByteArray chunk;
    if (!pty_->Read(chunk, 5)) break;
    const qint64 now = NowNs();
    if (config_.pace && !chunk.isEmpty()) {
      // The bytes arrive one after the other at the line's rate.
      const int baud = pty_->LineBaud();
      if (baud > 0) SleepUntilNs(now + qint64(chunk.size()) * 10'000'000'000LL / baud);
    }
    if (!chunk.isEmpty())
      Receive(chunk, NowNs());
    else
      Idle(now);
  }
}

}  // namespace quorix::sim
