#pragma once

#include <QGroupBox>
#include <array>
#include <functional>

#include "workflow/EscSlot.h"

class QAction;
class QToolButton;

namespace quorix {

class EscSession;

// The multiple-ESC group: a button per ESC number, then Check, Copy and Paste. Each button shows the face of
// its ESC's slot; a click (or Space and Return) selects ESCs in the session by the click rules the hints
// name. The buttons are made when an interface first reaches several ESCs: a window without them starts
// quicker, and the group keeps their height from the start.
class EscButtonBar : public QGroupBox {
  Q_OBJECT

 public:
  // The actions of the buttons beside the ESC buttons.
  struct Actions {
    QAction* check = nullptr;  // actCheckMultiESC
    QAction* copy = nullptr;   // actCopyQuorix
    QAction* paste = nullptr;  // actPasteQuorix
  };
  // The outcome of ESC `n`'s last flash ("" when none), shown first in its hint.
  using Outcome = std::function<QString(int n)>;

  EscButtonBar(EscSession& session, const Actions& actions, Outcome outcome, QWidget* parent);

  bool HasButtons() const { return buttons_[0] != nullptr; }
  // Makes the buttons, once.
  void CreateButtons();
  // The faces of the buttons and the group's title, `family` being that of the selected interface; makes the
  // buttons first when the session holds several ESCs.
  void Redraw(McuFamilyKind family);

 signals:
  void buttonsCreated();
  // A button changed the selection (and maybe the master ESC) in the session.
  void selectionChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Pressed(int n, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

  EscSession& session_;
  Actions actions_;
  Outcome outcome_;
  std::array<QToolButton*, kMaxEscs> buttons_{};
};

}  // namespace quorix
