/*
 * Runs one scripted user session with a connected ESC, over either a 4-way or a one-wire
 * bootloader connection, and returns a text record of how each step ended. Steps wraps every
 * operation so that a thrown SilentAbort, OperationError or InputError marks that step failed
 * while the session goes on. Both session functions connect the interface, then the ESC, and
 * return early with the text so far if either fails. Otherwise they run the shared ConnectedWork
 * sequence and then release.
 */
#include "CommSessions.h"

#include <QByteArray>

#include "base/Errors.h"
#include "comm/bootloader/BootloaderConnection.h"
#include "comm/connection/SafeFlashOrder.h"
#include "comm/connection/SettingsBlockWriter.h"
#include "comm/fourway/FourWayConnection.h"

namespace quorix::fuzz {

namespace {

class Steps {
 public:
  template <typename Work>
  bool Run(const char* name, Work&& work) {
    // Starts false so that an operation that throws is recorded as '-'.
    bool ok = false;
    try {
      ok = work();
    } catch (const SilentAbort&) {
    } catch (const OperationError&) {
    } catch (const InputError&) {
    }
    // Appends one token per step, so a run reads like "+interface +esc -settings +flash ".
    text_ += QLatin1Char(ok ? '+' : '-') + QLatin1String(name) + QLatin1Char(' ');
    return ok;
  }
  const QString& Text() const { return text_; }

 private:
  QString text_;
};

// A small firmware image: a jump at its start and a pattern after it.
QByteArray SmallImage() {
  QByteArray image(0x300, char(0xFF));
  // Fills the first 0x280 bytes with a pattern and leaves the rest at 0xFF; for example, i = 3
  // gives (93 + 7) % 251 = 100.
  for (int i = 0; i < 0x280; ++i) image[i] = char((i * 31 + 7) % 251);
  image[0] = char(0x02);
  image[1] = char(0x1C);
  image[2] = char(0x00);
  return image;
}

// The settings block to write: the one read, one byte changed.
QByteArray Changed(const QByteArray& read, int size) {
  // A read block of the wrong size, including an empty one from a failed read, is replaced by 0xFF
  // bytes of the expected size, so index 40 is always in range when size exceeds 40.
  QByteArray block = read.size() == size ? read : QByteArray(size, char(0xFF));
  block[40] = char(block[40] ^ 0x5A);
  return block;
}

// The work with a connected ESC: read the settings block, flash (and EEPROM), write the settings block
// changed, flash a small image, erase it all, check the connection.
void ConnectedWork(EscConnection& c, Steps& steps, bool readEeprom, bool verify, bool markFailedFirst) {
  constexpr int kSettingsSize = FourWayConnection::kSettingsSize;
  // One size serves both connection kinds, so the fallback block fits either.
  static_assert(kSettingsSize == BootloaderConnection::kSettingsSize);
  QByteArray settings;
  steps.Run("settings", [&] { return c.ReadSettingsBlock(settings); });
  steps.Run("flash", [&] {
    QByteArray data;
    return c.ReadFlash(data, 0, 256);
  });
  if (readEeprom)
    steps.Run("eeprom", [&] {
      QByteArray data;
      return c.GetEepromSize() > 0 && c.ReadEeprom(data, 0, 16);
    });
  steps.Run("write", [&] {
    // Uses the same fallback as Changed, so the old and new blocks always have equal size.
    const QByteArray old =
        settings.size() == kSettingsSize ? settings : QByteArray(kSettingsSize, char(0xFF));
    return SettingsBlockWriter::Write(c, Changed(old, kSettingsSize), old, verify);
  });
  steps.Run("firmware", [&] { return SafeFlashOrder::Flash(c, SmallImage(), {}, verify, markFailedFirst); });
  steps.Run("erase", [&] { return c.EraseAll(verify, false); });
  steps.Run("check", [&] { return c.CheckConnection(); });
}

}  // namespace

QString RunFourWaySession(FourWayConnection& c, std::uint8_t choice) {
  const bool show = choice & 0x08;
  const bool verify = choice & 0x80;
  Steps steps;
  // The low two bits pick the interface mode; bits 4-6 pick the ESC, so choice 0x35 gives (0x35 >>
  // 4) & 7 = 3, which selects ESC 4.
  c.SetInterfaceMode(choice & 3);
  if (!steps.Run("interface", [&] { return c.ConnectInterface(show); })) return steps.Text();
  if (!steps.Run("esc", [&] {
        c.SelectEsc(1 + (choice >> 4 & 7));
        return c.ConnectEsc(show);
      }))
    return steps.Text();
  // The 4-way session never reads EEPROM and always marks the flash failed first.
  ConnectedWork(c, steps, false, verify, true);
  steps.Run("release", [&] {
    // ReleaseEsc's outcome is not recorded; the step's mark comes from DisconnectInterface alone.
    c.ReleaseEsc();
    return c.DisconnectInterface();
  });
  return steps.Text();
}

QString RunBootloaderSession(BootloaderConnection& c, std::uint8_t choice) {
  const bool show = choice & 0x02;
  const bool verify = choice & 0x04;
  Steps steps;
  c.SetMultiEscMode(choice & 0x08);
  if (!steps.Run("interface", [&] { return c.ConnectInterface(show); })) return steps.Text();
  if (!steps.Run("esc", [&] { return c.ConnectEsc(show); })) return steps.Text();
  // Bit 0 is not read here; it only sets whether the caller's device echoes.
  ConnectedWork(c, steps, true, verify, choice & 0x10);
  steps.Run("reset", [&] { return c.ResetEsc(); });
  steps.Run("release", [&] { return c.DisconnectInterface(); });
  return steps.Text();
}

}  // namespace quorix::fuzz
