/*
 * Builds an STK500v2 programmer: layer_ frames the messages and passes each body to isp_, which
 * answers using chip_. Run serves the pseudo-terminal, handling each batch of bytes under mutex_
 * so WithChip and the accessors never see the chip mid-command. Stop joins the thread, then saves
 * the memories when a state folder is set.
 */
#include "Stk500v2Programmer.h"

namespace quorix::sim {

Stk500v2Programmer::Stk500v2Programmer(Stk500v2ProgrammerConfig config)
    : config_(std::move(config)),
      chip_(config_.chip),
      isp_(chip_, AvrIspConfig{QByteArrayLiteral("AVRISP_2"), false}, config_.chip.flashSize),
      layer_([this](const QByteArray& body) { return isp_.Answer(body); }) {
  layer_.SetFaults(config_.faults);
  // The memories are loaded after the faults are set and before any serving starts.
  if (!config_.stateFolder.isEmpty()) chip_.Load(config_.stateFolder);
}

Stk500v2Programmer::~Stk500v2Programmer() {
  Stop();
}

void Stk500v2Programmer::Start() {
  if (thread_.joinable()) return;
  if (!pty_) pty_ = std::make_unique<PtyPair>();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Stk500v2Programmer::Stop() {
  // A programmer never started, or already stopped, is not saved again.
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  std::lock_guard lock(mutex_);
  if (!config_.stateFolder.isEmpty()) chip_.Save(config_.stateFolder);
}

void Stk500v2Programmer::Run() {
  pty_->ServeRequests(stop_, config_.paceBaud, [this](const QByteArray& in) {
    std::lock_guard lock(mutex_);
    QByteArray out;
    layer_.Receive(in, out);
    lineBytes_ += in.size() + out.size();
    return out;
  });
}

void Stk500v2Programmer::WithChip(const std::function<void(EmulatedAvr&)>& work) {
  std::lock_guard lock(mutex_);
  work(chip_);
}

QByteArray Stk500v2Programmer::Flash() {
  std::lock_guard lock(mutex_);
  return chip_.Flash();
}

qint64 Stk500v2Programmer::LineBytes() {
  std::lock_guard lock(mutex_);
  return lineBytes_;
}

}  // namespace quorix::sim
