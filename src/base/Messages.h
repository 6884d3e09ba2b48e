#pragma once

#include <QList>
#include <QString>

namespace quorix {

// Every box and question of the program goes through one MessageService object, and the information and
// progress window through one ProgressDisplay. The GUI installs the Qt implementations, quorix-cli text ones,
// tests scripted ones; core code never touches a widget.

enum class MsgKind { Warning = 0, Error = 1, Information = 2, Confirmation = 3 };

// Button sets (combine with |) and the results a box returns.
namespace MsgButtons {
inline constexpr int Yes = 1;
inline constexpr int No = 2;
inline constexpr int OK = 4;
inline constexpr int Cancel = 8;
inline constexpr int YesNo = Yes | No;
inline constexpr int YesCancel = Yes | Cancel;
inline constexpr int YesNoCancel = Yes | No | Cancel;
}  // namespace MsgButtons

namespace MsgResult {
inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace MsgResult

// The result a box gives for one of its buttons.
int MsgResultOf(int button);
// The buttons of a set, in the order they are shown (Yes, No, OK, Cancel).
QList<int> MsgButtonsOf(int buttons);

// A question for a file name (open or save dialog).
struct FileQuestion {
  QString title;
  QString folder;            // start folder; empty: the current one
  QString fileName;          // proposed name
  QString filter;            // as "Setup file (*.ini)|*.ini|All files (*.*)|*.*"
  QString defaultExtension;  // without the dot, e.g. "ini"
  bool overwritePrompt = true;
  int filterIndex = 1;  // the filter chosen at first, counted from 1
};

class MessageService {
 public:
  virtual ~MessageService() = default;
  // Shows `text` (line breaks already converted) as a box of `kind` with `buttons`; returns a MsgResult.
  virtual int ShowMessage(const QString& text, MsgKind kind, int buttons) = 0;
  // The file chosen, or an empty text when the user cancelled.
  virtual QString AskOpenFileName(const FileQuestion& question) = 0;
  virtual QString AskSaveFileName(const FileQuestion& question) = 0;
};

// The implementation in use; a text one on stderr until another is installed.
MessageService& Messages();
// Installs `messages` (not owned); nullptr goes back to the default.
void SetMessages(MessageService* messages);

// Installs an implementation for the life of a scope and restores the previous one afterwards.
class ScopedMessages {
 public:
  explicit ScopedMessages(MessageService& messages);
  ~ScopedMessages();
  ScopedMessages(const ScopedMessages&) = delete;
  ScopedMessages& operator=(const ScopedMessages&) = delete;

 private:
  MessageService* previous_;
};

// The information and progress window as its view sees it. The progress routines (comm/Progress.h) keep
// this state and tell the installed view; the view only shows it.
enum class ProgressMode {
  Waiting = 0,   // a message with a running "waiting" bar and maybe a Cancel button
  Progress = 1,  // a gauge from 0 to maximum with a caption text
};

struct ProgressState {
  ProgressMode mode = ProgressMode::Progress;
  QString text;  // line breaks converted
  bool showCancel = false;
  int position = 0;
  int maximum = 0;
};

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // The window appears with `state`.
  virtual void ProgressShown(const ProgressState& state) = 0;
  // Its text, position or maximum changed.
  virtual void ProgressChanged(const ProgressState& state) = 0;
  // The window goes away.
  virtual void ProgressHidden() = 0;
  // The window's Cancel button can be pressed (a display of text lines has none).
  virtual bool OffersCancel() const { return true; }
};

// The view in use, or nullptr: then progress is kept but not shown.
ProgressDisplay* ProgressView();
// Installs `view` (not owned); nullptr shows nothing.
void SetProgressView(ProgressDisplay* view);

class ScopedProgressDisplay {
 public:
  explicit ScopedProgressDisplay(ProgressDisplay& view);
  ~ScopedProgressDisplay();
  ScopedProgressDisplay(const ScopedProgressDisplay&) = delete;
  ScopedProgressDisplay& operator=(const ScopedProgressDisplay&) = delete;

 private:
  ProgressDisplay* previous_;
};

}  // namespace quorix
