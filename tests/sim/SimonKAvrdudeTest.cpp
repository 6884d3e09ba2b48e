// The emulated SimonK bootloader behind its linker against an STK500v2 client this project did not write:
// the system's avrdude reads the signature and the flash over the pseudo-terminal.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "EmulatedSimonKEsc.h"
#include "EmulatedUsbLinker.h"

using namespace quorix;
using namespace quorix::sim;

namespace {

TEST(SimonKAvrdudeTest, AvrdudeReadsTheSignatureAndTheFlash) {
  const QString avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
  if (avrdude.isEmpty()) GTEST_SKIP() << "avrdude is not installed";
  struct Case {
    Mcu mcu;
    const char* part;
    const char* signature;
  };
  const Case cases[] = {{Mcu::ATmega8, "m8", "0x1e9307"}, {Mcu::ATmega168, "m168", "0x1e9406"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EmulatedSimonKEsc esc(SimonKEscConfig{c.mcu});
    EmulatedUsbLinker linker(esc, UsbLinkerConfig(19200));
    linker.Start();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("flash.bin"));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // An argument list, no shell: the port and the file name are passed as they are.
    run.start(avrdude, {QStringLiteral("-c"), QStringLiteral("stk500v2"), QStringLiteral("-P"),
                        linker.PortPath(), QStringLiteral("-p"), QString::fromLatin1(c.part),
                        QStringLiteral("-b"), QStringLiteral("19200"), QStringLiteral("-U"),
                        QStringLiteral("flash:r:") + out + QStringLiteral(":r")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("device signature = ") + QLatin1String(c.signature)))
        << said.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << said.toStdString();
    EXPECT_EQ(file.readAll(), esc.Flash());
  }
}

}  // namespace
