// The Make interfaces page offscreen: a board's default baud rate, and an emulated Arduino Uno made into an
// ArduinoISP through its button, the firmware asked for when the data folder has none.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "Stk500v1Device.h"
#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "programmers/ui/MakeInterfacesPage.h"
#include "support/KeepPicture.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

TEST(MakeInterfacesPage, MakesAnArduinoIntoAnInterfaceThroughItsButton) {
  ScriptedMessages messages;
  QTemporaryDir data;
  SetDataFolder(data.path());
  Stk500v1Config config;
  config.chip = *AvrChipTypeOfName(QStringLiteral("m328p"));
  config.bootloader = true;
  Stk500v1Device board(config);
  board.Start();
  QStringList linkerSetups;
  MakeInterfacesPage page(
      [&] {
        return QList<std::pair<QString, QString>>{{board.PortPath(), QStringLiteral("Emulated Uno")}};
      },
      [&](const QString& port) { linkerSetups << port; });
  page.show();
  page.FillPorts(board.PortPath());
  auto* baud = page.findChild<QComboBox*>(QStringLiteral("cbxArduinoBaud"));
  page.ChooseBoard(2);  // Diecimila or Duemilanove w/ ATmega168
  EXPECT_EQ(baud->currentText(), QStringLiteral("19200"));
  EXPECT_EQ(baud->toolTip(),
            QStringLiteral("Default baud rate for \"Arduino Dieci_Due_168\" board is: 19200"));
  page.ChooseBoard(0);
  EXPECT_EQ(baud->currentText(), QStringLiteral("115200"));
  KeepPicture(&page, QStringLiteral("MakeInterfacesPage"));

  QByteArray firmware(700, Qt::Uninitialized);
  for (int i = 0; i < firmware.size(); ++i) firmware[i] = char(i * 3 + 7);
  const QString file = data.filePath(QStringLiteral("my isp.hex"));
  ASSERT_TRUE(WriteHexFile(firmware, 0, file, false));
  // No firmware in the data folder: the page asks for one; then the question, the flash and what to do next.
  messages.AnswerFiles({file});
  messages.Answer({MsgResult::Yes});
  page.findChild<QPushButton*>(QStringLiteral("btnArduinoISP"))->click();
  ASSERT_EQ(messages.FileQuestions().size(), 1);
  EXPECT_EQ(messages.FileQuestions()[0].title, QStringLiteral("Choose firmware file for Uno w/ ATmega328"));
  EXPECT_TRUE(messages.FileQuestions()[0].filter.endsWith(QLatin1String("ArduinoISP4m5__m328P*_16_*.hex")));
  EXPECT_EQ(board.Flash().left(firmware.size()), firmware);
  EXPECT_TRUE(messages.Texts().last().startsWith(
      QLatin1String("Please select \"ATMEL ISP Interface\" with \"ArduinoISP\"")))
      << messages.Texts().last().toStdString();

  // Its setup button opens the ArduinoUSBLinker's setup for the port chosen on the page.
  page.findChild<QPushButton*>(QStringLiteral("btnSetupArduinoUSBLinker"))->click();
  EXPECT_EQ(linkerSetups, QStringList{board.PortPath()});
  SetDataFolder({});
}

}  // namespace
