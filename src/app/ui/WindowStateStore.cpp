/*
 * Keeps the main window's geometry, checked options, update-check interval, selected interface,
 * ISP programmer name and per-family value colours in one section of the program's configuration
 * store, together with the file-dialog folders of the current MCU family. Restore puts the stored
 * values back onto a window and its actions. Save writes everything inside one ConfigStore batch,
 * and the saved_ flag makes it act only once. WriteInterface, WriteAvrdudeProgrammer and
 * SetValueBackground each write one value at once. The two colours live in fields that Background
 * hands out by reference, so Restore and SetValueBackground change the same storage that
 * ValueBackground and Save read.
 */
#include "app/ui/WindowStateStore.h"

#include <QAction>
#include <QGuiApplication>
#include <QWidget>

#include "app/ui/WindowActions.h"

namespace quorix {

namespace {

// Holds the hours between update checks, and 0 means off. A missing key reads as 24 in both
// Restore and Save.
const QString kAutoCheck = QStringLiteral("AutoCheckForUpdates");

// Colours are stored as the number 0x00BBGGRR; 0 stands for the built-in colour.
int ColorValue(const QColor& c) {
  // Example: the SiLabs default (255, 255, 128) becomes 255 | 65280 | 8388608 = 8454143.
  // ColorOfValue takes the three bytes back, so no alpha is kept.
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}
QColor ColorOfValue(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
// Every family other than Atmel, None included, shares the SiLabs key, just as Background and
// ValueBackground choose the SiLabs field.
QString ColorKey(McuFamilyKind family) {
  return family == McuFamilyKind::Atmel ? QStringLiteral("AVRBackgroundColor")
                                        : QStringLiteral("SiLabsBackgroundColor");
}

}  // namespace

const QStringList& WindowStateStore::StoredActions() {
  static const QStringList names{
      QStringLiteral("actShowSuccessMsg"), QStringLiteral("actExpertMode"),
      QStringLiteral("actLogStayOnTop"),   QStringLiteral("actLogOn"),
      QStringLiteral("actDesignSimple"),   QStringLiteral("actQuorixRevisionCheckDisabled"),
      QStringLiteral("actMergeMotorDir"),  QStringLiteral("actMergeThrottle")};
  return names;
}

WindowStateStore::WindowStateStore() : config_(ConfigStore::ProgramFileName()) {}

void WindowStateStore::Restore(QWidget& window, const WindowActions& actions) {
  const QString section = QLatin1String(kSection);
  // A missing, zero or negative size leaves the window at the size it already has.
  const int width = config_.ReadInteger(section, QStringLiteral("Width"), 0);
  const int height = config_.ReadInteger(section, QStringLiteral("Height"), 0);
  if (width > 0 && height > 0) window.resize(width, height);
  // The position is used only when both Left and Top exist, so a lone stored coordinate is
  // ignored.
  if (config_.ValueExists(section, QStringLiteral("Left")) &&
      config_.ValueExists(section, QStringLiteral("Top"))) {
    const QPoint topLeft(config_.ReadInteger(section, QStringLiteral("Left"), 0),
                         config_.ReadInteger(section, QStringLiteral("Top"), 0));
    // Only where some of it can be seen (a screen may have gone since).
    if (QGuiApplication::screenAt(topLeft + QPoint(20, 20)) != nullptr) window.move(topLeft);
  }
  if (config_.ReadBool(section, QStringLiteral("Maximized"), false))
    window.setWindowState(Qt::WindowMaximized);

  // A kept action the window lacks is skipped, and a missing key keeps the action's current check
  // as its default.
  for (const QString& name : StoredActions()) {
    QAction* a = actions.Action(name);
    // The log's own actions follow the log window; the window applies them.
    if (a && name != QLatin1String("actLogOn") && name != QLatin1String("actLogStayOnTop"))
      a->setChecked(config_.ReadBool(section, name, a->isChecked()));
  }
  // Any positive interval checks the action. The interval itself is not applied here; Save keeps
  // it when it rewrites the key.
  const int autoCheck = config_.ReadInteger(section, kAutoCheck, 24);
  actions.Action(QStringLiteral("actCheckForUpdateEnabled"))->setChecked(autoCheck > 0);
  for (const McuFamilyKind family : {McuFamilyKind::SiLabs, McuFamilyKind::Atmel}) {
    const int stored = config_.ReadInteger(section, ColorKey(family), 0);
    // A stored 0 leaves the field's built-in colour in place.
    if (stored != 0) Background(family) = ColorOfValue(stored);
  }
}

// Reads the section, not the actions, so the answer reflects the last write of that key. This
// includes the log actions, which Restore leaves to the log window.
bool WindowStateStore::WasChecked(const QString& name) const {
  return config_.ReadBool(QLatin1String(kSection), name, false);
}

void WindowStateStore::Save(const QWidget& window, const WindowActions& actions, InterfaceId selected) {
  // Only the first call writes anything; every later call returns at once.
  if (saved_) return;
  saved_ = true;
  // The batch object lives until the function returns, so all the writes below happen under it.
  const ConfigStore::Batch batch(config_);
  const QString section = QLatin1String(kSection);
  const bool maximized = window.isMaximized();
  // When the window is maximized, its normal geometry is stored, so the next Restore sizes the
  // un-maximized window first and then maximizes it.
  const QRect normal = maximized ? window.normalGeometry() : QRect(window.pos(), window.size());
  config_.WriteInteger(section, QStringLiteral("Left"), normal.x());
  config_.WriteInteger(section, QStringLiteral("Top"), normal.y());
  config_.WriteInteger(section, QStringLiteral("Width"), normal.width());
  config_.WriteInteger(section, QStringLiteral("Height"), normal.height());
  config_.WriteBool(section, QStringLiteral("Maximized"), maximized);
  for (const QString& name : StoredActions())
    if (QAction* a = actions.Action(name)) config_.WriteBool(section, name, a->isChecked());
  const bool autoCheck = actions.Action(QStringLiteral("actCheckForUpdateEnabled"))->isChecked();
  // Keeps a chosen interval. If the action is checked and 12 is stored, 12 is written. If it is
  // checked and 0 or nothing is stored, 24 is written. If it is unchecked, 0 is written.
  const int hours = config_.ReadInteger(section, kAutoCheck, 24);
  config_.WriteInteger(section, kAutoCheck, autoCheck ? (hours > 0 ? hours : 24) : 0);
  // InterfaceId::None rewrites the value already stored instead of changing it.
  config_.WriteInteger(section, QStringLiteral("Interface"),
                       selected == InterfaceId::None
                           ? config_.ReadInteger(section, QStringLiteral("Interface"), 0)
                           : StoredInterface(selected));
  // Colours still at their built-in values are written as their numbers, not as 0.
  for (const McuFamilyKind family : {McuFamilyKind::SiLabs, McuFamilyKind::Atmel})
    config_.WriteInteger(section, ColorKey(family), ColorValue(ValueBackground(family)));
  savedFolders_.Write();
}

InterfaceId WindowStateStore::Interface() const {
  return InterfaceFromStored(config_.ReadInteger(QLatin1String(kSection), QStringLiteral("Interface"), 0));
}

void WindowStateStore::WriteInterface(InterfaceId id) {
  config_.WriteInteger(QLatin1String(kSection), QStringLiteral("Interface"), StoredInterface(id));
}

QString WindowStateStore::AvrdudeProgrammer() const {
  const QString id =
      config_.ReadString(QLatin1String(kSection), QStringLiteral("AVRDudeProgrammer"), {}).trimmed();
  return id.isEmpty() ? QStringLiteral("usbasp") : id;
}

void WindowStateStore::WriteAvrdudeProgrammer(const QString& id) {
  config_.WriteString(QLatin1String(kSection), QStringLiteral("AVRDudeProgrammer"), id);
}

QColor WindowStateStore::ValueBackground(McuFamilyKind family) const {
  // Any family other than Atmel, None included, gets the SiLabs colour.
  return family == McuFamilyKind::Atmel ? avrBackgroundColor_ : siLabsBackgroundColor_;
}

void WindowStateStore::SetValueBackground(McuFamilyKind family, const QColor& colour) {
  Background(family) = colour;
  // The field is updated and the key written at once, outside Save's batch and regardless of
  // saved_.
  config_.WriteInteger(QLatin1String(kSection), ColorKey(family), ColorValue(colour));
}

QColor& WindowStateStore::Background(McuFamilyKind family) {
  return family == McuFamilyKind::Atmel ? avrBackgroundColor_ : siLabsBackgroundColor_;
}

void WindowStateStore::SwitchFolders(McuFamilyKind family) {
  // Nothing is written before the first Read, while SavedFolders has no family yet. After that,
  // the old family's folders are written before the new family's are read.
  if (savedFolders_.Family() != McuFamilyKind::None) savedFolders_.Write();
  savedFolders_.Read(family);
}

}  // namespace quorix
