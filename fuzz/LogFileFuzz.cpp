// A TLG log file: loaded, then written as text, RTF and TLG; a loaded file is written again byte for byte.
#include <cstdlib>

#include "FuzzSupport.h"
#include "logging/LogTree.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), true);
  (void)ready;
  const QByteArray file = fuzz::Bytes(data, size);
  LogTree tree;
  QString error;
  if (!tree.FromTlg(file, &error)) {
    if (error.isEmpty()) std::abort();  // a refusal always says why
    return 0;
  }
  LogFileData(tree, LogFileFormat::Text);
  LogFileData(tree, LogFileFormat::Rtf);
  const QByteArray tlg = LogFileData(tree, LogFileFormat::Tlg);
  LogTree again;
  if (!again.FromTlg(tlg, &error) || again.Count() != tree.Count()) std::abort();
  if (LogFileData(again, LogFileFormat::Tlg) != tlg) std::abort();
  return 0;
}
