// The Make interfaces page offscreen: a board's default baud rate, and an emulated Arduino Uno made into an
// ArduinoISP through its button, the firmware asked for when the data folder has none; the variant chosen
// in the interface options window; the Atmega boxes flashed through their own (emulated) bootloader and
// over ISP with the programmer chosen in the ISP parameter dialog; the ISP parameter dialog's rules.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrlQuery>

#include "EmulatedBootloaderEsc.h"
#include "Stk500v1Device.h"
#include "base/DataFolder.h"
#include "base/IntelHex.h"
#include "programmers/ui/InterfaceOptionsWindow.h"
#include "programmers/ui/IspParamsDialog.h"
#include "programmers/ui/MakeInterfacesPage.h"
#include "support/KeepPicture.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Fills deterministic bytes (i*5+seed) modulo 251, so images with different seeds or sizes differ.
// For example, seed 1 starts 1, 6, 11.
QByteArray Pattern(int size, int seed) {
  QByteArray data(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) data[i] = char((i * 5 + seed) % 251);
  return data;
}

// A data folder with firmware files below its "Interfaces/" folder.
class FirmwareFolder {
 public:
  // The temporary folder is a member, so it exists before the body sets it as the data folder. The
  // destructor resets the data folder before that member is removed.
  FirmwareFolder() { SetDataFolder(dir.path()); }
  ~FirmwareFolder() { SetDataFolder({}); }
  // Writes `image` as `folder`/`name` below "Interfaces/".
  void Add(const QString& folder, const QString& name, const QByteArray& image) {
    QDir(dir.path()).mkpath(QStringLiteral("Interfaces/") + folder);
    ASSERT_TRUE(
        WriteHexFile(image, 0, dir.filePath(QStringLiteral("Interfaces/%1/%2").arg(folder, name)), false));
  }
  QTemporaryDir dir;
};

// Box buttons are found by their visible text, and the first match is returned. A missing one
// gives a non-fatal failure and nullptr.
QPushButton* Button(QWidget& page, const QString& text) {
  for (auto* button : page.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// The data folder is an empty temporary folder, so no firmware is found and the page must ask for
// a file. Board 2 gives a default of 19200 and board 0 a default of 115200. Then the button
// flashes the chosen 700-byte image onto the emulated Uno's bootloader.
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
  // char(i*3+7) wraps modulo 256, so the bytes cycle through all values.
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
  // This test sets the data folder by hand rather than through FirmwareFolder, so it resets it
  // itself.
  SetDataFolder({});
}

// The two files differ only in "_A" and "_B", so the page opens the options window. The list shows
// the variants without their underscore, while Choose takes the variant as found, "_B". Because
// the folder holds firmware, no file is asked for.
TEST(MakeInterfacesPage, TheOptionsWindowChoosesAmongTheVariantsFound) {
  ScriptedMessages messages;
  ModalDialogs dialogs;
  FirmwareFolder data;
  const QByteArray b = Pattern(600, 1);
  data.Add(QStringLiteral("ArduinoISP"), QStringLiteral("ArduinoISP4m5__m328P_A_16_v1.hex"), Pattern(600, 9));
  data.Add(QStringLiteral("ArduinoISP"), QStringLiteral("ArduinoISP4m5__m328P_B_16_v1.hex"), b);
  Stk500v1Config config;
  config.chip = *AvrChipTypeOfName(QStringLiteral("m328p"));
  config.bootloader = true;
  Stk500v1Device board(config);
  board.Start();
  MakeInterfacesPage page(
      [&] {
        return QList<std::pair<QString, QString>>{{board.PortPath(), QStringLiteral("Uno")}};
      },
      {});
  page.show();
  page.FillPorts(board.PortPath());
  QStringList shown;
  // The callback runs when the modal window is shown, and it closes the window with OK so the
  // button's click can go on.
  dialogs.WhenShown([&](QWidget* dialog) {
    auto* window = qobject_cast<InterfaceOptionsWindow*>(dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Select Interface Options"));
    auto* list = window->findChild<QListWidget*>(QStringLiteral("lstInterfaceOptions"));
    for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
    KeepPicture(window, QStringLiteral("InterfaceOptionsWindow"));
    window->Choose(QStringLiteral("_B"));
    window->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
  });
  messages.Answer({MsgResult::Yes});
  page.findChild<QPushButton*>(QStringLiteral("btnArduinoISP"))->click();
  EXPECT_EQ(shown, QStringList({"A", "B"}));
  EXPECT_TRUE(messages.FileQuestions().isEmpty());
  EXPECT_TRUE(messages.Texts().contains(
      QStringLiteral("Do you want to flash your\n\n\"Uno w/ ATmega328\" at %1 with:\n\n"
                     "ArduinoISP4m5__m328P_B_16_v1.hex?")
          .arg(board.PortPath())))
      << messages.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(board.Flash().left(b.size()), b);
}

// An emulated box: an ATmega8 whose bootloader answers "BOOT" with `identification`.
BootloaderEscConfig Box(const QString& identification) {
  BootloaderEscConfig config;
  config.type = EscType{Mcu::ATmega8, sim::BootloaderKind::AtmelQxb};
  config.bootsign = QStringLiteral("BOOT");
  config.infoText = identification;
  return config;
}

// Every case gets a fresh folder holding all five files and a fresh box. The identification picks
// the file: "RBBX_M8A" selects RBBX_M8A_v3 over RBBX_M8B_v3. For the TDLX button the first answer
// chooses the layout, No for LURD and Yes for the new one. The T160A button asks no layout
// question. The TAQX button refuses an RBBX box and writes nothing.
TEST(MakeInterfacesPage, FlashesABoxThroughItsOwnBootloader) {
  const struct {
    const char* name;
    const char* button;
    const char* identification;
    QList<int> answers;  // the layout question (TDLX), then the confirmation
    const char* file;    // the file flashed; "" when the box is refused
  } cases[] = {
      {"the RBBX variant it names", "RBBX Box", "RBBX_M8A", {MsgResult::Yes}, "RBBX_M8A_v3.hex"},
      {"TDLX with the old layout", "TDLX Box", "TDLX-2", {MsgResult::No, MsgResult::Yes}, "TDLX_LURD_2.hex"},
      {"TDLX with the new layout", "TDLX Box", "TDLX-2", {MsgResult::Yes, MsgResult::Yes}, "TDLX_2.hex"},
      {"the T160A is a TDLX box", "T160A Box", "TDLX-2", {MsgResult::Yes}, "TDLX_2.hex"},
      {"a box of another kind", "TAQX Box", "RBBX_M8A", {}, ""},
  };
  const QStringList files{"RBBX_M8A_v3.hex", "RBBX_M8B_v3.hex", "TDLX_LURD_2.hex", "TDLX_2.hex",
                          "TAQX_1.hex"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    FirmwareFolder data;
    QMap<QString, QByteArray> images;
    for (int i = 0; i < files.size(); ++i) {
      // Sizes 700 to 900 with seeds 0 to 4 make every image distinct, so the flash comparison
      // shows which file was written.
      images[files[i]] = Pattern(700 + i * 50, i);
      data.Add(QStringLiteral("ModBoxes4w-if"), files[i], images[files[i]]);
    }
    EmulatedBootloaderEsc box(Box(QLatin1String(c.identification)));
    box.Start();
    // Kept so the refused case can show the flash unchanged.
    const QByteArray before = box.Flash();
    MakeInterfacesPage page(
        [&] {
          return QList<std::pair<QString, QString>>{{box.PortPath(), QStringLiteral("Box")}};
        },
        {});
    page.show();
    page.FillPorts(box.PortPath());
    for (int answer : c.answers) messages.Answer({answer});
    Button(page, QLatin1String(c.button))->click();
    const QString file = QLatin1String(c.file);
    if (file.isEmpty()) {
      EXPECT_EQ(box.Flash(), before);
      EXPECT_TRUE(messages.Texts().last().contains(QLatin1String("names itself \"RBBX_M8A\"")))
          << messages.Texts().join(QLatin1Char('|')).toStdString();
      continue;
    }
    EXPECT_TRUE(
        messages.Texts().contains(QStringLiteral("Do you want to flash your\n\n\"%1\" at %2 with:\n\n%3?")
                                      .arg(QLatin1String(c.button), box.PortPath(), file)))
        << messages.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(box.Flash().left(images[file].size()), images[file]);
    EXPECT_EQ(messages.Texts().last(),
              QStringLiteral("%1 flashed successfully.").arg(QLatin1String(c.button)));
    // No answer may be left over, so the queued answers match the questions exactly.
    EXPECT_EQ(messages.UnusedAnswers(), 0);
  }
}

TEST(MakeInterfacesPage, ABoxPictureLooksTheProductUp) {
  ScriptedMessages messages;
  MakeInterfacesPage page([] { return QList<std::pair<QString, QString>>{}; }, {});
  page.show();
  QList<QUrl> urls;
  // Clicks on a box picture hand their URL to this opener, where the test collects it.
  page.SetUrlOpener([&](const QUrl& url) { urls << url; });
  auto* picture = page.findChild<QToolButton*>(QStringLiteral("imgBoxTDLXBox"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->toolTip(), QStringLiteral("Click to google product information."));
  picture->click();
  ASSERT_EQ(urls.size(), 1);
  // The decoded "q" value holds the product's full name, not the button's short name.
  EXPECT_EQ(QUrlQuery(urls[0]).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
            QStringLiteral("Turnigy Delux ESC programming box"));
}

TEST(MakeInterfacesPage, FlashesABoxOverIspWithTheProgrammerChosenInTheDialog) {
  ScriptedMessages messages;
  ModalDialogs dialogs;
  FirmwareFolder data;
  const QByteArray image = Pattern(1500, 4);
  data.Add(QStringLiteral("ModBoxes4w-if"), QStringLiteral("RBBX_M8A_with_bootloader.hex"), image);
  Stk500v1Config config;
  config.chip = *AvrChipTypeOfName(QStringLiteral("m8"));
  Stk500v1Device programmer(config);
  programmer.Start();
  MakeInterfacesPage page(
      [&] {
        return QList<std::pair<QString, QString>>{{programmer.PortPath(), QStringLiteral("ISP")}};
      },
      {});
  page.show();
  page.FillPorts(programmer.PortPath());
  auto* boxBaud = page.findChild<QComboBox*>(QStringLiteral("cbxBoxBaud"));
  page.findChild<QCheckBox*>(QStringLiteral("chkInitialIspFlash"))->click();
  // Choosing the initial ISP flash hides the box baud box.
  EXPECT_TRUE(boxBaud->isHidden());
  // No programmer chosen yet: the ISP parameters are asked for.
  dialogs.WhenShown([&](QWidget* dialog) {
    auto* params = qobject_cast<IspParamsDialog*>(dialog);
    ASSERT_NE(params, nullptr);
    params->ChooseProgrammer(QStringLiteral("ArduinoISP"));
    params->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
  });
  messages.Answer({MsgResult::Yes});
  // Flashing goes through the emulated m8 programmer, which holds the image afterwards.
  Button(page, QStringLiteral("RBBX Box"))->click();
  EXPECT_EQ(programmer.Flash().left(image.size()), image);
  EXPECT_EQ(messages.Texts().last(), QStringLiteral("RBBX Box flashed successfully."))
      << messages.Texts().join(QLatin1Char('|')).toStdString();
  // The programmer stays chosen for the next box.
  messages.Answer({MsgResult::No});
  Button(page, QStringLiteral("RBBX Box"))->click();
  EXPECT_EQ(messages.UnusedAnswers(), 0);
}

// The port supplier reads `ports` by reference, so each case's list is what ChooseProgrammer sees.
// ArduinoISP shows a port and a baud of 19200 but takes OK only with a port. "mySmartUSB light"
// preselects 115200. usbasp hides both boxes and takes OK without a port.
TEST(IspParamsDialog, ShowsWhatTheProgrammerNeedsAndTakesOkOnlyThen) {
  ScriptedMessages messages;
  QList<std::pair<QString, QString>> ports;
  IspParamsDialog dialog(AvrdudeProgrammers::Load(), [&] { return ports; });
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select ISP Parameters"));
  auto* port = dialog.findChild<QComboBox*>(QStringLiteral("cbxIspPort"));
  auto* baud = dialog.findChild<QComboBox*>(QStringLiteral("cbxIspBaud"));
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("lblIspPort"));
  auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
  dialog.show();
  EXPECT_FALSE(ok->isEnabled());  // no programmer yet
  const struct {
    const char* id;
    bool withPorts;
    bool portShown;
    const char* baud;  // preselected; "" when the baud box is hidden
    bool okTaken;
  } cases[] = {
      {"ArduinoISP", false, true, "19200", false},
      {"ArduinoISP", true, true, "19200", true},
      {"mySmartUSB light", true, true, "115200", true},
      {"usbasp", false, false, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.withPorts ? " with ports" : " without ports"));
    ports = c.withPorts ? QList<std::pair<QString, QString>>{{"/dev/ttyQ0", "Q0"}, {"/dev/ttyQ1", "Q1"}}
                        : QList<std::pair<QString, QString>>{};
    dialog.ChooseProgrammer(QLatin1String(c.id));
    EXPECT_EQ(port->isVisible(), c.portShown);
    EXPECT_EQ(label->text(), QStringLiteral("Com Port"));
    // An empty expected baud marks the cases where the baud box is hidden.
    EXPECT_EQ(baud->isVisible(), *c.baud != 0);
    if (*c.baud) {
      EXPECT_EQ(baud->currentText(), QLatin1String(c.baud));
    }
    EXPECT_EQ(ok->isEnabled(), c.okTaken);
    const IspSelection selection = dialog.Selection();
    EXPECT_EQ(selection.programmer, QLatin1String(c.id));
    // The first port offered is selected only when the port box is shown and ports exist.
    EXPECT_EQ(selection.port, c.withPorts && c.portShown ? QStringLiteral("/dev/ttyQ0") : QString());
  }
  // A baud rate that is not a number is taken as 9600.
  ports = {{"/dev/ttyQ0", "Q0"}};
  dialog.ChooseProgrammer(QStringLiteral("ArduinoISP"));
  KeepPicture(&dialog, QStringLiteral("IspParamsDialog"));
  baud->setCurrentText(QStringLiteral("fast"));
  EXPECT_EQ(dialog.Selection().baud, 9600);
  // OK without a port is refused: the dialog stays open.
  ports = {};
  dialog.ChooseProgrammer(QStringLiteral("ArduinoISP"));
  // With ArduinoISP and no port, accept leaves the dialog open. With usbasp it closes as accepted.
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  dialog.ChooseProgrammer(QStringLiteral("usbasp"));
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Its menu saves a screenshot under its own name.
  QAction* screenshot = nullptr;
  for (QAction* action : dialog.actions())
    if (action->text() == QLatin1String("Save Screenshot")) screenshot = action;
  ASSERT_NE(screenshot, nullptr);
  // The empty file answer cancels the save. Only the proposed file name is checked, and it holds
  // the title without spaces.
  messages.AnswerFiles({QString()});
  screenshot->trigger();
  ASSERT_EQ(messages.FileQuestions().size(), 1);
  EXPECT_TRUE(messages.FileQuestions()[0].fileName.contains(QLatin1String("SelectIspParameters")))
      << messages.FileQuestions()[0].fileName.toStdString();
}

}  // namespace
