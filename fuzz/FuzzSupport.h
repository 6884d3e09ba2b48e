#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Messages.h"

namespace quorix {
class EscSettings;
}

namespace quorix::fuzz {

// Answers every box with No, Cancel or OK (in that order of preference) and every file question with
// nothing, silently: a fuzzed input never blocks a run or floods its output.
class QuietMessages : public MessageService {
 public:
  int ShowMessage(const QString& text, MsgKind kind, int buttons) override;
  QString AskOpenFileName(const FileQuestion& question) override;
  QString AskSaveFileName(const FileQuestion& question) override;
};

// Once per process: an application object, the quiet messages, logging closed.
void Initialize();

// The fuzzer's bytes.
inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A file of this process for the targets that read files (in memory where the system has /dev/shm).
QString ScratchFile(const QString& suffix);
void WriteScratchFile(const QString& fileName, const QByteArray& data);

// Saves `q` as a setup file (the save question answered with a scratch file) and loads that file into
// `back`; false when it was not saved or did not load.
bool SetupFileRoundTrip(const EscSettings& q, EscSettings& back);
// Whether `text` holds a control character other than CR and LF (what text output must never show raw).
bool HasRawControlChar(const QString& text);

// The hex library files the build makes, by family (QUORIX_HEXLIB_DIR); empty when missing.
QByteArray DemoLibraryFile(bool atmel);
// The process-wide layout list holding the demonstration libraries' layouts of both families.
void LoadDemoLayouts();
// Settings blocks of demonstration releases: every mode of one design per family, an old and a new release.
const std::vector<QByteArray>& DemoBlocks();

}  // namespace quorix::fuzz
