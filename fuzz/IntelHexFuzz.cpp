// Intel HEX text: the records, the image they make, the image written as records again and read back.
#include <cstdlib>

#include "FuzzSupport.h"
#include "base/Errors.h"
#include "base/IntelHex.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  const QByteArray text = fuzz::Bytes(data, size);
  try {
    const IntelHex records = ParseHexText(text);
    const QByteArray written = HexRecordsToText(records);
    const QByteArray image = HexRecordsToImage(records);
    if (HexTextToImage(text) != image) std::abort();  // one file, one image, whichever way it is read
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
