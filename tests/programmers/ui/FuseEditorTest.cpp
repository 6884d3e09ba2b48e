// The fuse editor offscreen: the bits, the hex bytes and the features show the model; critical bits only
// with critical features enabled; Read and Write through avrdude on the emulated ArduinoISP, where a
// dangerous write needs its second confirmation.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "Stk500v1Device.h"
#include "programmers/avrdude/AvrdudeRunner.h"
#include "programmers/ui/FuseEditor.h"
#include "support/KeepPicture.h"
#include "support/ScriptedMessages.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

// Finds a child widget by object name and records a non-fatal failure naming it when there is
// none.
template <typename T>
T* Child(QWidget& w, const QString& name) {
  T* child = w.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name.toStdString();
  return child;
}

// A fuse model set to device id 0x1E9307. The tests expect its high fuse to show as D9.
AvrFuses M8() {
  AvrFuses f;
  f.SetDevice(0x1E9307);
  return f;
}

TEST(FuseEditor, ShowsTheModelAndEditsIt) {
  ScriptedMessages messages;
  // No runner is given, so this test only edits the model and never reads or writes a chip.
  FuseEditor editor(M8(), nullptr, false, true);
  editor.show();
  // High fuse 0xD9: RSTDISBL (bit 7) unprogrammed, SPIEN (bit 5) programmed.
  EXPECT_EQ(Child<QLineEdit>(editor, QStringLiteral("edtHex1"))->text(), QStringLiteral("D9"));
  QCheckBox* spien = Child<QCheckBox>(editor, QStringLiteral("chkBit1_5"));
  EXPECT_EQ(spien->text(), QStringLiteral("SPIEN"));
  EXPECT_TRUE(spien->isChecked());
  EXPECT_FALSE(spien->isEnabled()) << "critical bits wait for critical features";
  EXPECT_FALSE(Child<QCheckBox>(editor, QStringLiteral("chkRSTDISBL"))->isEnabled());
  EXPECT_EQ(Child<QCheckBox>(editor, QStringLiteral("chkBit3_7"))->text(), QStringLiteral("unused"));
  // A bit clicked toggles its byte; the clock box follows the low fuse.
  Child<QCheckBox>(editor, QStringLiteral("chkBit0_0"))->click();
  // The click toggles bit 0, so the low fuse changes from E1 to E0.
  EXPECT_EQ(editor.Fuses().Get(AvrFuses::Low), 0xE0);
  EXPECT_TRUE(Child<QComboBox>(editor, QStringLiteral("ccbCKSEL_SUT"))
                  ->currentText()
                  .startsWith(QLatin1String("Ext. Clock")));
  Child<QCheckBox>(editor, QStringLiteral("actCriticalFeatures"))->click();
  EXPECT_TRUE(spien->isEnabled());
  Child<QCheckBox>(editor, QStringLiteral("chkRSTDISBL"))->click();
  // Checking RSTDISBL programs bit 7, which means clearing it: 0xD9 minus 0x80 gives 0x59.
  EXPECT_EQ(editor.Fuses().Get(AvrFuses::High), 0x59);
  Child<QPushButton>(editor, QStringLiteral("btnDefaults"))->click();
  // Defaults brings back the whole value of the freshly built model, undoing both edits.
  EXPECT_EQ(editor.Fuses().Value(), M8().Value());
  // Another device: its factory fuses and its boot sizes.
  editor.SetDevice(0x1E9406);
  EXPECT_EQ(Child<QLineEdit>(editor, QStringLiteral("edtHex2"))->text(), QStringLiteral("F9"));
  EXPECT_EQ(Child<QComboBox>(editor, QStringLiteral("ccbBOOTSZ"))->currentText(),
            QStringLiteral("Boot Flash size=2048 bytes [1024W_1C00] [BOOTSZ=00]"));
  KeepPicture(&editor, QStringLiteral("FuseEditor"));
}

// Read loads the emulated ATmega8's fuses over avrdude and ArduinoISP. Checking RSTDISBL then
// stages high fuse 0x59. Cancel at the first question leaves D9, and Yes then No at the lock-out
// warning also leaves D9. Only Yes twice writes 0x59 to the chip.
TEST(FuseEditor, ReadsAndWritesTheChipAndAsksTwiceForWhatLocksTheProgrammerOut) {
  ScriptedMessages messages;
  Stk500v1Config config;
  config.chip = *AvrChipTypeOfName(QStringLiteral("m8"));
  Stk500v1Device device(config);
  device.Start();
  AvrdudeRunner runner;
  runner.SelectProgrammer(QStringLiteral("ArduinoISP"));
  runner.SetPort(device.PortPath());
  runner.SetVerbosity(0);
  FuseEditor editor(AvrFuses(), &runner, true, false);
  editor.show();
  editor.Read();
  EXPECT_EQ(messages.Texts().last(), QStringLiteral("Fuses successfully read."));
  Child<QCheckBox>(editor, QStringLiteral("chkRSTDISBL"))->click();
  const struct {
    std::initializer_list<int> answers;
    std::uint8_t high;
    const char* last;
  } cases[] = {
      {{MsgResult::Cancel}, 0xD9, "Write shown Fuse values to the chip?"},
      {{MsgResult::Yes, MsgResult::No}, 0xD9, "These fuses can lock the programmer out of the ATmega8:"},
      {{MsgResult::Yes, MsgResult::Yes}, 0x59, "Fuses successfully written."},
  };
  for (const auto& c : cases) {
    // Each case queues its own answers, one per question it expects to be asked.
    messages.Answer(c.answers);
    editor.Write();
    // The high fuse is read from the emulated chip itself, not from the editor.
    device.WithChip([&](EmulatedAvr& chip) { EXPECT_EQ(chip.HighFuse(), c.high); });
    EXPECT_TRUE(messages.Texts().last().startsWith(QLatin1String(c.last)))
        << messages.Texts().last().toStdString();
  }
  // No answers are queued. The chip already matches the shown values, so Write stops before asking
  // anything.
  editor.Write();
  EXPECT_EQ(messages.Texts().last(), QStringLiteral("Nothing to write. Fuses are already up to date."));
}

}  // namespace
