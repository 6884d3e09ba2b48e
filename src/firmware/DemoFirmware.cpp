/*
 * Builds demonstration firmware images and stops them from being flashed to real hardware.
 * CodeArea writes the signature, a NUL, a line naming the release, another NUL and then a repeated
 * text pattern up to the wanted size. DemoSettingsBlock encodes an EscSettings filled from the
 * release. DemoFlashImage joins the two according to the MCU family: an Atmel image is code only,
 * while a SiLabs image has the block appended. IsDemonstrationImage recognises the signature
 * prefix, which the refusal checks rely on.
 */
#include "firmware/DemoFirmware.h"

#include "base/MessageBoxes.h"
#include "base/MessageFormat.h"

namespace quorix {

namespace {

// The code area after the signature and the release line: this text, over and over.
constexpr char kPattern[] = "-- demo image, no motor code -- ";

QByteArray CodeArea(const DemoRelease& release, int size) {
  QByteArray code;
  code.reserve(size);
  // The signature comes first because IsDemonstrationImage tests only the image's prefix.
  code.append(kDemoImageSignature);
  code.append('\0');
  // For layout "X" in Tail mode with revisions 14, 4 and 20, this gives "X TAIL 14.4 (layout rev.
  // 20)".
  code.append(QStringLiteral("%1 %2 %3.%4 (layout rev. %5)")
                  .arg(release.layoutName, release.mode == EscModeKind::Main   ? QStringLiteral("MAIN")
                                           : release.mode == EscModeKind::Tail ? QStringLiteral("TAIL")
                                                                               : QStringLiteral("MULTI"))
                  .arg(release.mainRevision)
                  .arg(release.subRevision)
                  .arg(release.layoutRevision)
                  .toLatin1());
  code.append('\0');
  // The length leaves out the array's terminating NUL, so the pattern repeats without NUL bytes.
  const int patternLength = static_cast<int>(sizeof(kPattern)) - 1;
  for (int i = 0; code.size() < size; ++i) code.append(kPattern[i % patternLength]);
  // The loop stops at exactly size bytes. truncate matters only when the signature and the release
  // line alone are already longer than size.
  code.truncate(size);
  return code;
}

}  // namespace

QByteArray DemoSettingsBlock(const DemoRelease& release) {
  EscSettings q;
  const std::optional<McuIdentity> mcu = McuIdentityOfTag(release.mcuTag);
  q.McuTag = release.mcuTag;
  // An unknown tag leaves family None and id 0.
  q.McuFamily = mcu ? mcu->family : McuFamilyKind::None;
  q.McuId = mcu ? mcu->id : 0;
  q.LayoutName = release.layoutName;
  q.EscMode = release.mode;
  q.Eep_FW_Main_Revision = static_cast<std::uint8_t>(release.mainRevision);
  q.Eep_FW_Sub_Revision = static_cast<std::uint8_t>(release.subRevision);
  q.Eep_Layout_Revision = static_cast<std::uint8_t>(release.layoutRevision);
  // IsAtmel is asked after the MCU fields above have been set. The result is 0 for Atmel and 1
  // otherwise.
  q.Eep_Pgm_Temp_Prot_Enable = q.IsAtmel() ? 0 : 1;
  q.Eep_Pgm_Startup_Pwr = static_cast<std::uint8_t>(release.startupPower);
  q.Eep_Pgm_Startup_Method = static_cast<std::uint8_t>(release.startupMethod);
  q.Eep_Pgm_Main_Spoolup_Time = static_cast<std::uint8_t>(release.spoolupTime);
  // The built-in PWM frequency is that of MAIN; the other modes run theirs.
  if (release.mode != EscModeKind::Main) q.Eep_Pgm_Pwm_Freq = release.mode == EscModeKind::Tail ? 3 : 1;
  QByteArray block;
  q.EncodeBlock(block, true, true);
  return block;
}

QByteArray DemoFlashImage(const DemoRelease& release) {
  const std::optional<McuIdentity> mcu = McuIdentityOfTag(release.mcuTag);
  // An Atmel flash image is the pattern alone; its settings go into the separate EEPROM image. Any
  // other family, an unknown tag included, takes the SiLabs path.
  if (mcu && mcu->family == McuFamilyKind::Atmel) return CodeArea(release, kDemoAtmelFlashSize);
  // The code area fills exactly kEepSiLabsAddress bytes, so the appended block starts at that
  // address.
  return CodeArea(release, kEepSiLabsAddress) + DemoSettingsBlock(release);
}

QByteArray DemoEepromImage(const DemoRelease& release) {
  return DemoSettingsBlock(release);
}

bool IsDemonstrationImage(const QByteArray& flashImage) {
  return flashImage.startsWith(kDemoImageSignature);
}

QString DemonstrationFlashRefusal(const QByteArray& flashImage, bool emulatedTarget) {
  // An empty result means the flash may go on, either because the target is emulated or because
  // the image lacks the signature.
  if (emulatedTarget || !IsDemonstrationImage(flashImage)) return {};
  return QStringLiteral(
      "The chosen image is a demonstration image of QuorixSuite, not motor firmware.\\n"
      "A real ESC flashed with it could no longer drive its motor, so it is flashed to emulated ESCs "
      "only.\\n\\n"
      "To flash a real ESC, use real firmware: a folder of external hex files, or a hex library built with "
      "quorix-hexlib.");
}

void CheckDemonstrationFlash(const QByteArray& flashImage, bool emulatedTarget) {
  const QString refusal = DemonstrationFlashRefusal(flashImage, emulatedTarget);
  // The text's literal "\n" pairs go through ConvertLineBreaks before they are shown.
  if (!refusal.isEmpty()) AbortWithMessage(ConvertLineBreaks(refusal));
}

}  // namespace quorix
