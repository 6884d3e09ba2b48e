// INI text: read through IniFile (every section and key in every type, a value written back, the text
// made again) and loaded as a setup file (values that are no byte refused), whose summary shows no raw
// control character and which saves and loads again to the same settings and name.
#include <cstdlib>

#include "FuzzSupport.h"
#include "base/Errors.h"
#include "settings/EscSettings.h"
#include "settings/IniFile.h"
#include "settings/SetupFiles.h"

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::Initialize(), fuzz::LoadDemoLayouts(), true);
  (void)ready;
  static const QString fileName = fuzz::ScratchFile(QStringLiteral(".ini"));
  fuzz::WriteScratchFile(fileName, fuzz::Bytes(data, size));
  try {
    IniFile ini(fileName);
    for (const QString& section : ini.Sections()) {
      for (const QString& key : ini.Keys(section)) {
        ini.ValueExists(section, key);
        ini.ReadString(section, key, {});
        ini.ReadInteger(section, key, -1);
        ini.ReadBool(section, key, false);
      }
    }
    // The program writes its own section names only; a file's may be any text.
    ini.WriteInteger(QStringLiteral("Setup"), QStringLiteral("FuzzKey"), 1);
    ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("Value"));
    ini.Text();
    if (!ini.Sections().isEmpty()) ini.EraseSection(ini.Sections().first());
    ini.Text();

    SetupFileMcuFamily(fileName);
    EscSettings q;
    if (LoadFromIniFile(q, fileName)) {
      if (fuzz::HasRawControlChar(q.SummaryText())) std::abort();  // names are shown escaped
      QByteArray block;
      q.EncodeBlock(block, true, false);
      // Saved and loaded again, the settings come back; a name an ESC can hold (Latin-1) exactly.
      EscSettings back;
      if (q.Eep_Layout_Revision >= 7) {
        if (!fuzz::SetupFileRoundTrip(q, back)) std::abort();
        if (!back.IsSameSettings(&q, false, true, true)) std::abort();
        if (QString::fromLatin1(q.Name.toLatin1()) == q.Name && back.Name != q.Name) std::abort();
      }
    }
  } catch (const OperationError&) {
  } catch (const InputError&) {
  } catch (const SilentAbort&) {
  }
  return 0;
}
