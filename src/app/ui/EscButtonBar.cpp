/*
 * Manages the group of per-ESC selection buttons and the Check, Copy and Paste buttons beside
 * them. The constructor only sets up a hidden, fixed-height row. CreateButtons fills it once, and
 * Redraw calls it when the session enters multiple-ESC mode. Redraw refreshes each slot's
 * comparison with the master before asking FaceOfEscButton for the caption, hint and colour.
 * Clicks and Space/Return on an ESC button go through the event filter to Pressed, which edits the
 * slots' selected flags, re-selects the current ESC if the master moved, and emits
 * selectionChanged.
 */
#include "app/ui/EscButtonBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>

#include "app/ui/ActionButton.h"
#include "app/ui/EscButtonFace.h"
#include "base/MessageFormat.h"
#include "workflow/EscSession.h"

namespace quorix {

namespace {

// Height in pixels of every ESC button. The constructor reserves it as a strut so the group's
// height stays the same before and after the buttons exist.
constexpr int kEscButtonHeight = 28;

}  // namespace

EscButtonBar::EscButtonBar(EscSession& session, const Actions& actions, Outcome outcome, QWidget* parent)
    : QGroupBox(QStringLiteral("Multiple ESC"), parent),
      session_(session),
      actions_(actions),
      outcome_(std::move(outcome)) {
  setObjectName(QStringLiteral("grb_MultipleESC"));
  hide();
  // The row keeps the buttons' height from the start, so that Read Setup and the other buttons do not move
  // away from the mouse when the group appears on connecting.
  auto* g = new QHBoxLayout(this);
  g->setContentsMargins(4, 2, 4, 2);
  g->setSpacing(2);
  g->addStrut(kEscButtonHeight);
}

void EscButtonBar::CreateButtons() {
  // HasButtons checks only the first array entry, which is enough because this loop fills all
  // entries together.
  if (HasButtons()) return;
  auto* g = static_cast<QHBoxLayout*>(layout());
  // Captions use the window's font, made bold at 13 points.
  QFont bold = window()->font();
  bold.setBold(true);
  bold.setPointSize(13);
  for (int n = 1; n <= kMaxEscs; ++n) {
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("sbtnESC_%1").arg(n));
    b->setFont(bold);
    b->setFixedSize(30, kEscButtonHeight);
    b->setFocusPolicy(Qt::StrongFocus);
    // Presses are caught by this bar's eventFilter rather than the button's own click handling, so
    // each button number maps straight to a Pressed(n, ...) call.
    b->installEventFilter(this);
    buttons_[static_cast<size_t>(n - 1)] = b;
    g->addWidget(b);
  }
  // The three action buttons go after all kMaxEscs ESC buttons, in the order Check, Copy, Paste.
  g->addWidget(ActionButton(this, "btnCheckMultiESC", actions_.check));
  for (const auto& [name, action] :
       {std::pair{"btnCopyQuorix", actions_.copy}, std::pair{"btnPasteQuorix", actions_.paste}}) {
    QToolButton* b = ActionButton(this, name, action);
    b->setMinimumWidth(56);
    g->addWidget(b);
  }
  emit buttonsCreated();
}

void EscButtonBar::Redraw(McuFamilyKind family) {
  const int master = session_.MasterEsc();
  // Buttons are created lazily here, once the session reports multiple-ESC mode. Until then the
  // loop below does nothing and only the title is updated.
  if (!HasButtons() && session_.MultipleEscMode()) CreateButtons();
  for (int n = 1; n <= kMaxEscs && HasButtons(); ++n) {
    // Updates slot n's flags against the master before the face is computed, because
    // FaceOfEscButton reads those flags.
    session_.CompareWithMaster(n);
    const EscButtonFace face = FaceOfEscButton(session_.Slot(n), n, master, family);
    QToolButton* b = buttons_[static_cast<size_t>(n - 1)];
    b->setText(face.caption);
    // The outcome of the ESC's last flash comes first, then its slot's last status (a write's outcome).
    QString hint = face.hint;
    // Each non-empty text is prepended in turn, so the flash outcome ends up above the slot's
    // status. For example, status "Write OK" and outcome "Flashed" give "Flashed", a blank line,
    // "Write OK", a blank line, then the face's hint.
    for (const QString& first : {session_.Slot(n).text, outcome_ ? outcome_(n) : QString()})
      if (!first.isEmpty()) hint = ConvertLineBreaks(first) + QStringLiteral("\n\n") + hint;
    b->setToolTip(hint);
    b->setAccessibleName(QStringLiteral("ESC#%1 %2").arg(n).arg(face.caption));
    QPalette palette = b->palette();
    // An invalid face colour means "no special colour", so the application palette's normal button
    // text colour is restored.
    palette.setColor(QPalette::ButtonText, face.colour.isValid()
                                               ? face.colour
                                               : QApplication::palette().color(QPalette::ButtonText));
    b->setPalette(palette);
  }
  const int selected = session_.SelectedEscCount();
  // The title depends on how many ESCs are selected. With exactly one it names that ESC as a
  // single target. With none it is the plain group name. With more it also names the master.
  setTitle(selected == 1   ? QStringLiteral("Single ESC#%1").arg(session_.FirstSelectedEsc())
           : selected == 0 ? QStringLiteral("Multiple ESC")
                           : QStringLiteral("Multiple ESC / Master#%1").arg(master));
}

bool EscButtonBar::eventFilter(QObject* watched, QEvent* event) {
  // Only mouse presses and key presses on one of the ESC buttons are handled. All other events,
  // and other keys, fall through to QGroupBox.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
    for (int n = 1; n <= kMaxEscs; ++n) {
      if (watched == nullptr || watched != buttons_[static_cast<size_t>(n - 1)]) continue;
      if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        Pressed(n, mouse->button(), mouse->modifiers());
        // Returning true consumes the press, so the tool button never handles it itself.
        return true;
      }
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return) {
        // Keyboard mapping: Space or Return acts as a left click, Ctrl turns it into a right click
        // (single target), and Shift gives the range selection.
        Pressed(n, (key->modifiers() & Qt::ControlModifier) ? Qt::RightButton : Qt::LeftButton,
                key->modifiers() & Qt::ShiftModifier);
        return true;
      }
    }
  }
  return QGroupBox::eventFilter(watched, event);
}

void EscButtonBar::Pressed(int n, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  const int oldMaster = session_.MasterEsc();
  // A master that cannot stand for the others gives way first.
  EscSlot& masterSlot = session_.Slot(oldMaster);
  // A master without a settings layout, or one marked as failed to flash, is deselected before the
  // click is applied, so the session can choose a different master.
  if (!masterSlot.settings.HasLayout() || masterSlot.settings.IsFlashFailedMarker())
    masterSlot.selected = false;
  if (button == Qt::RightButton) {
    for (EscSlot& slot : session_.Slots()) slot.selected = false;
    session_.Slot(n).selected = true;
  } else if (button == Qt::LeftButton && (modifiers & Qt::ShiftModifier)) {
    const int master = session_.MasterEsc();
    for (EscSlot& slot : session_.Slots()) slot.selected = false;
    session_.Slot(master).selected = true;
    for (int i = master + 1; i <= n; ++i) session_.Slot(i).selected = true;
  } else if (button == Qt::LeftButton) {
    // A plain left click toggles ESC n in or out of the multiple-ESC set, leaving the other slots
    // as they are.
    session_.Slot(n).selected = !session_.Slot(n).selected;
  }
  const int master = session_.MasterEsc();
  // If the selection changes made a different ESC the master, that ESC becomes the session's
  // current ESC.
  if (master != oldMaster) session_.SelectCurrentEsc(master, true);
  emit selectionChanged();
}

}  // namespace quorix
