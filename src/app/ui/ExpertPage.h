#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace quorix {

class ConnectRead;
class EscSettings;
class MemoryTools;
class SavedFolders;
class WindowActions;
struct InterfaceRow;
struct VerifyReference;

// The expert tools page: the memory fields (read start, stop and length; write start, the hex bytes and
// "Persist flash"; the memory type) and the tools the "ESC tools" menu runs on the selected connection: read
// and write memory, erase pages and the chip, flash any file, hold in reset, verify, identify, and view
// HEX and binary files. Each tool connects the master ESC first; each that changes the ESC asks first,
// naming the ESC and the range, and none writes or erases the bootloader's region. The tools ask the
// connection's traits and capabilities, never the kind of interface.
class ExpertPage : public QWidget {
  Q_OBJECT

 public:
  ExpertPage(ConnectRead& flow, SavedFolders& folders, QWidget* parent = nullptr);

  // Connects the tools to the window's actions.
  void WireActions(const WindowActions& actions, const std::function<void(std::function<void()>)>& run);
  // The memory types and field defaults of the interface selected.
  void SetInterface(const InterfaceRow& row);

  void ReadMemory();
  void WriteMemory();
  void ErasePage();
  void ErasePages();
  void EraseChip();
  void FlashAnyFile();
  void KeepReset();
  void VerifyFlash();
  void IdentifyEsc();
  void ShowHexFile();
  void ShowBinaryFile();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The master ESC made current and connected with messages; false when it did not connect.
  bool ConnectEsc();
  // The address in a field; "Invalid hex-number" ends the operation.
  int Address(const QLineEdit* field) const;
  bool EepromSelected() const;
  // Writes `value` into `field` in the notation the field uses ("0x", "$" or decimal).
  static void SetInNotation(QLineEdit* field, int value);
  // Start, stop and length follow each other when one is edited.
  void Recompute(QLineEdit* edited);
  void UpdateHints();
  // The reference file of a verification, asked in the saved folder of other HEX files ("" for none).
  QString AskReferenceFile(const QString& title);
  // Compares the ESC with the reference and shows each finding, offering the viewer; false when the ESC
  // does not hold the reference.
  bool RunVerify(MemoryTools& tools, const VerifyReference& reference, const EscSettings* esc,
                 const QByteArray& knownFlash);
  void ShowMemory(int start, const QByteArray& left, const QByteArray& right, const QString& fileName,
                  const QString& rightTitle = {});

  ConnectRead& flow_;
  SavedFolders& folders_;
  QLineEdit* readStart_ = nullptr;
  QLineEdit* readStop_ = nullptr;
  QLineEdit* readLength_ = nullptr;
  QLineEdit* writeStart_ = nullptr;
  QLineEdit* setMem_ = nullptr;
  QCheckBox* persist_ = nullptr;
  QGroupBox* memoryType_ = nullptr;
  QRadioButton* flash_ = nullptr;
  QRadioButton* eeprom_ = nullptr;
  bool recomputing_ = false;
};

}  // namespace quorix
