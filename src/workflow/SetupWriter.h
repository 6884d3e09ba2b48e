#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <vector>

namespace quorix {

class ConnectRead;
class EscSession;
class EscSettings;

// Writes the edited settings into every selected ESC: each ESC's block is read again, the edited values
// are merged into it (translated between revisions when needed), the write is skipped when nothing would
// change, and the new block is written, read back and compared. The master ESC takes everything; the
// others keep their name and, unless the sync options say otherwise, their throttle range and motor
// direction. Values the parameter catalogue does not offer for an ESC are written only when the user
// agrees. Each ESC's outcome goes into its slot's text and the status bar; a failed ESC is examined
// again on its own. The window and quorix-cli run the same code.
class SetupWriter {
 public:
  // What the front end does besides the connect-and-read hooks and the session's views; every hook may be
  // left empty.
  struct Hooks {
    std::function<void()> applyIdleRules;  // enable the actions now
    // Stores the motor setup of the edited settings (the master ESC, MAIN mode, holds them now).
    std::function<void()> storeMotorSetup;
    // Flashes the current ESC whose settings block `block` was read; empty: a locked ESC is not flashed.
    std::function<bool(const QByteArray& block)> flashEsc;
    // A copy of the ESC's settings was saved at `path` before its block is written.
    std::function<void(int escNumber, const QString& path)> backupSaved;
  };

  // One ESC's outcome of the last WriteSetup.
  struct Outcome {
    int esc = 0;
    bool ok = false;       // holds the wanted settings now
    bool written = false;  // a block was sent to it
    QString status;        // "Write OK.", "Nothing to write. ESC already updated.", ...
  };

  explicit SetupWriter(ConnectRead& flow);

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // Writes every selected ESC in ascending order and reports the outcomes in one box (a failure box
  // listing every ESC when one failed; a success box only while success infos are shown). True when
  // every selected ESC was written or already up to date.
  bool WriteSetup();
  // Writes the current ESC; true when it holds the wanted settings afterwards.
  bool WriteEscSetup(bool isMaster, bool includeDirection, bool showFailureBox, bool includeThrottle);
  const std::vector<Outcome>& Outcomes() const { return outcomes_; }
  // Some ESC connected during the last WriteSetup.
  bool EscReached() const { return escReached_; }

 private:
  // What WriteEscSetup decided, before the slot and the status bar are told.
  bool WriteCurrentEsc(bool isMaster, bool includeDirection, bool includeThrottle, QString& status,
                       bool& written);
  // Reads the settings block back after a write into `back`; a read that fails or does not give the block
  // written is made once more, and that one counts.
  bool ReadBack(const QByteArray& written, QByteArray& back);
  // Opens the interface when it is closed (a line lost since the read), keeping the edits and the ESCs
  // selected.
  bool OpenInterface();
  // The failed ESC looked at again, so that its slot shows what it holds now; the edited settings kept.
  void ReexamineCurrentEsc();

  ConnectRead& flow_;
  EscSession& session_;
  Hooks hooks_;
  std::vector<Outcome> outcomes_;
  QString report_;
  bool escReached_ = false;  // some ESC connected during the last WriteSetup
  // The answers to the question about values outside the catalogue during the last WriteSetup, by the
  // values asked about.
  QMap<QString, bool> outsideAnswers_;
};

}  // namespace quorix
