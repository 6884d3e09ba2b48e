#pragma once

#include <dlfcn.h>

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <memory>

#include "programmers/c2/C2Adapter.h"
#include "programmers/c2/C2Connection.h"
#include "programmers/c2/SiUtilLibrary.h"

namespace quorix::test {

// The emulated C2 adapter library the build makes (QUORIX_SIUTIL_SIM), opened a second time to set its
// chip up and inject faults. While this object lives the library stays in memory with its chip, whatever
// the program under test loads and unloads.
class C2Sim {
 public:
  explicit C2Sim(const char* mcu = "F330", const QString& path = QStringLiteral(QUORIX_SIUTIL_SIM))
      : control_(dlopen(path.toLocal8Bit().constData(), RTLD_NOW)) {
    Fn<void (*)(const char*)>("QuorixSimC2_Reset")(mcu);
  }
  ~C2Sim() {
    Release();
    dlclose(control_);
  }
  C2Sim(const C2Sim&) = delete;
  C2Sim& operator=(const C2Sim&) = delete;

  static SiUtilLocation Location(const QString& path = QStringLiteral(QUORIX_SIUTIL_SIM)) {
    const QFileInfo info(path);
    return SiUtilLocation{info.fileName(), {info.absolutePath()}};
  }
  // An adapter over the library at `path`, without an adapter list.
  static std::unique_ptr<C2Adapter> MakeAdapter(const QString& path = QStringLiteral(QUORIX_SIUTIL_SIM)) {
    return std::make_unique<C2Adapter>(std::make_unique<SiUtilLibrary>(Location(path)), nullptr);
  }
  // A connection to the emulated adapter "EC30000001" (not yet connected).
  static std::unique_ptr<C2Connection> MakeConnection() {
    auto c = std::make_unique<C2Connection>(MakeAdapter());
    c->SetPortName(QStringLiteral("EC30000001"));
    return c;
  }

  bool Faults(const QString& faults) {
    return Fn<int (*)(const char*)>("QuorixSimC2_Faults")(faults.toLatin1().constData()) == 0;
  }
  void Release() { Fn<void (*)()>("QuorixSimC2_Release")(); }
  void Power(bool on) { Fn<void (*)(int)>("QuorixSimC2_Power")(on ? 1 : 0); }
  int Calls(const char* name) { return Fn<int (*)(const char*)>("QuorixSimC2_Calls")(name); }
  QByteArray Flash() {
    QByteArray out(int(Fn<unsigned (*)()>("QuorixSimC2_FlashSize")()), '\0');
    Fn<int (*)(unsigned char*, unsigned, unsigned)>("QuorixSimC2_Peek")(
        reinterpret_cast<unsigned char*>(out.data()), 0, unsigned(out.size()));
    return out;
  }
  void Poke(const QByteArray& data, int address) {
    Fn<int (*)(const unsigned char*, unsigned, unsigned)>("QuorixSimC2_Poke")(
        reinterpret_cast<const unsigned char*>(data.constData()), unsigned(address), unsigned(data.size()));
  }

 private:
  template <typename F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(control_, name));
  }
  // A handle of its own (not QLibrary's, which unloads for every instance once one unloads).
  void* control_;
};

}  // namespace quorix::test
