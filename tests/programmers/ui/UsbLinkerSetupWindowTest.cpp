// The ArduinoUSBLinker setup window, offscreen through its controls, against the emulated linker on a
// pseudo-terminal; and its place in the main window's interface menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "EmulatedArduinoLinker.h"
#include "app/ui/MainWindow.h"
#include "base/DataFolder.h"
#include "programmers/ui/UsbLinkerSetupWindow.h"
#include "programmers/usblinker/UsbLinker.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedMessages.h"
#include "support/WindowActions.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// What the window's controls show: the port letter, pin, bit time and baud rate as text.
struct Shown {
  QString port;
  QString pin;
  QString bitTime;
  QString baud;
  // Memberwise equality over the four texts lets EXPECT_EQ compare a whole snapshot of the window
  // in one check.
  bool operator==(const Shown&) const = default;
};

// Lets googletest print a mismatching Shown as four quoted texts, so an empty control shows up as
// "" instead of vanishing from the message.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << '"' << s.port.toStdString() << "\" \"" << s.pin.toStdString() << "\" \""
             << s.bitTime.toStdString() << "\" \"" << s.baud.toStdString() << '"';
}

// Wraps one window and reaches its controls by object name, so the same helpers serve the window
// under test and the dialog that the main window opens.
class Controls {
 public:
  explicit Controls(QWidget* window) : window_(window) {}
  template <typename T>
  T* Get(const char* name) const {
    // findChild searches the whole widget tree below the window. A missing name records a
    // non-fatal failure naming the control, and the null pointer is still returned.
    T* control = window_->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(control) << name;
    return control;
  }
  void Click(const char* button) const {
    Get<QPushButton>(button)->click();
    // Click handlers may post further events, and processing them here lets the checks that follow
    // see what the click caused.
    QApplication::processEvents();
  }
  Shown Now() const {
    // trimmed() drops the blanks around the spin boxes' text, so only the number itself is
    // compared.
    return {Get<QComboBox>("cbxPort")->currentText(), Get<QSpinBox>("spePin")->text().trimmed(),
            Get<QSpinBox>("speBitTime")->text().trimmed(), Get<QComboBox>("cbxBaudrate")->currentText()};
  }
  // Lists every entry of the port box in its order, where Now gives only the selected one.
  QStringList PortLetters() const {
    QStringList letters;
    const auto* box = Get<QComboBox>("cbxPort");
    for (int i = 0; i < box->count(); ++i) letters << box->itemText(i);
    return letters;
  }

 private:
  QWidget* window_;
};

class UsbLinkerSetupWindowTest : public ::testing::Test {
 protected:
  // Each call makes a fresh emulator and window. The state file lies inside this test's temporary
  // folder, the linker is pointed at the emulator's pseudo-terminal after Start, and the window is
  // built last, around the already configured linker.
  void Start(ArduinoLinkerConfig config) {
    config.stateFile = state.filePath(QStringLiteral("linker.state"));
    emulated = std::make_unique<EmulatedArduinoLinker>(config);
    emulated->Start();
    linker.SetPortName(emulated->PortPath());
    linker.SetFirstTryWait(0);
    window = std::make_unique<UsbLinkerSetupWindow>(linker);
    window->show();
  }

  // Catches the messages the window would show, so the tests read their texts and kinds instead of
  // facing modal boxes.
  ScriptedMessages messages;
  QTemporaryDir state;
  std::unique_ptr<EmulatedArduinoLinker> emulated;
  UsbLinker linker;
  // Members are destroyed in reverse order, so the window goes before the linker it was built
  // with, and both go before the emulator.
  std::unique_ptr<UsbLinkerSetupWindow> window;
};

}  // namespace

TEST_F(UsbLinkerSetupWindowTest, ReadShowsTheLinkersSettingsAndLeavesThePortFree) {
  ArduinoLinkerConfig config;
  config.startBaud = 57600;
  Start(config);
  const Controls c(window.get());
  EXPECT_EQ(c.Now(), (Shown{"", "", "", ""})) << "nothing shown before a read";
  c.Click("btnRead");
  EXPECT_EQ(messages.Texts(), QStringList{"Settings successfully read."});
  EXPECT_EQ(messages.Shown().value(0).kind, MsgKind::Information);
  // The port box holds its letters in this order, with D first.
  EXPECT_EQ(c.PortLetters(), (QStringList{"D", "B", "C"}));
  EXPECT_EQ(c.Now(), (Shown{"D", "2", "32", "57600"}));
  // The read does not keep the port open afterwards.
  EXPECT_FALSE(linker.Port().Connected());
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(UsbLinkerSetupWindowTest, ReadTellsWhenNoLinkerAnswers) {
  Start({});
  // Stopping the emulator right after starting it leaves the linker's port with nothing to answer.
  emulated->Stop();
  const Controls c(window.get());
  c.Click("btnRead");
  EXPECT_EQ(messages.Texts(), QStringList{"Failed to read settings."});
  EXPECT_EQ(messages.Shown().value(0).kind, MsgKind::Error);
  EXPECT_EQ(c.Now(), (Shown{"", "", "", ""}));
}

TEST_F(UsbLinkerSetupWindowTest, DefaultFillsTheControlsAndSendsNothing) {
  Start({});
  const Controls c(window.get());
  c.Click("btnDefault");
  // Default puts these fixed values into the controls without asking the linker, so nothing
  // reaches the emulator and no message appears.
  EXPECT_EQ(c.Now(), (Shown{"D", "2", "32", "19200"}));
  EXPECT_TRUE(emulated->Commands().isEmpty());
  EXPECT_EQ(messages.Count(), 0);
}

TEST_F(UsbLinkerSetupWindowTest, WriteSendsTheControlsAndStoresThemWhenAsked) {
  struct Case {
    const char* name;
    bool save;
  };
  // Each case calls Start again, which replaces the emulator and the window of the case before.
  for (const Case& k : {Case{"written", false}, Case{"written and stored", true}}) {
    SCOPED_TRACE(k.name);
    Start({});
    const Controls c(window.get());
    c.Click("btnRead");
    c.Get<QComboBox>("cbxPort")->setCurrentText(QStringLiteral("C"));
    c.Get<QSpinBox>("spePin")->setValue(3);
    c.Get<QSpinBox>("speBitTime")->setValue(40);
    c.Get<QComboBox>("cbxBaudrate")->setCurrentText(QStringLiteral("38400"));
    c.Get<QCheckBox>("chkSaveToEEprom")->setChecked(k.save);
    c.Click("btnWrite");
    // The earlier read left its own message first, so only the last message is checked.
    EXPECT_EQ(messages.Texts().mid(messages.Count() - 1), QStringList{"Settings successfully written."});
    // The emulated linker holds port C with pin 3 as 17 in the first field, next to bit time 40
    // and rate 38400.
    const ArduinoLinkerSettings wanted{17, 40, 38400};
    EXPECT_EQ(emulated->Current(), wanted);
    // The stored settings match only when the save box was ticked.
    EXPECT_EQ(emulated->Stored() == wanted, k.save);
    EXPECT_EQ(c.Now(), (Shown{"C", "3", "40", "38400"}));
    EXPECT_EQ(linker.Baud(), 38400) << "the port follows the linker";
    EXPECT_FALSE(linker.Port().Connected());
  }
}

TEST_F(UsbLinkerSetupWindowTest, WriteFindsALinkerNotReadYet) {
  ArduinoLinkerConfig config;
  config.startBaud = 115200;
  // The linker starts at 115200 and is never read, yet the write still reaches it, and afterwards
  // the linker and the port both use 19200.
  Start(config);
  const Controls c(window.get());
  c.Click("btnDefault");
  c.Get<QSpinBox>("spePin")->setValue(4);
  c.Click("btnWrite");
  EXPECT_EQ(messages.Texts(), QStringList{"Settings successfully written."});
  EXPECT_EQ(emulated->Current(), (ArduinoLinkerSettings{4, 32, 19200}));
  EXPECT_EQ(linker.Baud(), 19200);
}

TEST_F(UsbLinkerSetupWindowTest, WriteNeedsAPortAndAPinAndTellsAFailure) {
  Start({});
  const Controls c(window.get());
  c.Click("btnWrite");
  EXPECT_EQ(messages.Count(), 0) << "no port letter and no pin: nothing happens";
  EXPECT_TRUE(emulated->Commands().isEmpty());

  c.Click("btnRead");
  // The rate is changed and the emulator stopped, so this write has nothing to answer it. last()
  // skips the message the read left.
  c.Get<QComboBox>("cbxBaudrate")->setCurrentText(QStringLiteral("921600"));
  emulated->Stop();
  c.Click("btnWrite");
  EXPECT_EQ(messages.Texts().last(), QStringLiteral("Failed to write settings."));
  EXPECT_EQ(messages.Shown().last().kind, MsgKind::Error);
}

TEST(UsbLinkerSetupFromMainWindow, TheInterfaceMenuOpensItForTheChosenPort) {
  QTemporaryDir data;
  // Settings then go under the temporary folder, where the config file below is written before the
  // main window is created and reads it.
  SetDataFolder(data.path());
  // The window starts without an interface (a first start would take [A] and look for its hex library).
  QDir().mkpath(SettingsFolder());
  QFile config(SettingsFolder() + QStringLiteral("QuorixSuite.cfg"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write("[frmQuorixSuiteMain]\nInterface=12\n");
  config.close();
  ScriptedMessages messages;
  EmulatedArduinoLinker emulated(ArduinoLinkerConfig{});
  emulated.Start();
  MainWindow window;
  window.show();
  // Registers the pseudo-terminal as an extra port, so ChoosePort can select it.
  window.AddExtraPort(emulated.PortPath(), QStringLiteral("Emulated ArduinoUSBLinker"));
  window.ChoosePort(emulated.PortPath());
  window.ArduinoUsbLinker().SetFirstTryWait(0);
  ModalDialogs dialogs;
  Shown shown;
  // The callback runs while the modal dialog is shown. An ASSERT inside it returns only from the
  // lambda, and closing the dialog ends its modal loop so that TriggerAction returns.
  dialogs.WhenShown([&shown](QWidget* dialog) {
    ASSERT_EQ(dialog->objectName(), QStringLiteral("frmSetupArduinoUSBLinker"));
    const Controls c(dialog);
    c.Click("btnRead");
    shown = c.Now();
    dialog->close();
  });
  TriggerAction(window, "actSetupArduinoUSBLinker");
  // No dialog is left waiting, so the callback did run.
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_EQ(messages.Texts(), QStringList{"Settings successfully read."});
  EXPECT_EQ(shown, (Shown{"D", "2", "32", "19200"}));
  // Opening the setup dialog leaves the linker on the port chosen in the main window.
  EXPECT_EQ(window.ArduinoUsbLinker().PortName(), emulated.PortPath());
}
