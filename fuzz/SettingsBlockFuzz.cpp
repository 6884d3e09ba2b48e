// The settings block: decoded, shown as summary and page, encoded, decoded again and applied (translated
// where the revisions differ) to a demonstration release; the summary shows no raw control character and a
// setup file keeps the name exactly. The first byte holds the options, the second
// picks the release, the rest is the block.
#include <cstdlib>

#include "FuzzSupport.h"
#include "base/Errors.h"
#include "settings/EscSettings.h"
#include "settings/ParameterCatalogue.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), fuzz::LoadDemoLayouts(), true);
  (void)ready;
  if (size < 2) return 0;
  const std::uint8_t options = data[0];
  const std::vector<QByteArray>& releases = fuzz::DemoBlocks();
  QByteArray block = fuzz::Bytes(data + 2, size - 2);
  RevisionCheckDisabled = options & 0x01;
  try {
    EscSettings q;
    if (!q.DecodeBlock(block, options & 0x02, options & 0x04)) return 0;
    if (fuzz::HasRawControlChar(q.SummaryText())) std::abort();  // the name and tags are shown escaped
    // A setup file keeps the name exactly, whatever bytes it holds.
    if (q.HasLayout() && q.Eep_Layout_Revision >= 7) {
      EscSettings back;
      if (!fuzz::SetupFileRoundTrip(q, back) || back.Name != (q.IsFlashFailedMarker() ? QString() : q.Name))
        std::abort();
    }
    q.Description();
    q.ShortDescription();
    q.RevisionText();
    q.ModeName();
    q.LogSettings();
    const ParameterCatalogue::MotorGearSetup motor{
        1 + (data[1] & 7), 100 * data[1], 2 + 2 * (data[1] >> 5), 10, 100 + data[1], 81};
    for (const EepParam param : ParameterCatalogue::SettingsPageOrder()) {
      ParameterCatalogue::IsShownOnPage(q, param);
      ParameterCatalogue::DescribeParam(q, param, 1 + (data[1] & 7), options & 0x08 ? &motor : nullptr);
    }
    ParameterCatalogue::MiscGroupHint(q);
    ParameterCatalogue::GovernorTarget(q, motor);

    QByteArray encoded;
    q.EncodeBlock(encoded, options & 0x10, options & 0x20);
    EscSettings again;
    again.DecodeBlock(encoded, false, false);

    EscSettings destination;
    QByteArray release = releases[data[1] % releases.size()];
    if (destination.DecodeBlock(release, false, false)) {
      destination.ApplySettingsFrom(&q, false, true, false, options & 0x40, options & 0x80);
      destination.IsSameSettings(&q, true, true, true);
      QByteArray applied;
      destination.EncodeBlock(applied, true, false);
    }
  } catch (const OperationError&) {
  } catch (const SilentAbort&) {
  }
  return 0;
}
