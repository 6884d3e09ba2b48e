/*
 * Tests how SettingsFileReader decodes image files, loads setup files and encodes settings back
 * into images of several sizes. The fixture's reader gets a loader callback that records each
 * requested MCU family and only then installs the test layouts through the process-wide
 * SettingsServices. So a passing decode also proves the loader ran first and was asked for the
 * right family. Decodes whose library reports messages are captured by ScriptedMessages so
 * failures can print them.
 */
#include <gtest/gtest.h>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "settings/EscSettings.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "support/TestBlocks.h"
#include "support/TestLayouts.h"
#include "workflow/SettingsFileReader.h"

using namespace quorix;

namespace {

class SettingsFileReaderTest : public ::testing::Test, protected TempFolder {
 protected:
  // Clears the process-wide layouts so a later test cannot pass on layouts left installed here
  // instead of on its own loader call.
  void TearDown() override { SettingsServices::SetLayouts(nullptr); }

  // A reader whose list loader records the families and only then installs the test layouts, so a
  // decoder that ran before the loader finds no layout.
  SettingsFileReader Reader(bool acceptUnlisted = false) {
    return {[this](McuFamilyKind family) {
              families << family;
              SettingsServices::SetLayouts(&layouts);
            },
            acceptUnlisted};
  }

  TestLayouts layouts;
  // Each family the loader was asked for, in order; cases clear it so the expected list holds
  // exactly one entry per decode.
  QList<McuFamilyKind> families;
  ScriptedMessages messages;
};

TEST_F(SettingsFileReaderTest, DecodesAnImageAfterLoadingTheListsOfItsFamily) {
  const QByteArray silabsBlock = MakeBlock({});
  const QByteArray atmelBlock = MakeBlock({.mcu = "#QUORIX#Am8A#"});
  // A SiLabs flash image: 0xFF-filled, `kEepSiLabsImageMinSize + 0x200` bytes long, with the
  // settings block placed at `kEepSiLabsAddress`.
  QByteArray flashImage(kEepSiLabsImageMinSize + 0x200, char(0xFF));
  flashImage.replace(kEepSiLabsAddress, kEepBlockSize, silabsBlock);
  const QString eep = Path(QStringLiteral("block.eep"));
  // The SiLabs block as an Intel hex file starting at address 0.
  ASSERT_TRUE(WriteHexFile(silabsBlock, 0, eep, true));
  struct {
    QString file;
    QByteArray image;
    McuFamilyKind family;
  } cases[] = {
      {eep, silabsBlock, McuFamilyKind::SiLabs},
      {WriteFile(QStringLiteral("atmel.bin"), atmelBlock), atmelBlock, McuFamilyKind::Atmel},
      {WriteFile(QStringLiteral("flash.bin"), flashImage), flashImage, McuFamilyKind::SiLabs},
  };
  for (const auto& c : cases) {
    families.clear();
    // Layouts are removed before every case so each decode again depends on the loader installing
    // them.
    SettingsServices::SetLayouts(nullptr);
    EscSettings q;
    QByteArray image;
    ASSERT_TRUE(Reader().DecodeImageFile(c.file, q, image)) << c.file.toStdString() << "\n"
                                                            << messages.Texts().join('|').toStdString();
    EXPECT_EQ(families, QList<McuFamilyKind>{c.family}) << c.file.toStdString();
    EXPECT_EQ(image, c.image) << "the image as read";
    EXPECT_EQ(q.Name, QStringLiteral("Front left"));
  }
  EscSettings q;
  QByteArray image;
  // The same `q` is reused: the `false` reader must clear the flag the `true` reader set.
  Reader(true).DecodeImageFile(eep, q, image);
  EXPECT_TRUE(q.AcceptUnlisted);
  Reader(false).DecodeImageFile(eep, q, image);
  EXPECT_FALSE(q.AcceptUnlisted);

  EXPECT_THROW(Reader().DecodeImageFile(Path(QStringLiteral("missing.hex")), q, image), InputError);
}

TEST_F(SettingsFileReaderTest, LoadsASetupFileAfterTheListsOfItsMcu) {
  struct {
    const char* mcu;  // the setup file's MCU tag; none: the file has none
    McuFamilyKind family;
  } cases[] = {
      {"#QUORIX#Am8A#", McuFamilyKind::Atmel},
      {"#QUORIX#F330#", McuFamilyKind::SiLabs},
      {nullptr, McuFamilyKind::SiLabs},
  };
  for (const auto& c : cases) {
    families.clear();
    // A setup file with a layout tag and an optional MCU tag; without the MCU tag the lists of
    // SiLabs are expected.
    QByteArray text = "[Hardware]\r\nEep_ESC_Layout=#XP_7A#\r\n";
    if (c.mcu) text += QByteArray("Eep_ESC_MCU=") + c.mcu + "\r\n";
    const QString file = WriteFile(QStringLiteral("setup.ini"), text);
    EscSettings q;
    // Only the requested family matters here, so an abort raised after loading is ignored.
    try {
      Reader().LoadSetupFile(file, q);
    } catch (const SilentAbort&) {
    }
    EXPECT_EQ(families, QList<McuFamilyKind>{c.family}) << (c.mcu ? c.mcu : "none");
  }
  EscSettings q;
  families.clear();
  try {
    Reader().LoadSetupFile(Path(QStringLiteral("missing.ini")), q);
    ADD_FAILURE() << "a missing setup file loaded";
  } catch (const InputError& e) {
    EXPECT_TRUE(e.Text().contains(QStringLiteral("the file does not exist"))) << e.Text().toStdString();
  }
  // The SiLabs lists are requested even for a missing file, before the InputError is thrown.
  EXPECT_EQ(families, QList<McuFamilyKind>{McuFamilyKind::SiLabs});
}

TEST_F(SettingsFileReaderTest, EncodesWhereTheDecoderFindsTheBlock) {
  SettingsServices::SetLayouts(&layouts);
  EscSettings q;
  QByteArray block = MakeBlock({});
  ASSERT_TRUE(q.DecodeBlock(block, false, false));
  q.Eep_Pgm_Startup_Pwr = 0x3C;
  const int offset = EepOffset(EepParam::Eep_Pgm_Startup_Pwr);
  // Images up to `kEepSiLabsAddress` bytes hold the block at offset 0; from
  // `kEepSiLabsImageMinSize` bytes on it sits at `kEepSiLabsAddress`.
  struct {
    const char* what;
    int size;
    int blockAt;
  } cases[] = {
      {"a bare block", kEepBlockSize, 0},
      {"an EEPROM image", 512, 0},
      {"the largest EEPROM image", kEepSiLabsAddress, 0},
      {"a SiLabs flash image", kEepSiLabsImageMinSize, kEepSiLabsAddress},
      {"a larger SiLabs flash image", 0x2000, kEepSiLabsAddress},
  };
  for (const auto& c : cases) {
    // The 0xA0 fill makes any byte written outside the block show up in the comparisons below.
    const QByteArray before(c.size, char(0xA0));
    QByteArray image = before;
    EncodeIntoImage(q, image);
    ASSERT_EQ(image.size(), c.size) << c.what;
    EXPECT_EQ(quint8(image[c.blockAt + offset]), 0x3C) << c.what;
    EXPECT_EQ(image.left(c.blockAt), before.left(c.blockAt)) << c.what;
    EXPECT_EQ(image.mid(c.blockAt + kEepBlockSize), before.mid(c.blockAt + kEepBlockSize)) << c.what;
  }
}

}  // namespace
