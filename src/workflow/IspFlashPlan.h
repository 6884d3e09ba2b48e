#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "programmers/AvrFuses.h"
#include "programmers/avrdude/AvrdudeRunner.h"
#include "settings/EscLayoutList.h"

namespace quorix {

// The answers of the ISP flash confirmation: not Yes, Yes without the bootloader panel, and by the
// bootloader option chosen.
namespace IspChoice {
inline constexpr int NotYes = 0;
inline constexpr int NoPanel = 1;
inline constexpr int Quorix = 2;
inline constexpr int SimonK = 3;
inline constexpr int Keep = 4;
inline constexpr int NoneChosen = 5;
}  // namespace IspChoice

// The sizes of the two bootloaders the program installs.
inline constexpr int kQuorixBootloaderSize = 512;
inline constexpr int kSimonKBootloaderSize = 1024;

struct IspBootOption {
  int code = 0;  // IspChoice
  QString text;
};

// What the ISP confirmation offers for an image on the chip: the bootloader options and pins, the fuses
// (as read and as proposed), and the cautions shown before it.
struct IspOffer {
  bool bootloaderPanel = true;
  std::vector<IspBootOption> options;
  int preselected = 0;  // an option's code; 0: the first option
  QStringList pins;
  AvrFuses current;   // the chip's
  AvrFuses proposed;  // the fuse panel's first values
  int bootSize = 0;   // the chip's bootloader section (0: it starts no bootloader)
  bool bootLocked = false;
  int clockMHz = 16;  // the clock the bootloader image is built for
  bool allowInternalOscillator = false;
  QStringList cautions;
  // The second confirmation for fuses that can lock the programmer out; empty: a Yes/No question.
  std::function<bool(const QStringList& consequences)> acceptLockOut;

  // The option selected first: the preselected one, else the first; NoneChosen without options.
  int FirstChoice() const;
  const IspBootOption* Option(int code) const;
};

// What the offer is made from.
struct IspOfferFacts {
  AvrFuses current;
  int flashSize = 0;
  int imageSize = 0;                // the flash image without its trailing erased bytes
  std::optional<EscLayout> layout;  // the image's layout, when it holds settings of ours
  bool simonK = false;              // a SimonK image
  QString simonKName;               // its ESC type
};

// The answer of the confirmation: the result code, the pin chosen and the four fuse bytes edited.
struct IspAnswer {
  int result = IspChoice::NotYes;
  QString pin;
  std::uint32_t fuses = 0;  // AvrFuses::Value()
};

// The rules of the ISP flash with its bootloader and fuse panels, apart from the windows that show them.
class IspFlashPlan {
 public:
  static IspOffer MakeOffer(const IspOfferFacts& facts);

  // The fuses that start the bootloader of the option `code` (boot section size and the reset into it);
  // the fuses unchanged for the other options.
  static AvrFuses FusesFor(const AvrFuses& fuses, int code);
  // The lock byte with the bootloader section protected from writes (BLB11), or not.
  static std::uint8_t LockWithBootloaderLocked(std::uint8_t lock, bool locked);
  static bool BootloaderLocked(const AvrFuses& fuses);

  // The bytes to write: the fuses that differ from the chip's and the lock bits when any is programmed
  // (the chip erase of the flash clears them); the others 0 (not written).
  static AvrFuseWrite FusesToWrite(const AvrFuses& next, const AvrFuses& current);

  enum class Verdict { Pass, Refused, Declined };
  // The checks of Yes on the fuses `next`: the questions and then the second confirmation for a lock-out
  // are asked; a refusal is given in `refusal` (not shown). Nothing to check when no byte is written.
  static Verdict CheckFuses(const IspOffer& offer, const AvrFuses& next, QString* refusal);

  // "Quorix_m8_16_PD2", "SkBoot_m168PA_16_PB0": the bootloader image for the option `code`; nullopt with
  // `error` set for a signature the images do not serve.
  static std::optional<QString> BootloaderName(int code, std::uint32_t signature, int clockMHz,
                                               const QString& pin, QString* error);
  // The external file of that name in the data folder's bootloader folder (letter case does not matter);
  // empty when there is none.
  static QString ExternalBootloaderFile(const QString& name);

  // The flash image over the start of the full-size bootloader image; nullopt when it does not fit below
  // the bootloader (the image as long, or bytes other than 0xFF under it).
  static std::optional<QByteArray> MergeBootloader(const QByteArray& flash, const QByteArray& bootloader);

  // Keeping the chip's bootloader: the chip's flash as read, with everything below the bootloader section
  // erased and the flash image over its start. Without enough of a bootloader (200 bytes) the warning that
  // withdraws the keep option.
  struct Kept {
    std::optional<QByteArray> image;
    QString warning;
  };
  static Kept KeepBootloader(const QByteArray& flash, const QByteArray& chipFlash, int bootSize);

  static constexpr int kLeastBootloader = 200;
};

}  // namespace quorix
