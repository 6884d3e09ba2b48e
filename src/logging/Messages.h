#pragma once

#include <QString>

// Every box and question of the program goes through one IMessages object. The GUI installs the Qt
// implementation, quorix-cli a text one, tests a scripted one; core code never touches a widget.

enum class TMsgKind { Warning = 0, Error = 1, Information = 2, Confirmation = 3 };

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
struct TFileQuestion {
  QString title;
  QString folder;            // start folder; empty: the current one
  QString fileName;          // proposed name
  QString filter;            // as "Setup file (*.ini)|*.ini|All files (*.*)|*.*"
  QString defaultExtension;  // without the dot, e.g. "ini"
  bool overwritePrompt = true;
};

class IMessages {
 public:
  virtual ~IMessages() = default;
  // Shows `text` (line breaks already converted) as a box of `kind` with `buttons`; returns a MsgResult.
  virtual int ShowMessage(const QString& text, TMsgKind kind, int buttons) = 0;
  // The file chosen, or an empty text when the user cancelled.
  virtual QString AskOpenFileName(const TFileQuestion& question) = 0;
  virtual QString AskSaveFileName(const TFileQuestion& question) = 0;
};

// The implementation in use; a text one on stderr until another is installed.
IMessages& Messages();
// Installs `messages` (not owned); nullptr goes back to the default.
void SetMessages(IMessages* messages);

// Installs an implementation for the life of a scope and restores the previous one afterwards.
class TScopedMessages {
 public:
  explicit TScopedMessages(IMessages& messages);
  ~TScopedMessages();
  TScopedMessages(const TScopedMessages&) = delete;
  TScopedMessages& operator=(const TScopedMessages&) = delete;

 private:
  IMessages* previous_;
};
