/*
 * Provides the shared setup and data for the fuzz targets and the seed maker. Initialize builds a
 * single Qt application and installs message answers that never wait for a user. The scratch-file
 * helpers give each process its own file names. SetupFileRoundTrip briefly swaps in a message
 * service that answers the save question with a scratch file, then puts the previous one back. The
 * remaining functions load the demonstration hex libraries the build makes and derive layouts and
 * settings blocks from them.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>

#include "base/Errors.h"
#include "base/ScopeGuard.h"
#include "base/TextTools.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "firmware/ResourceContainer.h"
#include "logging/Log.h"
#include "settings/EscLayoutList.h"
#include "settings/EscSettings.h"
#include "settings/SetupFiles.h"

namespace quorix::fuzz {

// Prefers No, then Cancel, then OK, so a box offering No and Cancel gets No.
int QuietMessages::ShowMessage(const QString&, MsgKind, int buttons) {
  if (buttons & MsgButtons::No) return MsgResult::No;
  if (buttons & MsgButtons::Cancel) return MsgResult::Cancel;
  return MsgResult::OK;
}

QString QuietMessages::AskOpenFileName(const FileQuestion&) {
  return {};
}

QString QuietMessages::AskSaveFileName(const FileQuestion&) {
  return {};
}

void Initialize() {
  // These are static because QCoreApplication needs argc and argv to stay valid for its whole
  // lifetime; static also means repeated calls reuse the one application.
  static int argc = 1;
  static char name[] = "quorix-fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static QuietMessages messages;
  SetMessages(&messages);
  CloseLogWindow();
}

QString ScratchFile(const QString& suffix) {
  const QString folder =
      QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  // For example, process 1234 with suffix "-round-trip.ini" gives
  // /dev/shm/quorix-fuzz-1234-round-trip.ini.
  return QStringLiteral("%1/quorix-fuzz-%2%3")
      .arg(folder)
      .arg(QCoreApplication::applicationPid())
      .arg(suffix);
}

namespace {
// Saves to one file.
class SavingMessages : public QuietMessages {
 public:
  explicit SavingMessages(QString file) : file_(std::move(file)) {}
  QString AskSaveFileName(const FileQuestion&) override { return file_; }

 private:
  QString file_;
};
}  // namespace

bool SetupFileRoundTrip(const EscSettings& q, EscSettings& back) {
  static const QString file = ScratchFile(QStringLiteral("-round-trip.ini"));
  // Removes any file left by an earlier call, so what gets loaded can only be something this
  // call's save wrote.
  QFile::remove(file);
  SavingMessages saving(file);
  MessageService& previous = Messages();
  SetMessages(&saving);
  // Restores the caller's message service on every exit, including when the save or the load
  // throws.
  const ScopeGuard restore([&previous] { SetMessages(&previous); });
  // Short-circuits, so the file is loaded only after a successful save.
  return SaveToIniFile(q) && LoadFromIniFile(back, file);
}

bool HasRawControlChar(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c != QLatin1Char('\r') && c != QLatin1Char('\n') && IsControlChar(c);
  });
}

void WriteScratchFile(const QString& fileName, const QByteArray& data) {
  QFile file(fileName);
  // If the file cannot be opened, nothing is written and no error is reported.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
}

QByteArray DemoLibraryFile(bool atmel) {
  QFile file(QDir(QStringLiteral(QUORIX_HEXLIB_DIR))
                 .filePath(HexLibraryFileName(atmel ? McuFamilyKind::Atmel : McuFamilyKind::SiLabs)));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void LoadDemoLayouts() {
  // Clears the list first, so repeated calls do not pile up layouts from earlier loads.
  ESCLayouts().Clear();
  for (const bool atmel : {false, true}) {
    const McuFamilyKind family = atmel ? McuFamilyKind::Atmel : McuFamilyKind::SiLabs;
    try {
      const std::optional<QByteArray> layouts =
          ResourceContainer(DemoLibraryFile(atmel)).Data(LayoutResourceName(family));
      if (!layouts) continue;
      // Nameless layouts are skipped; if two layouts share a name, the later one replaces the
      // earlier.
      for (const EscLayout& layout : ParseLayoutResource(*layouts))
        if (!layout.Name.isEmpty()) ESCLayouts().AddOrReplace(layout);
    } catch (const OperationError&) {
      // Without the library the decoder finds no layout; the targets still run.
    }
  }
}

const std::vector<QByteArray>& DemoBlocks() {
  // Built once on the first call: 2 designs × 3 modes × 2 releases give 12 blocks, indexed as
  // design*6 + mode*2 + release, so index 7 is Kestrel_8, Main, revision 14.4 with layout revision
  // 20.
  static const std::vector<QByteArray> blocks = [] {
    std::vector<QByteArray> all;
    struct Design {
      const char* layout;
      const char* tag;
    };
    for (const Design& design : {Design{"QX_20A_BEC", "#QUORIX#F330#"}, Design{"Kestrel_8", "#QUORIX#Am8A#"}})
      for (const EscModeKind mode : {EscModeKind::Main, EscModeKind::Tail, EscModeKind::Multi})
        for (const auto& [main, sub, layoutRevision] : {std::tuple{10, 4, 16}, std::tuple{14, 4, 20}}) {
          DemoRelease release;
          release.layoutName = QString::fromLatin1(design.layout);
          release.mcuTag = QString::fromLatin1(design.tag);
          release.mode = mode;
          release.mainRevision = main;
          release.subRevision = sub;
          release.layoutRevision = layoutRevision;
          all.push_back(DemoSettingsBlock(release));
        }
    return all;
  }();
  return blocks;
}

}  // namespace quorix::fuzz
