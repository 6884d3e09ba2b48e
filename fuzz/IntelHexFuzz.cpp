// Intel HEX text: the records, the image they make, the image written as records again and read back.
#include <cstdlib>

#include "FuzzSupport.h"
#include "base/Errors.h"
#include "base/HexRecordWriter.h"
#include "base/IntelHex.h"

using namespace quorix;

namespace {

// Every byte a data record of an accepted file gives is the byte the image holds there: a file that gives
// one address two values is never accepted.
void CheckEveryGivenByte(const IntelHex& records, const QByteArray& image) {
  constexpr qint64 kFlashBase = 0x08000000;
  qint64 base = 0;
  qint64 offset = -1;
  for (const IntelHexRecord& r : records) {
    const qint64 value = r.length >= 2   ? qint64{r.data[0]} << 8 | r.data[1]
                         : r.length == 1 ? r.data[0] << 8
                                         : 0;
    if (r.type == HexRecordType::ExtendedSegmentAddress) base = value * 16;
    if (r.type == HexRecordType::ExtendedLinearAddress) base = value * 65536;
    if (r.type != HexRecordType::Data) continue;
    if (offset < 0) offset = base == kFlashBase ? kFlashBase : 0;
    for (int i = 0; i < r.length; ++i) {
      const qint64 at = base + r.address + i - offset;
      if (at < 0 || at >= image.size() || static_cast<std::uint8_t>(image[at]) != r.data[i]) std::abort();
    }
  }
}

// The runs hold exactly the bytes the records give, in ascending order, apart from each other.
void CheckRuns(const QByteArray& text, const QByteArray& image) {
  qint64 end = -1;
  for (const HexRun& run : HexTextToRuns(text)) {
    if (run.address <= end || run.bytes.isEmpty() || image.mid(run.address, run.bytes.size()) != run.bytes)
      std::abort();
    end = run.address + run.bytes.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  const QByteArray text = fuzz::Bytes(data, size);
  try {
    const IntelHex records = ParseHexText(text);
    const QByteArray written = HexRecordsToText(records);
    const QByteArray image = HexRecordsToImage(records);
    if (HexTextToImage(text) != image) std::abort();  // one file, one image, whichever way it is read
    CheckEveryGivenByte(records, image);
    CheckRuns(text, image);
    // An image written as records reads back as itself.
    if (!image.isEmpty() && image.size() <= 256 * 1024) {
      const IntelHex again = ImageToHexRecords(image, 0, false);
      if (HexRecordsToImage(ParseHexText(HexRecordsToText(again))) != image) std::abort();
      ImageToHexRecords(image, 0x100, true);
    }
    (void)written;
  } catch (const OperationError&) {
  } catch (const InputError&) {
  } catch (const SilentAbort&) {  // a damaged file: shown in a box, then the read ends
  }
  return 0;
}
