#include <gtest/gtest.h>

#include "comm/fourway/FourWayProtocol.h"
#include "workflow/InterfaceCatalogue.h"
#include "workflow/Target.h"

using namespace quorix;

namespace {

// The configuration stores an interface as its position in the catalogue: a row that moves changes the
// interface every stored configuration names.
TEST(InterfaceCatalogueTest, TheStoredNumberOfEveryInterfaceStaysAndItsRowSaysWhatIsParticularToIt) {
  struct Row {
    int stored;
    const char* label;
    McuFamilyKind family;
    int fourWayMode;
    ConnectionPanel panel;
    bool available;
  };
  using F = McuFamilyKind;
  using P = ConnectionPanel;
  const Row rows[] = {
      {0, "[A]", F::SiLabs, -1, P::C2AdapterList, true},
      {1, "[B]", F::SiLabs, imC2, P::SerialPort, true},
      {2, "[C]", F::SiLabs, -1, P::SerialPort, true},
      {3, "[D]", F::SiLabs, imSilQXB, P::SerialPort, true},
      {4, "[E]", F::SiLabs, -1, P::SerialPort, true},
      {5, "[1]", F::Atmel, -1, P::SerialPort, true},
      {6, "[2]", F::Atmel, imAtmQXB, P::SerialPort, true},
      {7, "[3]", F::Atmel, imSK, P::SerialPort, true},
      {8, "[4]", F::Atmel, -1, P::SerialPort, true},
      {9, "[5]", F::Atmel, -1, P::SerialPort, true},
      {10, "[6]", F::Atmel, -1, P::SerialPort, true},
      {11, "[X]", F::Atmel, -1, P::IspProgrammer, true},
      {12, "[]", F::None, -1, P::SerialPort, true},
  };
  ASSERT_EQ(InterfaceCatalogue().size(), std::size(rows));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const InterfaceId id = InterfaceFromStored(r.stored);
    const InterfaceRow& row = InterfaceOf(id);
    EXPECT_EQ(StoredInterface(id), r.stored);
    EXPECT_STREQ(row.label, r.label);
    EXPECT_EQ(row.family, r.family);
    EXPECT_EQ(row.traits.fourWayMode, r.fourWayMode);
    EXPECT_EQ(row.IsFourWay(), r.fourWayMode >= 0);
    EXPECT_EQ(row.panel, r.panel);
    EXPECT_EQ(row.available(), r.available);
    EXPECT_EQ(row.UnavailableText().isEmpty(), r.available);
    if (r.fourWayMode >= 0) {
      EXPECT_EQ(FourWayInterfaceOfMode(r.fourWayMode), id);
    }
    if (id != InterfaceId::None) {
      EXPECT_EQ(InterfaceOfLabel(row.Letter().toLower()), id);
    }
  }
  EXPECT_EQ(InterfaceFromStored(-1), InterfaceId::None);
  EXPECT_EQ(InterfaceFromStored(13), InterfaceId::None);
  EXPECT_EQ(InterfaceOfLabel(QStringLiteral("[2]")), InterfaceId::Two);
  EXPECT_EQ(InterfaceOfLabel(QStringLiteral("Q")), std::nullopt);
  EXPECT_EQ(FourWayInterfaceOfMode(9), std::nullopt);
  // A board is probed in its bootloader modes first: in C2 mode every SiLabs ESC answers.
  EXPECT_EQ(FourWayInterfacesBootloaderFirst(),
            (std::vector<InterfaceId>{InterfaceId::D, InterfaceId::Two, InterfaceId::Three, InterfaceId::B}));
}

// A kind's connection is made at the baud rate of its row: the one it always uses, else its default until
// the user chooses another, which the kind keeps.
TEST(InterfaceCatalogueTest, AConnectionStartsAtItsRowsBaudRate) {
  for (const InterfaceRow& row : InterfaceCatalogue()) {
    if (!row.make || row.panel != ConnectionPanel::SerialPort) continue;
    SCOPED_TRACE(row.label);
    Target target;
    ASSERT_TRUE(target.SelectInterface(row.id));
    const int expected = row.port.fixedBaud > 0 ? row.port.fixedBaud : row.port.defaultBaud;
    if (expected > 0) {
      EXPECT_EQ(target.BaudRate(), expected);
    }
    if (row.port.baudChangeable) {
      target.SetBaudRate(57600);
      ASSERT_TRUE(target.SelectInterface(row.id));
      EXPECT_EQ(target.BaudRate(), 57600) << "the chosen rate stays";
    }
  }
}

}  // namespace
