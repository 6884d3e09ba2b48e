#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace quorix {

class EscConnection;

// The part every connection to an ESC shares, whatever it speaks: the scope of an operation made of several
// operations, which reports its failure once; the failure report that says what the ESC holds now; the
// verified write with its log. A connection owns one and hands it out (EscConnection::Skeleton()), so that
// the orders written once above the connections (SafeFlashOrder, SettingsBlockWriter) run their steps as one
// operation of that connection.
class ConnectionSkeleton {
 public:
  // The skeleton of `owner`, which it asks for the ESC's number, its status text, what it keeps of the ESC
  // and the writes it sent.
  explicit ConnectionSkeleton(const EscConnection& owner) : owner_(owner) {}
  ConnectionSkeleton(const ConnectionSkeleton&) = delete;
  ConnectionSkeleton& operator=(const ConnectionSkeleton&) = delete;

  // A memory operation that reports its own failure, once: while it runs, the operations it is made of keep
  // their messages for it (the outermost shows it).
  class Operation {
   public:
    explicit Operation(ConnectionSkeleton& skeleton);
    ~Operation() { --skeleton_.depth_; }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    // The memory writes and erases the connection had sent when the operation began.
    int ChangesBefore() const { return changesBefore_; }

   private:
    ConnectionSkeleton& skeleton_;
    int changesBefore_;
  };

  // What the last failed memory operation could not do ("" when none failed yet).
  const QString& LastFailure() const { return lastFailure_; }
  void ClearLastFailure() { lastFailure_.clear(); }
  // Why the running step failed, for the message of the operation it belongs to.
  const QString& ErrorText() const { return errorText_; }
  void SetErrorText(const QString& text) { errorText_ = text; }

  // Keeps what failed and shows it unless an enclosing operation reports it.
  void Fail(const QString& what);
  // Keeps what failed, logs it and shows it with the ESC's state unless an enclosing operation reports it
  // (called inside the operation's own scope).
  void ReportFailure(const QString& what, const QString& state);
  // A read of `kind` ("Flash", "EEprom") at `address` failed: kept with the connection's status.
  void ReadFailed(const QString& kind, int address);
  // A write of `kind` failed for the reason in ErrorText(): kept, and shown with `show` unless an enclosing
  // operation reports it.
  void WriteFailed(const QString& kind, bool show);
  // The sentence of a page erase that failed at `address` for `reason`.
  QString PageEraseFailure(int address, int pageSize, const QString& reason) const;
  // What a failed operation left of the ESC, from the writes sent since `changesBefore`.
  QString StateAfterFailure(int changesBefore) const;

  // One write and its read-back, as a connection carries them out.
  struct Write {
    QString kind;                // the memory, as the messages name it ("Flash", "EEprom")
    QString title;               // the log section's title, without its colon
    int attempts = 1;            // a failed verification is written again, up to this many attempts in all
    bool showsProgress = false;  // each attempt shows its own gauge ("Writing Flash ...")
    QString writeError;          // the error of a write the ESC did not take
    QString verifyError;         // the error of a read-back that differs
    bool reportsLockedChip = false;  // a read-back of one repeated byte says that the chip is locked
    std::function<bool()> send;      // sends the data; true when it went through
    std::function<bool(QByteArray& back)> readBack;  // reads the data back; none: the write is not verified
  };
  // Writes `data` as `write` says, with one log section per attempt that shows what was written and read
  // back; a failure is kept and, with `showError`, shown unless an enclosing operation reports it.
  bool WriteVerified(const Write& write, const QByteArray& data, bool showError = true);

  // An EEPROM access of a connection: false after setting ErrorText() to why it failed.
  using EepromRead = std::function<bool(int address, int count, QByteArray& data)>;
  using EepromWrite = std::function<bool(int address, const QByteArray& data)>;
  // Writes the runs of `newData` at `address` that differ from `oldData` (read from the ESC first when it is
  // shorter), each read back when verifying; a run that reads back otherwise is written again, up to
  // `attempts` times in all. A failure is kept ("Failed to write EEProm!") and shown unless an enclosing
  // operation reports it.
  bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify, int address,
                          int attempts, const EepromRead& read, const EepromWrite& write);

  // Writes each run of bytes in which `newData` differs from `oldData` with `write(offset, run)`, up to the
  // first that fails.
  static bool WriteChangedRuns(const QByteArray& newData, const QByteArray& oldData,
                               const std::function<bool(int offset, const QByteArray& run)>& write);
  // "$1C00".
  static QString HexAddress(int address);

 private:
  const EscConnection& owner_;
  int depth_ = 0;
  QString lastFailure_;
  QString errorText_;
};

}  // namespace quorix
