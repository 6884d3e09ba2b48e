// Rebuilding the settings page for a revision change, the heaviest rebuild: the edited settings switch
// between a MAIN ESC at layout revision 12 and a MULTI ESC at layout revision 20, so groups appear and
// disappear, and captions, ranges and value texts change. The page is shown, and each rebuild is followed by
// painting it, as the window does before the next event. Median time per rebuild over the runs (goal: under
// 16 ms, one frame at 60 Hz), with and without the painting.
//
// Usage: bench_settings_page [REBUILDS] (default 100). Offscreen unless a display is set.

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/ui/SettingsPage.h"
#include "base/DataFolder.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareLibrary.h"
#include "workflow/ConnectRead.h"
#include "workflow/EscSession.h"

using namespace quorix;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool Decode(EscModeKind mode, int layoutRevision, int main, int sub, EscSettings& q) {
  DemoRelease release;
  release.layoutName = QStringLiteral("QX_12A");
  release.mcuTag = QStringLiteral("#QUORIX#F330#");
  release.mode = mode;
  release.layoutRevision = layoutRevision;
  release.mainRevision = main;
  release.subRevision = sub;
  QByteArray block = DemoSettingsBlock(release);
  return q.DecodeBlock(block, false, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const int rebuilds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
  QApplication app(argc, argv);
  QTemporaryDir data;
  SetDataFolder(data.path());
  SharedFirmwareLibrary().SetLibraryFolder(QStringLiteral(PROGRAM_DIR));
  if (!ConnectRead::LoadLibraryOf(McuFamilyKind::SiLabs)) {
    std::fprintf(stderr, "bench_settings_page: the SiLabs library did not load\n");
    return 1;
  }
  EscSettings main12, multi20;
  if (!Decode(EscModeKind::Main, 12, 6, 1, main12) || !Decode(EscModeKind::Multi, 20, 14, 4, multi20)) {
    std::fprintf(stderr, "bench_settings_page: the settings blocks did not decode\n");
    return 1;
  }

  EscSession session;
  SettingsPage page(session);
  page.resize(1000, 640);
  page.show();
  main12.CopyTo(session.EditedSettings());
  page.Rebuild();
  QApplication::processEvents();

  using Clock = std::chrono::steady_clock;
  std::vector<double> rebuildOnly, withPaint;
  for (int i = 0; i < rebuilds; ++i) {
    session.EditedSettings() = i % 2 ? main12 : multi20;
    const auto start = Clock::now();
    page.Rebuild();
    const auto rebuilt = Clock::now();
    // The layout requests the rebuild posted, then the picture.
    QApplication::processEvents();
    page.repaint();
    const auto painted = Clock::now();
    rebuildOnly.push_back(std::chrono::duration<double, std::milli>(rebuilt - start).count());
    withPaint.push_back(std::chrono::duration<double, std::milli>(painted - start).count());
  }
  const double median = Median(withPaint);
  std::printf(
      "settings page rebuild for a revision change (median of %d): %.2f ms with painting, %.2f ms without "
      "(goal < 16 ms): %s\n",
      rebuilds, median, Median(rebuildOnly), median < 16 ? "met" : "NOT MET");
  return 0;
}
