/*
 * Builds the information entries of the "?" menu and of the "Quorix info" menu: each entry is a
 * QAction that shows a fixed text in an information box when triggered. The texts come from four
 * static functions, so the interfaces and expert-tools texts shown under both menus come from one
 * source. Only the interfaces text is computed, from the interface catalogue, and that happens
 * each time AddTo builds an entry.
 */
#include "app/ui/InfoMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "base/MessageBoxes.h"
#include "workflow/InterfaceCatalogue.h"

namespace quorix {

InfoMenus::InfoMenus(QWidget* window) : window_(window) {}

QAction* InfoMenus::Make(const char* name, const QString& caption, const QString& text) {
  // Parented to the window, which owns the action and ends it with the window.
  auto* a = new QAction(caption, window_);
  a->setObjectName(QLatin1String(name));
  // The text is captured by value, so the box shows the text as it was when AddTo built the entry;
  // the interfaces text is not re-read from the catalogue on each click.
  QObject::connect(a, &QAction::triggered, window_, [text] { InfoBox(text); });
  return a;
}

QString InfoMenus::HistoryText() {
  return QStringLiteral(
      "QuorixSuite history\n\n"
      "- Twelve ways of reaching an ESC, each defined in one place, with emulators for trying them without "
      "hardware (QuorixSuite --demo, --demo atmel, --demo c2).\n"
      "- SiLabs C2 adapters (Toolstick) through their utility library.\n"
      "- Expert tools: read, write and erase ESC memory, flash any file, verify the flash against an image "
      "and identify an unknown ESC by comparing its flash with a folder of hex files.\n"
      "- quorix-cli: every operation of the window from the command line.");
}

QString InfoMenus::UpdateText() {
  return QStringLiteral(
      "QuorixSuite is updated by the package manager that installed it, for example:\n\n"
      "    sudo apt update && sudo apt upgrade\n\n"
      "A copy built from source is updated by building the new source. QuorixSuite itself never downloads "
      "or runs code from the network.");
}

QString InfoMenus::InterfacesText() {
  QString text = QStringLiteral("The interfaces of the \"Select ATMEL / SILABS Interface\" menu:\n\n");
  // Lists every catalogue row but the None row as its label and caption, one per line; a row that
  // is not available gets " (not in this version)" appended.
  for (const InterfaceRow& row : InterfaceCatalogue())
    if (row.id != InterfaceId::None)
      text += QStringLiteral("%1 %2%3\n")
                  .arg(QLatin1String(row.label), QLatin1String(row.caption),
                       row.available() ? QString() : QStringLiteral(" (not in this version)"));
  text += QStringLiteral(
      "\nThe C2 adapter [A] needs the adapter's utility library (libSiUtil.so): put it beside the program or "
      "into the folder Interfaces/SiUtil of the data folder.");
  return text;
}

QString InfoMenus::MemoryToolsText() {
  return QStringLiteral(
      "The expert tools (Options > Expert Mode, page \"Expert tools\"):\n\n"
      "Read Memory shows a range of the flash or the EEPROM; Write Memory writes hex bytes at an address "
      "(\"Persist flash\" keeps the rest of the pages); Erase Page, Erase Flash Pages and Erase Chip ask "
      "first "
      "and never erase the bootloader; Verify flash memory compares the flash with an image; Identify ESC "
      "compares it with every hex file of a folder and its sub-folders; Show hex File and Show binary File "
      "show a file's bytes.");
}

// Each menu gets its own actions with distinct object names, even where two entries show the same
// text.
void InfoMenus::AddTo(QMenuBar* bar, QMenu* help) {
  help->addSeparator();
  help->addAction(Make("actShowHistory", QStringLiteral("History..."), HistoryText()));
  help->addAction(Make("actManualInterfaces", QStringLiteral("Manual: interfaces"), InterfacesText()));
  help->addAction(Make("actManualExpertTools", QStringLiteral("Manual: expert tools"), MemoryToolsText()));
  QMenu* info = bar->addMenu(QStringLiteral("Quorix &info"));
  info->setObjectName(QStringLiteral("mnuQuorixInfo"));
  info->addAction(Make("actInfoInterfaces", QStringLiteral("Interfaces and emulators"), InterfacesText()));
  info->addAction(Make("actInfoExpertTools", QStringLiteral("Expert tools"), MemoryToolsText()));
  info->addAction(Make("actInfoUpdates", QStringLiteral("How QuorixSuite is updated"), UpdateText()));
}

}  // namespace quorix
