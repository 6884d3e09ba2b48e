/*
 * Exercises EscSettings: it decodes, encodes, compares and applies an ESC setup block, and these
 * tests drive it against a scripted layout list, a one-entry firmware catalogue and a recording
 * translator. The fixture installs those three as global SettingsServices, and TearDown must
 * remove them again. Blocks come from MakeBlock, either bare or placed inside a SiLabs flash
 * image, and ScriptedMessages captures every message raised or question asked. The second half
 * walks the block byte by byte. kBlockPlaces maps each identifier to its offset and member. The
 * kWriteRanges, kReadRanges and kCompareRanges tables state which offsets the encoder writes, the
 * decoder reads and a full comparison looks at, for each mode, MCU family and layout revision.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <iterator>
#include <span>
#include <vector>

#include "base/Errors.h"
#include "base/Messages.h"
#include "settings/EscSettings.h"
#include "support/ScriptedMessages.h"
#include "support/TestBlocks.h"
#include "support/TestLayouts.h"

using namespace quorix;

namespace {

// One firmware release: 14.4 of layout 1 (XP_7A) in MULTI mode, with startup power 9.
class TestFirmware : public FirmwareLookup {
 public:
  // Answers entry 0 only for firmware revision 144 (14.4, as FirmwareRevision() reports it) on
  // layout index 1 in mode value 2, which is MULTI by the ModeSet bits below. Every other
  // combination gives -1, meaning no catalogue entry.
  int FindFirmware(int firmwareRevision, int layoutIndex, int escMode) const override {
    return firmwareRevision == 144 && layoutIndex == 1 && escMode == 2 ? 0 : -1;
  }
  // Only entry 0 has defaults. The erased-bytes case for MULTI 14.4 reads startup power 9 and PWM
  // frequency 3 from these values.
  std::optional<FirmwareDefaultValues> FirmwareDefaults(int entryIndex) const override {
    if (entryIndex != 0) return std::nullopt;
    return FirmwareDefaultValues{9, 3, 12};
  }
};

// Records the translations asked of it and answers as told.
class TestTranslator : public SettingsTranslation {
 public:
  // Counts every call, and separately the calls asked to show messages. On failure it leaves
  // "cannot" in message and returns false. On success it copies only the beep strength, so a test
  // can see whether a translation reached its destination. The three unnamed flags are ignored.
  bool Translate(const EscSettings& source, EscSettings& destination, bool showMessages, bool, bool, bool,
                 QString& message) override {
    ++calls;
    if (showMessages) ++shownCalls;
    if (!succeed) {
      message = QStringLiteral("cannot");
      return false;
    }
    destination.Eep_Pgm_Beep_Strength = source.Eep_Pgm_Beep_Strength;
    return true;
  }
  // Tests flip succeed to make later translations fail. gtest builds a new fixture for each test,
  // so the counters start at zero in every test.
  bool succeed = true;
  int calls = 0;
  int shownCalls = 0;
};

// Builds an erased 8192-byte image with the block at kEepSiLabsAddress, where DecodeBlock looks in
// a whole image. replace keeps the size because the span replaced equals the block's length.
QByteArray InSiLabsImage(const QByteArray& block) {
  QByteArray image(8192, char(0xFF));
  image.replace(kEepSiLabsAddress, block.size(), block);
  return image;
}

class EscSettingsTest : public ::testing::Test {
 protected:
  // EscSettings consults these process-wide services while decoding and applying. They point at
  // fixture members, so they must not outlive the fixture.
  void SetUp() override {
    SettingsServices::SetLayouts(&layouts);
    SettingsServices::SetFirmware(&firmware);
    SettingsServices::SetTranslator(&translator);
  }
  // Clearing every service and the revision-check switch keeps state from leaking into later
  // tests, including the plain TEST cases that run with no services at all.
  void TearDown() override {
    SettingsServices::SetLayouts(nullptr);
    SettingsServices::SetFirmware(nullptr);
    SettingsServices::SetTranslator(nullptr);
    RevisionCheckDisabled = false;
  }

  // Decodes a block that must decode.
  EscSettings Decoded(QByteArray block) {
    // Messages are off. A failed decode is reported through EXPECT, but the object is still
    // returned, so the caller's checks then run on a reset object.
    EscSettings q;
    EXPECT_TRUE(q.DecodeBlock(block, false, true));
    return q;
  }

  TestLayouts layouts;
  TestFirmware firmware;
  TestTranslator translator;
};

TEST_F(EscSettingsTest, BareBlockAndWholeImageDecodeAlike) {
  // Default BlockFields describe a MAIN block of firmware 14.4 at layout revision 20, layout XP_7A
  // on the F330 tag, named Front left, as the expectations in later tests bear out.
  QByteArray block = MakeBlock({});
  // Offset 3 holds the governor P gain and offset 21 the commutation timing (see kBlockPlaces).
  // Both decodes must therefore read the same bytes whether the block starts the buffer or sits
  // inside the image.
  block[3] = 5;
  block[21] = 2;
  QByteArray image = InSiLabsImage(block);
  EscSettings a, b;
  ASSERT_TRUE(a.DecodeBlock(block, false, true));
  ASSERT_TRUE(b.DecodeBlock(image, false, true));
  EXPECT_EQ(a.SummaryText(), b.SummaryText());
  EXPECT_TRUE(a.IsSameSettings(&b, true, true, true));
  EXPECT_EQ(b.Eep_Pgm_Gov_P_Gain, 5);
  EXPECT_EQ(b.Eep_Pgm_Comm_Timing, 2);
  EXPECT_EQ(b.LayoutIndex, 1);
  // 0x0A is the id the decoder gives the default F330 tag.
  EXPECT_EQ(b.McuId, 0x0A);
  EXPECT_EQ(b.Name, QStringLiteral("Front left"));
}

// The cases show where decoding works: a bare block is accepted from 112 up to 6656 bytes, while
// 6657 to 6767 bytes is refused as too small. Larger buffers are read as whole images, which must
// reach 6768 bytes.
TEST_F(EscSettingsTest, BufferSizesThatCannotHoldTheBlockAreRefused) {
  const QByteArray block = MakeBlock({});
  struct {
    int size;
    bool decodes;
  } cases[] = {{0, false},    {111, false},  {112, true}, {6656, true},
               {6657, false}, {6767, false}, {6768, true}};
  for (const auto& c : cases) {
    // The block sits both at 0 and at 0x1A00 where the buffer is large enough for either.
    QByteArray buffer(c.size, char(0xFF));
    // Copies as much of the block as fits at the start, so a short buffer holds a truncated block
    // and a zero size copies nothing.
    buffer.replace(0, qMin(c.size, kEepBlockSize), block.left(c.size));
    if (c.size >= kEepSiLabsImageMinSize) buffer.replace(kEepSiLabsAddress, kEepBlockSize, block);
    ScriptedMessages messages;
    EscSettings q;
    // With messages on, each refused size must raise exactly one error that offers only OK and
    // quotes the size.
    EXPECT_EQ(q.DecodeBlock(buffer, true, false), c.decodes) << c.size;
    if (!c.decodes) {
      ASSERT_EQ(messages.Count(), 1) << c.size;
      EXPECT_EQ(messages.Texts()[0], QStringLiteral("Setup section size too small: %1").arg(c.size));
      EXPECT_EQ(messages.Shown()[0].kind, MsgKind::Error);
      EXPECT_EQ(messages.Shown()[0].buttons, MsgButtons::OK);
    }
  }
}

TEST_F(EscSettingsTest, RevisionChecks) {
  const QString newerLayout = QStringLiteral(
      "This application supports EEProm layouts up to revision 20.\n\nFound Firmware revision: 14.4 / EEProm "
      "layout revision: 21.\n\nPlease get the latest revision of QuorixSuite or reflash the ESC with rev "
      "14.4 ...\n");
  const QString newerFirmware = QStringLiteral(
      "This application supports firmware up to revision 14.4.\nFound Firmware revision: 15.0 / EEProm "
      "layout "
      "revision: 20.\n\nPlease get the latest revision of QuorixSuite or reflash the ESC with rev 14.4 ...");
  const QString layoutError =
      QStringLiteral("Firmware EEProm layout error!\n(Found Rev.%1)\nUnflashed, erased or invald ESC type?");
  // An empty message means the block must decode. Layout 21 and firmware 15.0 are refused as newer
  // unless AcceptUnlisted is set, and the newer-layout refusal is also lifted by
  // RevisionCheckDisabled. Layouts 1, 6 and 31 are refused even with AcceptUnlisted; revision 7
  // decodes plainly.
  struct {
    int main, sub, rev;
    bool accept, checkDisabled;
    QString message;  // empty: decodes
  } cases[] = {
      {14, 4, 7, false, false, {}},
      {14, 4, 21, false, false, newerLayout},
      {14, 4, 21, true, false, {}},
      {14, 4, 21, false, true, {}},
      {14, 4, 31, true, false, layoutError.arg(31)},
      {14, 4, 1, true, false, layoutError.arg(1)},
      {14, 4, 6, true, false,
       QStringLiteral("Firmware revision <2.0 is not supported!\nFound EEProm layout rev 6")},
      {15, 0, 20, false, false, newerFirmware},
      {15, 0, 20, true, false, {}},
  };
  for (const auto& c : cases) {
    // A global switch; each case overwrites it and TearDown clears it.
    RevisionCheckDisabled = c.checkDisabled;
    BlockFields desc;
    desc.main = c.main;
    desc.sub = c.sub;
    desc.layoutRevision = c.rev;
    QByteArray block = MakeBlock(desc);
    ScriptedMessages messages;
    EscSettings q;
    q.AcceptUnlisted = c.accept;
    EXPECT_EQ(q.DecodeBlock(block, true, false), c.message.isEmpty())
        << c.main << "." << c.sub << " rev " << c.rev;
    // value(0) gives an empty string when nothing was raised, so the cases that decode also prove
    // that no message appeared.
    EXPECT_EQ(messages.Texts().value(0), c.message) << c.main << "." << c.sub << " rev " << c.rev;
    if (!c.message.isEmpty()) {
      // A refused block leaves no layout selected.
      EXPECT_FALSE(q.HasLayout());
    }
  }
}

// Whatever its sub revision and layout revision, a firmware 9 block decodes as 9.0 with layout
// revision 15. The decoder writes those values back into the caller's image at offsets 1 (sub
// revision) and 2 (layout revision), so DecodeBlock may change the buffer it is given.
TEST_F(EscSettingsTest, Firmware9IsCorrectedInTheObjectAndTheCallersBuffer) {
  for (int sub : {0, 10}) {
    for (int rev : {3, 14, 200}) {
      BlockFields desc;
      desc.main = 9;
      desc.sub = sub;
      desc.layoutRevision = rev;
      QByteArray image = InSiLabsImage(MakeBlock(desc));
      EscSettings q;
      ASSERT_TRUE(q.DecodeBlock(image, false, false)) << sub << " " << rev;
      EXPECT_EQ(q.RevisionText(), QStringLiteral("9.0"));
      EXPECT_EQ(q.Eep_Layout_Revision, 15);
      EXPECT_EQ(image[kEepSiLabsAddress + 1], 0);
      EXPECT_EQ(image[kEepSiLabsAddress + 2], 15);
    }
  }
}

// Offsets 13 and 14 form the mode word, and the message quotes offset 14 first. An all-0xFF block
// quotes an empty MCU tag. An unknown layout is refused when AcceptUnlisted is off.
TEST_F(EscSettingsTest, IdentityErrorsQuoteWhatWasFound) {
  QByteArray badMode = MakeBlock({});
  badMode[13] = 0x12;
  badMode[14] = 0x34;
  BlockFields unknownMcu;
  unknownMcu.mcu = "#QUORIX#F999#";
  BlockFields unlisted;
  unlisted.layout = "NoSuch_30A";
  struct {
    QByteArray block;
    QString message;
  } cases[] = {
      {badMode, QStringLiteral("Unsupported or invald ESC Mode: 0x34 0x12")},
      {MakeBlock(unknownMcu),
       QStringLiteral("MCU ID error!\n\"#QUORIX#F999#\"\n\nUnflashed, erased or invald ESC type?")},
      {QByteArray(kEepBlockSize, char(0xFF)),
       QStringLiteral("MCU ID error!\n\"\"\n\nUnflashed, erased or invald ESC type?")},
      {MakeBlock(unlisted), QStringLiteral("ESC not in list: NoSuch_30A")},
  };
  for (auto& c : cases) {
    ScriptedMessages messages;
    EscSettings q;
    // A value unlike the reset value of 120 shows that the failure path resets the object.
    q.Eep_Pgm_Beep_Strength = 1;
    EXPECT_FALSE(q.DecodeBlock(c.block, true, false));
    EXPECT_EQ(messages.Texts().value(0), c.message);
    EXPECT_EQ(q.Eep_Pgm_Beep_Strength, 120) << "a failed decode leaves the object reset";
  }
}

// With AcceptUnlisted, an unknown layout name decodes without a layout index. The description is
// marked as not in the list, and Description() stays empty.
TEST_F(EscSettingsTest, UnlistedLayoutIsAcceptedOnlyOnRequest) {
  BlockFields desc;
  desc.layout = "NoSuch_30A";
  QByteArray block = MakeBlock(desc);
  EscSettings q;
  q.AcceptUnlisted = true;
  ASSERT_TRUE(q.DecodeBlock(block, false, false));
  EXPECT_TRUE(q.AcceptUnlisted);
  EXPECT_FALSE(q.HasLayout());
  EXPECT_EQ(q.LayoutDescription, QStringLiteral("NoSuch_30A [NOT in List]"));
  EXPECT_EQ(q.Description(), QString());
}

// "bec_18a" matches list entry 3, Bec_18A, and the list supplies the spelling, the description,
// two BEC steps and the damped flag. Offset 32, the BEC voltage byte, is read because this layout
// has BEC steps and layout revision 16 carries the byte.
TEST_F(EscSettingsTest, LayoutIsFoundWhateverTheCaseAndTakesTheListsFacts) {
  BlockFields desc;
  desc.layout = "bec_18a";
  desc.layoutRevision = 16;
  QByteArray block = MakeBlock(desc);
  block[32] = 1;
  const EscSettings q = Decoded(block);
  EXPECT_EQ(q.LayoutIndex, 3);
  EXPECT_EQ(q.LayoutName, QStringLiteral("Bec_18A"));
  EXPECT_EQ(q.LayoutDescription, QStringLiteral("Test 18A with BEC"));
  EXPECT_EQ(q.BecSteps, 2);
  EXPECT_FALSE(q.DampedCapable);
  EXPECT_EQ(q.Eep_Pgm_BEC_Voltage_High, 1);
  EXPECT_EQ(q.Description(), QStringLiteral("Front left - Bec_18A - Rev. 14.4 - Main"));
  EXPECT_EQ(q.ShortDescription(), QStringLiteral("Front left - Bec_18A - Rev. 14.4 - Main"));
}

// Each case erases every parameter except the offsets in set, then checks the default the decoder
// substitutes. Defaults depend on mode, layout revision, firmware revision and whether the layout
// can run damped. For example, TAIL at layout revision 14 on XP_7A reads PWM frequency 4 and motor
// gain 3. Once offset 10 (PWM frequency) holds 2, the erased idle byte stays 255. MULTI 14.4 hits
// catalogue entry 0 and takes startup power 9, while 14.0 misses it and gets 11.
TEST_F(EscSettingsTest, ErasedBytesAreReadAsTheirDefaults) {
  struct {
    const char* what;
    EscModeKind mode;
    int rev, main, sub;
    QByteArray layout;
    QMap<int, int> set;  // offsets given a value (the rest of the parameters is erased)
    QMap<EepParam, int> expect;
  } cases[] = {
      {"tail, damped, idle and pwm erased",
       EscModeKind::Tail,
       14,
       8,
       0,
       "XP_7A",
       {},
       {{EepParam::Eep_Pgm_Motor_Idle, 4},
        {EepParam::Eep_Pgm_Pwm_Freq, 4},
        {EepParam::Eep_Pgm_Motor_Gain, 3}}},
      {"tail, only idle erased",
       EscModeKind::Tail,
       14,
       8,
       0,
       "XP_7A",
       {{10, 2}},
       {{EepParam::Eep_Pgm_Motor_Idle, 255}, {EepParam::Eep_Pgm_Pwm_Freq, 2}}},
      {"tail rev 10, not damped",
       EscModeKind::Tail,
       10,
       4,
       1,
       "Plain_12A",
       {},
       {{EepParam::Eep_Pgm_Motor_Idle, 3}, {EepParam::Eep_Pgm_Pwm_Freq, 1}}},
      {"tail rev 18, not damped",
       EscModeKind::Tail,
       18,
       12,
       0,
       "Plain_12A",
       {},
       {{EepParam::Eep_Pgm_Motor_Idle, 4}, {EepParam::Eep_Pgm_Pwm_Freq, 1}}},
      {"main rev 9",
       EscModeKind::Main,
       9,
       2,
       4,
       "XP_7A",
       {},
       {{EepParam::Eep_Pgm_Gov_P_Gain, 4},
        {EepParam::Eep_Pgm_Gov_I_Gain, 4},
        {EepParam::Eep_Pgm_Gov_Mode, 1},
        {EepParam::Eep_Pgm_Low_Voltage_Lim, 2},
        {EepParam::Eep_Pgm_Pwm_Freq, 2},
        {EepParam::Eep_Pgm_Startup_Pwr, 11},
        {EepParam::Eep_Pgm_Direction, 1},
        {EepParam::Eep_Pgm_Input_Pol, 1}}},
      {"main rev 12",
       EscModeKind::Main,
       12,
       6,
       1,
       "XP_7A",
       {},
       {{EepParam::Eep_Pgm_Gov_P_Gain, 7}, {EepParam::Eep_Pgm_Low_Voltage_Lim, 3}}},
      {"main rev 14", EscModeKind::Main, 14, 8, 0, "XP_7A", {}, {{EepParam::Eep_Pgm_Low_Voltage_Lim, 4}}},
      {"multi rev 13",
       EscModeKind::Multi,
       13,
       7,
       0,
       "XP_7A",
       {},
       {{EepParam::Eep_Pgm_Low_Voltage_Lim, 3},
        {EepParam::Eep_Pgm_Gov_P_Gain, 255},
        {EepParam::Eep_Pgm_Pwm_Freq, 1}}},
      {"multi rev 16",
       EscModeKind::Multi,
       16,
       10,
       4,
       "XP_7A",
       {},
       {{EepParam::Eep_Pgm_Low_Voltage_Lim, 1},
        {EepParam::Eep_Pgm_Gov_P_Gain, 9},
        {EepParam::Eep_Pgm_Gov_I_Gain, 9},
        {EepParam::Eep_Pgm_Gov_Mode, 4},
        {EepParam::Eep_Pgm_Pwm_Freq, 1}}},
      {"multi 14.4 damped, catalogue defaults",
       EscModeKind::Multi,
       20,
       14,
       4,
       "XP_7A",
       {},
       {{EepParam::Eep_Pgm_Low_Voltage_Lim, 255},
        {EepParam::Eep_Pgm_Pwm_Freq, 3},
        {EepParam::Eep_Pgm_Startup_Pwr, 9}}},
      {"multi 14.0 damped",
       EscModeKind::Multi,
       20,
       14,
       0,
       "XP_7A",
       {},
       {{EepParam::Eep_Pgm_Pwm_Freq, 1}, {EepParam::Eep_Pgm_Startup_Pwr, 11}}},
  };
  for (const auto& c : cases) {
    BlockFields desc;
    desc.mode = c.mode;
    desc.layoutRevision = c.rev;
    desc.main = c.main;
    desc.sub = c.sub;
    desc.layout = c.layout;
    QByteArray block = MakeBlock(desc);
    // Writes the chosen offsets over the erased parameters before decoding.
    for (auto it = c.set.begin(); it != c.set.end(); ++it) block[it.key()] = char(it.value());
    const EscSettings q = Decoded(block);
    for (auto it = c.expect.begin(); it != c.expect.end(); ++it)
      EXPECT_EQ(*q.ParamByte(it.key()), it.value()) << c.what << ": " << EepParamName(it.key()).toStdString();
  }
}

TEST_F(EscSettingsTest, FirmwareDefaultsComeFromTheCatalogueEntry) {
  BlockFields desc;
  desc.mode = EscModeKind::Multi;
  // Default firmware 14.4 on layout 1 in MULTI mode is the only catalogue hit, so the startup
  // power comes from FirmwareDefaults(0).
  EscSettings withEntry = Decoded(MakeBlock(desc));
  EXPECT_EQ(withEntry.FirmwareEntryIndex, 0);
  EXPECT_EQ(withEntry.DefaultStartupPower, 9);
  EXPECT_EQ(withEntry.DefaultStartupMethod, 255) << "layout revision 20 has no startup method";

  // Firmware 10.x at layout revision 16 misses the catalogue, and SiLabs MULTI then falls back to
  // startup method 2.
  desc.layoutRevision = 16;
  desc.main = 10;
  EscSettings old = Decoded(MakeBlock(desc));
  EXPECT_EQ(old.FirmwareEntryIndex, -1);
  EXPECT_EQ(old.DefaultStartupMethod, 2) << "SiLabs MULTI without catalogue entry";

  // An Atmel tag switches the family and gives id 0x1E9406, and the startup method then gets no
  // default.
  desc.mcu = "#QUORIX#Am168#";
  EscSettings atmel = Decoded(MakeBlock(desc));
  EXPECT_TRUE(atmel.IsAtmel());
  EXPECT_EQ(atmel.McuId, 0x1E9406);
  EXPECT_EQ(atmel.DefaultStartupMethod, 255);

  // The default block is MAIN, and FindFirmware accepts only mode value 2, so the lookup misses.
  QByteArray noLookup = MakeBlock({});
  EscSettings q;
  ASSERT_TRUE(q.DecodeBlock(noLookup, false, false));
  EXPECT_EQ(q.FirmwareEntryIndex, -1);
}

// Gives every parameter the object has a value of its own (within a byte, never 0xFF).
void FillDistinctValues(EscSettings& q) {
  // Covers the identifier range from Eep_Pgm_Gov_P_Gain to Eep_Pgm_Pwm_Dither (39) and skips
  // identifiers without a byte member. The largest value is 39*3+1 = 118, so no value reaches
  // 0xFF.
  for (int p = int(EepParam::Eep_Pgm_Gov_P_Gain); p <= int(EepParam::Eep_Pgm_Pwm_Dither); ++p)
    if (std::uint8_t* b = q.ParamByte(EepParam(p))) *b = std::uint8_t(p * 3 + 1);
}

// Across both families, all three modes and layout revisions 7 to 20, a filled object must come
// back from an encode and decode with the same settings, the same byte for every available
// parameter and the same summary. Re-encoding the decoded object must then reproduce the block
// byte for byte.
TEST_F(EscSettingsTest, EncodeDecodeRoundTripsForEveryModeRevisionAndFamily) {
  const QByteArray mcus[] = {"#QUORIX#F330#", "#QUORIX#Am168#"};
  for (const QByteArray& mcu : mcus) {
    for (EscModeKind mode : {EscModeKind::Main, EscModeKind::Tail, EscModeKind::Multi}) {
      for (int rev = 7; rev <= 20; ++rev) {
        BlockFields desc;
        desc.mode = mode;
        desc.layoutRevision = rev;
        desc.mcu = mcu;
        desc.layout = "Bec_18A";
        EscSettings original = Decoded(MakeBlock(desc));
        FillDistinctValues(original);

        // An empty buffer is accepted and sized to one block by the encoder.
        QByteArray block;
        ASSERT_TRUE(original.EncodeBlock(block, true, false));
        ASSERT_EQ(block.size(), kEepBlockSize);
        EscSettings decoded;
        ASSERT_TRUE(decoded.DecodeBlock(block, false, true)) << mcu.constData() << " rev " << rev;
        const std::string where =
            mcu.toStdString() + " " + original.ModeName().toStdString() + " rev " + std::to_string(rev);
        EXPECT_TRUE(decoded.IsSameSettings(&original, true, true, true)) << where;
        for (int p = int(EepParam::Eep_Pgm_Gov_P_Gain); p <= int(EepParam::Eep_Pgm_Pwm_Dither); ++p)
          if (decoded.ParamByte(EepParam(p)) && decoded.IsParamAvailable(EepParam(p))) {
            EXPECT_EQ(*decoded.ParamByte(EepParam(p)), *original.ParamByte(EepParam(p)))
                << where << " " << EepParamName(EepParam(p)).toStdString();
          }
        EXPECT_EQ(decoded.SummaryText(), original.SummaryText()) << where;

        QByteArray again;
        decoded.EncodeBlock(again, true, false);
        EXPECT_EQ(again, block) << where;
      }
    }
  }
}

// MULTI at revision 20 skips offsets 6 and 20 and leaves the 0x11 filler there, but still writes
// dither at offset 38.
TEST_F(EscSettingsTest, EncodeWritesOnlyWhatTheRevisionAndModeHave) {
  BlockFields desc;
  desc.mode = EscModeKind::Multi;
  EscSettings multi = Decoded(MakeBlock(desc));
  multi.Eep_Pgm_Low_Voltage_Lim = 2;
  multi.Eep_Pgm_Pwm_Dither = 7;
  QByteArray block(kEepBlockSize, char(0x11));
  ASSERT_TRUE(multi.EncodeBlock(block, true, false));
  EXPECT_EQ(block[6], 0x11) << "MULTI rev 20 has no low voltage limit";
  EXPECT_EQ(block[38], 7);
  EXPECT_EQ(block[20], 0x11) << "no voltage compensation after rev 13";

  // Without the identity, the revision bytes 0-2, the mode word 13-14 and the layout and MCU texts
  // 64-95 stay erased. The name is still written, padded with spaces to its 16 bytes.
  QByteArray fresh;
  ASSERT_TRUE(multi.EncodeBlock(fresh, false, false));
  for (int i : {0, 1, 2, 13, 14}) EXPECT_EQ(std::uint8_t(fresh[i]), 0xFF) << i;
  for (int i = 64; i < 96; ++i) EXPECT_EQ(std::uint8_t(fresh[i]), 0xFF) << i;
  EXPECT_EQ(fresh.mid(96), QByteArray("Front left      "));

  // A reset object set to layout revision 6 refuses to encode; the byte-walk test likewise expects
  // success only from revision 7.
  EscSettings old;
  old.Eep_Layout_Revision = 6;
  QByteArray oldBlock;
  EXPECT_FALSE(old.EncodeBlock(oldBlock, true, false));
}

// The third EncodeBlock flag keeps a name equal to the flash-failed marker. Without it, the name
// field is written as 16 spaces. CopyTo carries the marker, and the copy compares equal.
TEST_F(EscSettingsTest, FlashFailedMarkerIsKeptOnlyOnRequest) {
  EscSettings q = Decoded(MakeBlock({}));
  q.Name = QString::fromLatin1(kFlashFailedMarker);
  EXPECT_TRUE(q.IsFlashFailedMarker());
  QByteArray cleared, kept;
  q.EncodeBlock(cleared, true, false);
  q.EncodeBlock(kept, true, true);
  EXPECT_EQ(cleared.mid(96), QByteArray(16, ' '));
  EXPECT_EQ(kept.mid(96), QByteArray(kFlashFailedMarker));

  EscSettings copy;
  q.CopyTo(copy);
  EXPECT_TRUE(copy.IsFlashFailedMarker());
  EXPECT_TRUE(copy.IsSameSettings(&q, true, true, true));
}

TEST_F(EscSettingsTest, EncodeIntoBuffersOfEverySize) {
  const EscSettings q = Decoded(MakeBlock({}));
  // Sizes other than empty, one block or the 8192-byte image throw OperationError. This includes
  // 6656, which DecodeBlock accepts.
  for (int size : {113, 6656, 6767}) {
    QByteArray buffer(size, char(0xFF));
    try {
      q.EncodeBlock(buffer, true, false);
      // Reached only when EncodeBlock did not throw.
      ADD_FAILURE() << size << " bytes were accepted";
    } catch (const OperationError& e) {
      EXPECT_EQ(e.Text(), QStringLiteral("Wrong size of memory block to write to..."));
    }
  }
  // A zero-filled image shows whether the encoder touches anything outside the block.
  QByteArray image(8192, char(0x00));
  ASSERT_TRUE(q.EncodeBlock(image, true, false));
  EXPECT_EQ(image.size(), 8192);
  // Offset 80 (0x50) of the block is where the MCU tag starts.
  EXPECT_EQ(image.mid(kEepSiLabsAddress + 80, 13), QByteArray("#QUORIX#F330#"));
  EXPECT_EQ(image[kEepSiLabsAddress - 1], 0);
  EXPECT_EQ(image[kEepSiLabsAddress + kEepBlockSize], 0);
}

// The layout name goes between two # marks in a 16-byte field, so only its first 14 characters
// survive. The name is cut at 16 characters.
TEST_F(EscSettingsTest, LongTextsAreCutToTheirFields) {
  EscSettings q = Decoded(MakeBlock({}));
  q.LayoutName = QStringLiteral("ABCDEFGHIJKLMNOPQRS");
  q.Name = QStringLiteral("0123456789abcdefXYZ");
  QByteArray block;
  q.EncodeBlock(block, true, false);
  EXPECT_EQ(block.mid(64, 16), QByteArray("#ABCDEFGHIJKLMN#"));
  EXPECT_EQ(block.mid(96, 16), QByteArray("0123456789abcdef"));
}

// On a TAIL block, direction, throttle range and name count only when their flags are set, motor
// idle and beep strength always count, and the governor P gain never does.
TEST_F(EscSettingsTest, CompareHonoursItsFlags) {
  BlockFields desc;
  desc.mode = EscModeKind::Tail;
  const EscSettings a = Decoded(MakeBlock(desc));
  struct {
    const char* what;
    std::function<void(EscSettings&)> change;
    bool sameWithFlags;     // compareName, compareThrottle, compareDirection all set
    bool sameWithoutFlags;  // all clear
  } cases[] = {
      {"direction", [](EscSettings& q) { q.Eep_Pgm_Direction = 2; }, false, true},
      {"ppm min", [](EscSettings& q) { q.Eep_Pgm_Ppm_Min_Throttle = 50; }, false, true},
      {"ppm max", [](EscSettings& q) { q.Eep_Pgm_Ppm_Max_Throttle = 50; }, false, true},
      {"ppm center", [](EscSettings& q) { q.Eep_Pgm_Ppm_Center_Throttle = 50; }, false, true},
      {"name", [](EscSettings& q) { q.Name = QStringLiteral("other"); }, false, true},
      {"motor idle", [](EscSettings& q) { q.Eep_Pgm_Motor_Idle = 1; }, false, false},
      {"beep strength", [](EscSettings& q) { q.Eep_Pgm_Beep_Strength = 1; }, false, false},
      {"gov p gain (not a TAIL setting)", [](EscSettings& q) { q.Eep_Pgm_Gov_P_Gain = 1; }, true, true},
  };
  for (const auto& c : cases) {
    EscSettings b = a;
    c.change(b);
    EXPECT_EQ(a.IsSameSettings(&b, true, true, true), c.sameWithFlags) << c.what;
    EXPECT_EQ(a.IsSameSettings(&b, false, false, false), c.sameWithoutFlags) << c.what;
  }
  // A null comparand is never the same.
  EXPECT_FALSE(a.IsSameSettings(nullptr, false, false, false));
}

// Plain_12A cannot run damped, so applying from the XP_7A source keeps the target's PWM frequency
// 2 while still copying the motor gain. One warning is shown and the same text is kept in
// LastMessage.
TEST_F(EscSettingsTest, ApplyKeepsTheTargetsPwmWhenItCannotRunDamped) {
  BlockFields desc;
  desc.mode = EscModeKind::Tail;
  desc.layoutRevision = 14;
  desc.main = 8;
  desc.sub = 0;
  EscSettings source = Decoded(MakeBlock(desc));
  desc.layout = "Plain_12A";
  EscSettings target = Decoded(MakeBlock(desc));
  source.Eep_Pgm_Pwm_Freq = 4;
  source.Eep_Pgm_Motor_Gain = 6;
  target.Eep_Pgm_Pwm_Freq = 2;

  ScriptedMessages messages;
  EXPECT_TRUE(target.ApplySettingsFrom(&source, false, false, true, true, true));
  EXPECT_EQ(target.Eep_Pgm_Pwm_Freq, 2);
  EXPECT_EQ(target.Eep_Pgm_Motor_Gain, 6);
  const QString warning =
      QStringLiteral("Target is not able to run in damped mode.\nPWM frequency setting will not be applied.");
  // LastMessage uses CRLF line ends, so they are folded to LF before matching the shown text.
  EXPECT_EQ(QString(target.LastMessage).replace(QLatin1String("\r\n"), QLatin1String("\n")), warning);
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_EQ(messages.Texts()[0], warning);
  EXPECT_EQ(messages.Shown()[0].kind, MsgKind::Warning);
}

TEST_F(EscSettingsTest, ApplyCopiesSettingsButNeverTheIdentity) {
  EscSettings source = Decoded(MakeBlock({}));
  BlockFields desc;
  desc.layout = "Bec_18A";
  desc.name = "";
  EscSettings target = Decoded(MakeBlock(desc));
  FillDistinctValues(source);
  source.Eep_Pgm_Direction = 3;

  // Snapshot used to check which fields the apply kept.
  const EscSettings before = target;
  EXPECT_TRUE(target.ApplySettingsFrom(&source, true, false, false, false, false));
  EXPECT_EQ(target.LayoutName, QStringLiteral("Bec_18A"));
  // An empty target name is replaced without any question being scripted.
  EXPECT_EQ(target.Name, QStringLiteral("Front left")) << "an unnamed target takes the name without asking";
  EXPECT_EQ(target.Eep_Pgm_Gov_P_Gain, source.Eep_Pgm_Gov_P_Gain);
  EXPECT_EQ(target.Eep_Pgm_Beep_Strength, source.Eep_Pgm_Beep_Strength);
  EXPECT_EQ(target.Eep_Pgm_Main_Spoolup_Time, source.Eep_Pgm_Main_Spoolup_Time);
  // Without the sync options the target keeps its direction and throttle range; BEC steps differ.
  EXPECT_EQ(target.Eep_Pgm_Direction, before.Eep_Pgm_Direction);
  EXPECT_EQ(target.Eep_Pgm_Ppm_Min_Throttle, before.Eep_Pgm_Ppm_Min_Throttle);
  EXPECT_EQ(target.Eep_Pgm_Ppm_Max_Throttle, before.Eep_Pgm_Ppm_Max_Throttle);
  EXPECT_EQ(target.Eep_Pgm_BEC_Voltage_High, before.Eep_Pgm_BEC_Voltage_High);
  // Copying the one remaining difference by hand must make the two match under a comparison that
  // checks the name but not throttle or direction.
  target.Eep_Pgm_BEC_Voltage_High = source.Eep_Pgm_BEC_Voltage_High;
  EXPECT_TRUE(target.IsSameSettings(&source, true, false, false));

  BlockFields tail;
  tail.mode = EscModeKind::Tail;
  EscSettings tailSource = Decoded(MakeBlock(tail));
  EscSettings tailTarget = Decoded(MakeBlock(tail));
  FillDistinctValues(tailSource);
  // The governor target is a MAIN setting that TAIL blocks carry along unchanged.
  tailSource.Eep_Pgm_Gov_Setup_Target = tailTarget.Eep_Pgm_Gov_Setup_Target;
  // With the last two flags set, the TAIL target also takes direction and throttle range, so a
  // full comparison matches.
  EXPECT_TRUE(tailTarget.ApplySettingsFrom(&tailSource, false, false, false, true, true));
  EXPECT_TRUE(tailTarget.IsSameSettings(&tailSource, true, true, true));
}

// A named target is asked before renaming. Yes takes the source name, No keeps "Rear", and Cancel
// throws SilentAbort out of ApplySettingsFrom.
TEST_F(EscSettingsTest, ApplyAsksBeforeRenaming) {
  const EscSettings source = Decoded(MakeBlock({}));
  BlockFields desc;
  desc.name = "Rear";
  struct {
    int answer;
    QString name;
  } cases[] = {{MsgResult::Yes, QStringLiteral("Front left")}, {MsgResult::No, QStringLiteral("Rear")}};
  for (const auto& c : cases) {
    EscSettings target = Decoded(MakeBlock(desc));
    ScriptedMessages messages;
    // Scripts the reply to the rename question.
    messages.Answer({c.answer});
    EXPECT_TRUE(target.ApplySettingsFrom(&source, true, false, false, true, true));
    EXPECT_EQ(target.Name, c.name);
    EXPECT_EQ(messages.Texts().value(0),
              QStringLiteral("Target name is: \"Rear\"\nChange target name to \"Front left\"?"));
  }
  EscSettings target = Decoded(MakeBlock(desc));
  ScriptedMessages messages;
  messages.Answer({MsgResult::Cancel});
  EXPECT_THROW(target.ApplySettingsFrom(&source, true, false, false, true, true), SilentAbort);
}

// A TAIL target refuses a MAIN source, and a layout-19 target refuses a layout-20 source when the
// second flag is clear. Each refusal leaves its reason in LastMessage, and a null source is
// refused as well.
TEST_F(EscSettingsTest, ApplyRefusesWhatDoesNotFit) {
  const EscSettings main20 = Decoded(MakeBlock({}));
  BlockFields tail;
  tail.mode = EscModeKind::Tail;
  EscSettings tail20 = Decoded(MakeBlock(tail));
  EXPECT_FALSE(tail20.ApplySettingsFrom(&main20, false, true, false, true, true));
  EXPECT_EQ(tail20.LastMessage,
            QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match."));

  BlockFields old;
  old.layoutRevision = 19;
  old.main = 13;
  old.sub = 0;
  EscSettings main19 = Decoded(MakeBlock(old));
  EXPECT_FALSE(main19.ApplySettingsFrom(&main20, false, false, false, true, true));
  EXPECT_EQ(main19.LastMessage,
            QStringLiteral("Cannot apply settings: Found different version of EEprom structure."));
  EXPECT_EQ(translator.calls, 0);
  EXPECT_FALSE(main19.ApplySettingsFrom(nullptr, false, false, false, true, true));
}

// With the second flag set, a different layout revision raises a question. On Yes, the target
// takes the translated beep strength but keeps its own layout revision 19. Only one of the two
// translator calls shows messages. On No, the apply is refused and the target keeps its decoded
// beep strength 255. A failing translator's message becomes LastMessage.
TEST_F(EscSettingsTest, ApplyAcrossRevisionsTranslatesAfterAsking) {
  EscSettings source = Decoded(MakeBlock({}));
  source.Eep_Pgm_Beep_Strength = 77;
  BlockFields old;
  old.layoutRevision = 19;
  old.main = 13;
  old.sub = 0;
  const QString question = QStringLiteral(
      "Found different version of Quorix.\nSource: Rev.14.4 vs. destination: Rev.13.0\nDo you want to "
      "transform "
      "the parameters to the best match?");
  {
    EscSettings target = Decoded(MakeBlock(old));
    ScriptedMessages messages;
    messages.Answer({MsgResult::Yes});
    EXPECT_TRUE(target.ApplySettingsFrom(&source, false, true, true, true, true));
    EXPECT_EQ(messages.Texts().value(0), question);
    EXPECT_EQ(target.Eep_Pgm_Beep_Strength, 77);
    EXPECT_EQ(target.Eep_Layout_Revision, 19);
    EXPECT_EQ(translator.calls, 2) << "once into the scratch copy, once for real";
    EXPECT_EQ(translator.shownCalls, 1);
  }
  {
    EscSettings target = Decoded(MakeBlock(old));
    ScriptedMessages messages;
    messages.Answer({MsgResult::No});
    EXPECT_FALSE(target.ApplySettingsFrom(&source, false, true, false, true, true));
    EXPECT_EQ(target.LastMessage, QStringLiteral("Cannot apply settings: Found different version of EEprom "
                                                 "structure without transformation."));
    EXPECT_EQ(target.Eep_Pgm_Beep_Strength, 255) << "unchanged";
  }
  {
    // Stays false for the rest of this test only; the next test gets a new translator.
    translator.succeed = false;
    EscSettings target = Decoded(MakeBlock(old));
    ScriptedMessages messages;
    messages.Answer({MsgResult::Yes});
    EXPECT_FALSE(target.ApplySettingsFrom(&source, false, true, false, true, true));
    EXPECT_EQ(target.LastMessage, QStringLiteral("cannot"));
  }
}

// MULTI firmware 10.4 at layout revision 16. The summary is CRLF-separated "key: value" lines in a
// fixed order, listing only what this mode and revision carry; offsets 16 and 17, for example, are
// absent.
TEST_F(EscSettingsTest, SummaryListsWhatTheObjectHasInOrder) {
  BlockFields desc;
  desc.mode = EscModeKind::Multi;
  desc.layoutRevision = 16;
  desc.main = 10;
  const EscSettings q = Decoded(MakeBlock(desc));
  QStringList keys;
  for (const QString& line : q.SummaryText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    keys << line.left(line.indexOf(QLatin1Char(':')) + 1);
  const QStringList expected = {"Name:",
                                "Quorix Rev.:",
                                "Eep_ESC_Layout:",
                                "Eep_ESC_Mode:",
                                "Eep_ESC_MCU:",
                                "Eep_Layout_Revision:",
                                "Eep_Pgm_Gov_P_Gain:",
                                "Eep_Pgm_Gov_I_Gain:",
                                "Eep_Pgm_Gov_Mode:",
                                "Eep_Pgm_Motor_Gain:",
                                "Eep_Pgm_Low_Voltage_Lim:",
                                "Eep_Pgm_Startup_Pwr:",
                                "Eep_Pgm_Pwm_Freq:",
                                "Eep_Pgm_Direction:",
                                "Eep_Pgm_Input_Pol:",
                                "Eep_Enable_TX_Setup:",
                                "Eep_Pgm_Startup_Rpm:",
                                "Eep_Pgm_Startup_Accel:",
                                "Eep_Pgm_Comm_Timing:",
                                "Eep_Pgm_Damping_Force:",
                                "Eep_Pgm_Startup_Method:",
                                "Eep_Pgm_Ppm_Min_Throttle:",
                                "Eep_Pgm_Ppm_Max_Throttle:",
                                "Eep_Pgm_Beep_Strength:",
                                "Eep_Pgm_Beacon_Strength:",
                                "Eep_Pgm_Beacon_Delay:",
                                "Eep_Pgm_Throttle_Rate:",
                                "Eep_Pgm_Demag_Comp:",
                                "Eep_Pgm_BEC_Voltage_High:"};
  EXPECT_EQ(keys.join(' ').toStdString(), expected.join(' ').toStdString());
  EXPECT_TRUE(q.SummaryText().startsWith(QStringLiteral("Name: Front left\r\nQuorix Rev.: 10.4\r\n")));
}

// ---- The block byte by byte ----

using Member = std::uint8_t EscSettings::*;

// Every identifier at its place in the block, with the byte of EscSettings it holds (the mode word, the texts
// and the unused identifiers hold none).
struct BlockPlace {
  EepParam param;
  int offset;
  // Null where the identifier has no byte member, so ParamByte must return null for it.
  Member member;
};

// The last three entries are text fields: the layout text and MCU tag fill bytes 64-95, and the
// name fills 96-111.
const BlockPlace kBlockPlaces[] = {
    {EepParam::Eep_FW_Main_Revision, 0, &EscSettings::Eep_FW_Main_Revision},
    {EepParam::Eep_FW_Sub_Revision, 1, &EscSettings::Eep_FW_Sub_Revision},
    {EepParam::Eep_Layout_Revision, 2, &EscSettings::Eep_Layout_Revision},
    {EepParam::Eep_Pgm_Gov_P_Gain, 3, &EscSettings::Eep_Pgm_Gov_P_Gain},
    {EepParam::Eep_Pgm_Gov_I_Gain, 4, &EscSettings::Eep_Pgm_Gov_I_Gain},
    {EepParam::Eep_Pgm_Gov_Mode, 5, &EscSettings::Eep_Pgm_Gov_Mode},
    {EepParam::Eep_Pgm_Low_Voltage_Lim, 6, &EscSettings::Eep_Pgm_Low_Voltage_Lim},
    {EepParam::Eep_Pgm_Motor_Gain, 7, &EscSettings::Eep_Pgm_Motor_Gain},
    {EepParam::Eep_Pgm_Motor_Idle, 8, &EscSettings::Eep_Pgm_Motor_Idle},
    {EepParam::Eep_Pgm_Startup_Pwr, 9, &EscSettings::Eep_Pgm_Startup_Pwr},
    {EepParam::Eep_Pgm_Pwm_Freq, 10, &EscSettings::Eep_Pgm_Pwm_Freq},
    {EepParam::Eep_Pgm_Direction, 11, &EscSettings::Eep_Pgm_Direction},
    {EepParam::Eep_Pgm_Input_Pol, 12, &EscSettings::Eep_Pgm_Input_Pol},
    {EepParam::Eep_Initialized_L, 13, nullptr},
    {EepParam::Eep_Initialized_H, 14, nullptr},
    {EepParam::Eep_Enable_TX_Setup, 15, &EscSettings::Eep_Enable_TX_Setup},
    {EepParam::Eep_Gov_Rearm_Start, 16, &EscSettings::Eep_Gov_Rearm_Start},
    {EepParam::Eep_Pgm_Gov_Setup_Target, 17, &EscSettings::Eep_Pgm_Gov_Setup_Target},
    {EepParam::Eep_Pgm_Startup_Rpm, 18, &EscSettings::Eep_Pgm_Startup_Rpm},
    {EepParam::Eep_Pgm_Startup_Accel, 19, &EscSettings::Eep_Pgm_Startup_Accel},
    {EepParam::Eep_Pgm_Volt_Comp, 20, &EscSettings::Eep_Pgm_Volt_Comp},
    {EepParam::Eep_Pgm_Comm_Timing, 21, &EscSettings::Eep_Pgm_Comm_Timing},
    {EepParam::Eep_Pgm_Damping_Force, 22, &EscSettings::Eep_Pgm_Damping_Force},
    {EepParam::Eep_Pgm_Gov_Range, 23, &EscSettings::Eep_Pgm_Gov_Range},
    {EepParam::Eep_Pgm_Startup_Method, 24, &EscSettings::Eep_Pgm_Startup_Method},
    {EepParam::Eep_Pgm_Ppm_Min_Throttle, 25, &EscSettings::Eep_Pgm_Ppm_Min_Throttle},
    {EepParam::Eep_Pgm_Ppm_Max_Throttle, 26, &EscSettings::Eep_Pgm_Ppm_Max_Throttle},
    {EepParam::Eep_Pgm_Beep_Strength, 27, &EscSettings::Eep_Pgm_Beep_Strength},
    {EepParam::Eep_Pgm_Beacon_Strength, 28, &EscSettings::Eep_Pgm_Beacon_Strength},
    {EepParam::Eep_Pgm_Beacon_Delay, 29, &EscSettings::Eep_Pgm_Beacon_Delay},
    {EepParam::Eep_Pgm_Throttle_Rate, 30, &EscSettings::Eep_Pgm_Throttle_Rate},
    {EepParam::Eep_Pgm_Demag_Comp, 31, &EscSettings::Eep_Pgm_Demag_Comp},
    {EepParam::Eep_Pgm_BEC_Voltage_High, 32, &EscSettings::Eep_Pgm_BEC_Voltage_High},
    {EepParam::Eep_Pgm_Ppm_Center_Throttle, 33, &EscSettings::Eep_Pgm_Ppm_Center_Throttle},
    {EepParam::Eep_Pgm_Main_Spoolup_Time, 34, &EscSettings::Eep_Pgm_Main_Spoolup_Time},
    {EepParam::Eep_Pgm_Temp_Prot_Enable, 35, &EscSettings::Eep_Pgm_Temp_Prot_Enable},
    {EepParam::Eep_Pgm_Enable_Power_Prot, 36, &EscSettings::Eep_Pgm_Enable_Power_Prot},
    {EepParam::Eep_Pgm_Enable_Pwm_Input, 37, &EscSettings::Eep_Pgm_Enable_Pwm_Input},
    {EepParam::Eep_Pgm_Pwm_Dither, 38, &EscSettings::Eep_Pgm_Pwm_Dither},
    {EepParam::Eep_Dummy, 39, nullptr},
    {EepParam::Eep_ESC_Layout, 0x40, nullptr},
    {EepParam::Eep_ESC_MCU, 0x50, nullptr},
    {EepParam::Eep_Name, 0x60, nullptr},
};

// For every offset, the identifiers EepOffset places there must equal the table's, and ParamByte
// must point at exactly the listed member or be null.
TEST(EepBlock, EveryOffsetHoldsTheIdentifiersOfTheLayoutTable) {
  // 0xFF lies beyond every block offset, so Eep_Invalid matches none in the loop below.
  EXPECT_EQ(EepOffset(EepParam::Eep_Invalid), 0xFF);
  ASSERT_EQ(std::size(kBlockPlaces), std::size_t(kEepParamCount - 1)) << "every identifier but Eep_Invalid";
  for (int offset = 0; offset < kEepBlockSize; ++offset) {
    std::vector<EepParam> expected, found;
    for (const BlockPlace& place : kBlockPlaces)
      if (place.offset == offset) expected.push_back(place.param);
    for (int p = 0; p < kEepParamCount; ++p)
      if (EepOffset(EepParam(p)) == offset) found.push_back(EepParam(p));
    EXPECT_EQ(found, expected) << "offset " << offset;
  }
  for (const BlockPlace& place : kBlockPlaces) {
    EscSettings q;
    const std::uint8_t* byte = q.ParamByte(place.param);
    EXPECT_EQ(byte, place.member ? &(q.*place.member) : nullptr) << EepParamName(place.param).toStdString();
  }
}

// Which ESC modes a range of the block covers.
enum ModeSet { kMainMode = 1, kTailMode = 2, kMultiMode = 4, kTailOrMulti = 6, kAnyMode = 7 };

// The ModeSet masks 1, 2 and 4 assume Main, Tail and Multi convert to 0, 1 and 2.
int ModeBit(EscModeKind mode) {
  return 1 << int(mode);
}

// Block offsets first..last, for the given modes and layout revisions from..to, on SiLabs only or any MCU.
struct BlockRange {
  int first, last;
  int modes;
  int fromRev, toRev;
  bool siLabsOnly = false;
  bool identityOnly = false;  // only when the identity is written

  // Both bounds are inclusive. For example, {18,19,kAnyMode,10,18,true} covers offset 18 for a
  // SiLabs block at revision 12, but not for an Atmel one or at revision 19.
  bool Covers(int offset, EscModeKind mode, int rev, McuFamilyKind family, bool identity) const {
    return offset >= first && offset <= last && (modes & ModeBit(mode)) && rev >= fromRev && rev <= toRev &&
           (!siLabsOnly || family == McuFamilyKind::SiLabs) && (!identityOnly || identity);
  }
};

// 255 is the largest byte value, so a range ending here has no effective upper limit.
constexpr int kAnyRev = 255;

// What the encoder writes.
const BlockRange kWriteRanges[] = {
    {0, 2, kAnyMode, 0, kAnyRev, false, true},
    {13, 14, kAnyMode, 0, kAnyRev, false, true},
    {64, 95, kAnyMode, 0, kAnyRev, false, true},
    {96, 111, kAnyMode, 0, kAnyRev},
    {3, 5, kMainMode, 7, kAnyRev},
    {3, 5, kMultiMode, 16, kAnyRev},
    {6, 6, kMainMode, 7, kAnyRev},
    {6, 6, kMultiMode, 7, 19},
    {7, 7, kTailOrMulti, 7, kAnyRev},
    {8, 8, kTailMode, 7, kAnyRev},
    {9, 12, kAnyMode, 7, kAnyRev},
    {15, 15, kAnyMode, 8, kAnyRev},
    {16, 16, kAnyMode, 9, kAnyRev},
    {17, 17, kAnyMode, 10, kAnyRev},
    {18, 19, kAnyMode, 10, 18, true},
    {20, 20, kAnyMode, 10, 13},
    {21, 21, kAnyMode, 11, kAnyRev},
    {22, 22, kAnyMode, 11, 18},
    {23, 23, kMainMode, 12, kAnyRev},
    {24, 24, kAnyMode, 13, 18, true},
    {25, 29, kAnyMode, 13, kAnyRev},
    {30, 30, kAnyMode, 13, 18},
    {31, 31, kAnyMode, 14, kAnyRev},
    {32, 32, kAnyMode, 16, kAnyRev},
    {33, 33, kTailOrMulti, 17, kAnyRev},
    {34, 34, kMainMode, 18, kAnyRev},
    {35, 35, kAnyMode, 18, kAnyRev},
    {36, 37, kAnyMode, 20, kAnyRev},
    {38, 38, kTailOrMulti, 20, kAnyRev},
};

// Any one matching range suffices, so overlapping ranges do no harm.
bool Covered(std::span<const BlockRange> ranges, int offset, EscModeKind mode, int rev, McuFamilyKind family,
             bool identity) {
  for (const BlockRange& r : ranges)
    if (r.Covers(offset, mode, rev, family, identity)) return true;
  return false;
}

struct Mcu {
  McuFamilyKind family;
  const char* tag;
};
const Mcu kMcus[] = {{McuFamilyKind::SiLabs, "#QUORIX#F330#"}, {McuFamilyKind::Atmel, "#QUORIX#Am168#"}};
const EscModeKind kModes[] = {EscModeKind::Main, EscModeKind::Tail, EscModeKind::Multi};

// An object of the given identity whose every byte parameter holds a value of its own.
EscSettings ObjectToEncode(const Mcu& mcu, EscModeKind mode, int rev) {
  // The identity is set by hand rather than by decoding, so no services are needed. Revision bytes
  // 0-2 keep their preset values. Every other member gets 0x40 plus its offset, for example 0x55
  // at offset 21, which never equals either sentinel 0x00 or 0xEE.
  EscSettings q;
  q.McuFamily = mcu.family;
  q.McuTag = QString::fromLatin1(mcu.tag);
  q.EscMode = mode;
  q.Eep_Layout_Revision = std::uint8_t(rev);
  q.Eep_FW_Main_Revision = 12;
  q.Eep_FW_Sub_Revision = 3;
  q.LayoutName = QStringLiteral("XP_7A");
  q.Name = QStringLiteral("Front left");
  for (const BlockPlace& place : kBlockPlaces)
    if (place.member && place.offset > 2) q.*place.member = std::uint8_t(0x40 + place.offset);
  return q;
}

// Encodes the object into buffers that start filled with two different sentinels; a byte of the block is
// written when both results agree on it, and left alone when each still holds its sentinel.
TEST(EepBlock, EncodeWritesExactlyTheRangesOfItsModeFamilyAndRevision) {
  // A bare block at offset 0, and the 8192-byte image with the block at kEepSiLabsAddress.
  const int sizes[] = {kEepBlockSize, 8192};
  for (const Mcu& mcu : kMcus)
    for (EscModeKind mode : kModes)
      for (int rev = 6; rev <= 21; ++rev)
        for (bool identity : {true, false})
          for (int size : sizes) {
            const EscSettings q = ObjectToEncode(mcu, mode, rev);
            const int base = size == kEepBlockSize ? 0 : kEepSiLabsAddress;
            const std::string where = std::string(mcu.tag) + " " + q.ModeName().toStdString() + " rev " +
                                      std::to_string(rev) + (identity ? " with identity" : "") + " in " +
                                      std::to_string(size) + " bytes";
            QByteArray zeros(size, char(0x00));
            QByteArray marks(size, char(0xEE));
            // For revision 6 the call returns false, yet the tables still expect the ranges that
            // start at revision 0 to be written.
            EXPECT_EQ(q.EncodeBlock(zeros, identity, true), rev >= 7) << where;
            q.EncodeBlock(marks, identity, true);
            ASSERT_EQ(zeros.size(), size);
            ASSERT_EQ(marks.size(), size);
            // Bytes before and after the block in the image must stay zero.
            EXPECT_EQ(zeros.left(base), QByteArray(base, char(0x00))) << where;
            EXPECT_EQ(zeros.mid(base + kEepBlockSize), QByteArray(size - base - kEepBlockSize, char(0x00)))
                << where;
            for (int offset = 0; offset < kEepBlockSize; ++offset) {
              const char a = zeros[base + offset];
              const char b = marks[base + offset];
              // Any other pair means the two encodes wrote different bytes, and the ASSERT then
              // ends the whole test.
              const bool written = a == b;
              const bool untouched = a == char(0x00) && b == char(0xEE);
              ASSERT_TRUE(written || untouched) << where << ": offset " << offset;
              EXPECT_EQ(written, Covered(kWriteRanges, offset, mode, rev, mcu.family, identity))
                  << where << ": offset " << offset;
            }
            // A written member byte must also hold that member's value, not just any value.
            for (const BlockPlace& place : kBlockPlaces) {
              if (place.member && Covered(kWriteRanges, place.offset, mode, rev, mcu.family, identity)) {
                EXPECT_EQ(std::uint8_t(zeros[base + place.offset]), q.*place.member)
                    << where << ": " << EepParamName(place.param).toStdString();
              }
            }
          }
}

// What the decoder takes from the block; the BEC voltage only for a layout with a switchable BEC.
const BlockRange kReadRanges[] = {
    {3, 12, kAnyMode, 0, kAnyRev},    {15, 15, kAnyMode, 8, kAnyRev},   {16, 16, kAnyMode, 9, kAnyRev},
    {17, 17, kAnyMode, 10, kAnyRev},  {18, 19, kAnyMode, 10, 18, true}, {20, 20, kAnyMode, 10, kAnyRev},
    {21, 21, kAnyMode, 11, kAnyRev},  {22, 22, kAnyMode, 11, 18},       {23, 23, kAnyMode, 12, kAnyRev},
    {24, 24, kAnyMode, 13, 18, true}, {25, 29, kAnyMode, 13, kAnyRev},  {30, 30, kAnyMode, 13, 18},
    {31, 31, kAnyMode, 14, kAnyRev},  {32, 32, kAnyMode, 16, kAnyRev},  {33, 33, kTailOrMulti, 17, kAnyRev},
    {34, 34, kMainMode, 18, kAnyRev}, {35, 35, kAnyMode, 18, kAnyRev},  {36, 38, kAnyMode, 20, kAnyRev},
};

// WithOffsetValues fills the block so that a member that is read holds its own offset; an unread
// member keeps a fresh object's value. The decoder reads more than the encoder writes. It takes
// offsets 3-12 and 23 in every mode and offset 20 beyond revision 13, where kWriteRanges limits
// them by mode and revision.
TEST_F(EscSettingsTest, DecodeReadsExactlyTheRangesOfItsModeFamilyAndRevision) {
  for (const Mcu& mcu : kMcus)
    for (EscModeKind mode : kModes)
      for (int rev = 7; rev <= 21; ++rev)
        for (const QByteArray& layout : {QByteArray("XP_7A"), QByteArray("Bec_18A")}) {
          BlockFields desc;
          desc.mode = mode;
          desc.layoutRevision = rev;
          desc.mcu = mcu.tag;
          desc.layout = layout;
          QByteArray block = WithOffsetValues(MakeBlock(desc));
          EscSettings q;
          // Needed so that layout revision 21 decodes.
          q.AcceptUnlisted = true;
          ASSERT_TRUE(q.DecodeBlock(block, false, false));
          const EscSettings fresh;
          const std::string where = std::string(mcu.tag) + " " + q.ModeName().toStdString() + " rev " +
                                    std::to_string(rev) + " " + layout.toStdString();
          for (const BlockPlace& place : kBlockPlaces) {
            if (!place.member || place.offset <= 2) continue;
            bool read = Covered(kReadRanges, place.offset, mode, rev, mcu.family, true);
            // Bec_18A has BEC steps and XP_7A has none.
            if (place.param == EepParam::Eep_Pgm_BEC_Voltage_High) read = read && layout == "Bec_18A";
            EXPECT_EQ(q.*place.member, read ? place.offset : fresh.*place.member)
                << where << ": " << EepParamName(place.param).toStdString();
          }
        }
}

// What a comparison with every option set looks at; the BEC voltage only when either side has a switchable
// BEC.
const BlockRange kCompareRanges[] = {
    {9, 12, kAnyMode, 0, kAnyRev},       {3, 6, kMainMode, 0, kAnyRev},
    {16, 16, kMainMode, 9, kAnyRev},     {23, 23, kMainMode, 12, kAnyRev},
    {34, 34, kMainMode, 18, kAnyRev},    {7, 8, kTailMode, 0, kAnyRev},
    {6, 6, kMultiMode, 0, 19},           {7, 7, kMultiMode, 0, kAnyRev},
    {3, 5, kMultiMode, 16, kAnyRev},     {33, 33, kTailOrMulti, 17, kAnyRev},
    {38, 38, kTailOrMulti, 20, kAnyRev}, {15, 15, kAnyMode, 8, kAnyRev},
    {17, 17, kAnyMode, 10, kAnyRev},     {18, 19, kAnyMode, 10, 18, true},
    {20, 20, kAnyMode, 10, 13},          {21, 21, kAnyMode, 11, kAnyRev},
    {22, 22, kAnyMode, 11, 18},          {24, 24, kAnyMode, 13, 18, true},
    {25, 29, kAnyMode, 13, kAnyRev},     {30, 30, kAnyMode, 13, 18},
    {31, 31, kAnyMode, 14, kAnyRev},     {32, 32, kAnyMode, 16, kAnyRev},
    {35, 35, kAnyMode, 18, kAnyRev},     {36, 37, kAnyMode, 20, kAnyRev},
};

// Raises one member at a time by one and expects a full comparison to notice exactly when
// kCompareRanges covers that offset; the BEC voltage counts only with BEC steps. The ranges match
// kWriteRanges except at offset 16, which is written in every mode but compared only in MAIN.
TEST(EepBlock, CompareLooksAtExactlyTheSettingsOfItsModeFamilyAndRevision) {
  for (const Mcu& mcu : kMcus)
    for (EscModeKind mode : kModes)
      for (int rev = 7; rev <= 21; ++rev)
        for (int becSteps : {0, 2}) {
          EscSettings a = ObjectToEncode(mcu, mode, rev);
          a.BecSteps = becSteps;
          const std::string where = std::string(mcu.tag) + " " + a.ModeName().toStdString() + " rev " +
                                    std::to_string(rev) + " bec " + std::to_string(becSteps);
          // An object must equal itself before any change.
          ASSERT_TRUE(a.IsSameSettings(&a, true, true, true)) << where;
          for (const BlockPlace& place : kBlockPlaces) {
            if (!place.member || place.offset <= 2) continue;
            EscSettings b = a;
            // At most 0x40+38+1, so the raised value still fits a byte and differs from the
            // original.
            b.*place.member = std::uint8_t(b.*place.member + 1);
            bool compared = Covered(kCompareRanges, place.offset, mode, rev, mcu.family, true);
            if (place.param == EepParam::Eep_Pgm_BEC_Voltage_High) compared = compared && becSteps > 0;
            EXPECT_EQ(a.IsSameSettings(&b, true, true, true), !compared)
                << where << ": " << EepParamName(place.param).toStdString();
          }
        }
}

// Spot-checks offsets and names, that Pwm_Dither is identifier 39, and that every name maps back
// to its identifier.
TEST(EepIdentifiers, OffsetsAndNames) {
  struct {
    EepParam param;
    int offset;
    const char* name;
  } cases[] = {
      {EepParam::Eep_Invalid, 0xFF, "Eep_Invalid"},
      {EepParam::Eep_FW_Main_Revision, 0, "Eep_FW_Main_Revision"},
      {EepParam::Eep_Initialized_H, 14, "Eep_Initialized_H"},
      {EepParam::Eep_Pgm_Pwm_Dither, 38, "Eep_Pgm_Pwm_Dither"},
      {EepParam::Eep_Dummy, 39, "Eep_Dummy"},
      {EepParam::Eep_ESC_Layout, 0x40, "Eep_ESC_Layout"},
      {EepParam::Eep_ESC_MCU, 0x50, "Eep_ESC_MCU"},
      {EepParam::Eep_Name, 0x60, "Eep_Name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EepOffset(c.param), c.offset) << c.name;
    EXPECT_EQ(EepParamName(c.param), QLatin1String(c.name));
  }
  EXPECT_EQ(int(EepParam::Eep_Pgm_Pwm_Dither), 39);
  for (int i = 0; i < kEepParamCount; ++i)
    EXPECT_EQ(EepParamFromName(EepParamName(EepParam(i))), EepParam(i));
  // Lower case does not match, so name lookup is case-sensitive.
  EXPECT_EQ(EepParamFromName(QStringLiteral("eep_name")), std::nullopt);
}

// Known layout revisions overwrite the preset 3.3 with the firmware they imply, for example 16
// gives 10.4. Layouts 5 and 21 leave 3.3 untouched.
TEST(EepIdentifiers, FirmwareRevisionImpliedByLayout) {
  struct {
    int layout, main, sub;
  } cases[] = {{6, 1, 0}, {9, 2, 4}, {15, 9, 4}, {16, 10, 4}, {20, 14, 0}, {21, 3, 3}, {5, 3, 3}};
  for (const auto& c : cases) {
    EscSettings q;
    q.Eep_FW_Main_Revision = 3;
    q.Eep_FW_Sub_Revision = 3;
    q.Eep_Layout_Revision = c.layout;
    q.SetRevisionForLayout();
    EXPECT_EQ(q.Eep_FW_Main_Revision, c.main) << c.layout;
    EXPECT_EQ(q.Eep_FW_Sub_Revision, c.sub) << c.layout;
  }
}

TEST(EepIdentifiers, ResetFollowsTheSelectedFamily) {
  // An object takes its reset values from the family selected when it is built, and later changes
  // to the selection do not alter it. The selection is set back to None before the checks so later
  // tests see no family.
  SettingsServices::SetSelectedMcuFamily(McuFamilyKind::Atmel);
  EscSettings atmel;
  SettingsServices::SetSelectedMcuFamily(McuFamilyKind::SiLabs);
  EscSettings silabs;
  SettingsServices::SetSelectedMcuFamily(McuFamilyKind::None);
  EXPECT_TRUE(atmel.IsAtmel());
  EXPECT_EQ(atmel.Eep_Pgm_Temp_Prot_Enable, 0);
  EXPECT_EQ(silabs.Eep_Pgm_Temp_Prot_Enable, 1);
  // 144 is 14.4 with main and sub combined, the same form TestFirmware matches.
  EXPECT_EQ(silabs.FirmwareRevision(), 144);
  EXPECT_EQ(silabs.RevisionText(), QStringLiteral("14.4"));
}

}  // namespace
