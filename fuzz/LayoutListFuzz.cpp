// The ESC layout list: the binary resource (read, written, read back) and the text form, line by line and
// as a file's text. The first byte picks the form.
#include <cstdlib>

#include "FuzzSupport.h"
#include "base/Errors.h"
#include "settings/EscLayoutList.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  // The first byte only selects the form (odd means binary resource, even means text), so at least
  // one byte is required.
  if (size < 1) return 0;
  const QByteArray bytes = fuzz::Bytes(data + 1, size - 1);
  try {
    if (data[0] & 1) {
      const std::vector<EscLayout> entries = ParseLayoutResource(bytes);
      std::vector<EscLayout> stored;
      // Only entries whose name and description fit within kLayoutTextMaxLength are written, so
      // the re-read count must equal the number kept.
      for (const EscLayout& entry : entries)
        if (entry.Name.size() <= kLayoutTextMaxLength && entry.Description.size() <= kLayoutTextMaxLength)
          stored.push_back(entry);
      const QByteArray written = LayoutResourceBytes(stored);
      if (ParseLayoutResource(written).size() != stored.size()) std::abort();
      EscLayoutList list;
      // Reads the original bytes, not the rewritten ones, so the list sees every entry, long ones
      // included.
      list.ReadResource(bytes, QStringLiteral("fuzz"));
      for (int i = 0; i < list.Count(); ++i) {
        list.LayoutFacts(i);
        list.FindLayout(list.Entries()[i].Name);
      }
    } else {
      EscLayoutList list;
      for (const QByteArray& line : bytes.split('\n')) {
        // Each line is parsed on its own, and a line that throws is caught here, so one bad line
        // does not stop the remaining lines.
        try {
          ParseLayoutLine(QString::fromLatin1(line));
        } catch (const OperationError&) {
        }
      }
      list.ReadText(bytes, QStringLiteral("fuzz"));
      for (int i = 0; i < list.Count(); ++i) list.Entry(i);
      LayoutResourceBytes(list.Entries());
    }
  } catch (const OperationError&) {
  }
  return 0;
}
