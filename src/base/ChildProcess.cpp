/*
 * Runs a child process to its end while the application keeps handling events, collecting the
 * child's merged output and watching a cancel flag. A loop waits at most 250 ms at a time, drains
 * the pending output through the take lambda and processes messages. Because of that, a cancel set
 * by an event handler is seen on the next pass.
 */
#include "base/ChildProcess.h"

#include <QProcess>
#include <QStringDecoder>

#include "base/EventLoop.h"

namespace quorix {

bool RunHidden(const QString& program, const QStringList& arguments, int& exitCode, QString& output,
               const bool* cancel, const std::function<void(const QString&)>& onOutput) {
  exitCode = -1;
  output.clear();
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // Failure to start leaves the exit code at -1 and the output empty, as set above.
  if (!process.waitForStarted(-1)) return false;
  // Closing the child's input means a child that reads input gets end of file instead of waiting
  // forever.
  process.closeWriteChannel();

  // The child writes in the system's encoding; a character may be split between two reads.
  QStringDecoder decoder(QStringDecoder::System);
  const auto take = [&] {
    while (process.bytesAvailable() > 0) {
      const QString piece = decoder.decode(process.read(5000));
      if (piece.isEmpty()) continue;
      output += piece;
      if (onOutput) onOutput(piece);
      ProcessMessages();
    }
  };
  const auto cancelled = [cancel] { return cancel && *cancel; };

  bool finished = false;
  while (!finished && !cancelled()) {
    // The state test covers a child that ended before this pass, for which waitForFinished would
    // return false.
    finished = process.state() == QProcess::NotRunning || process.waitForFinished(250);
    take();
    ProcessMessages();
  }
  if (!finished) {
    process.kill();
    // Output written before the kill is still decoded and appended, ahead of the cancel note.
    process.waitForFinished(-1);
    take();
    const QString text = QStringLiteral("\r\n\r\nCanceled by user.");
    output += text;
    if (onOutput) onOutput(text);
    exitCode = 2;
    return true;
  }
  // A crash gives -1, yet the function still returns true because the program did start.
  exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return true;
}

}  // namespace quorix
