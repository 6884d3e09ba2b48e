#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "programmers/c2/SiUtilProtocol.h"

class QLibrary;

namespace quorix {

// Where the C2 adapter's utility library is looked for: its file name, in each folder in turn.
struct SiUtilLocation {
  QString fileName;
  QStringList folders;
};

// "libSiUtil.so" in the program's folder, the "Interfaces/SiUtil" folder of the data folder, then the
// system's library folders.
SiUtilLocation DefaultSiUtilLocation();
// The location new libraries are looked for at (the setting; DefaultSiUtilLocation() until set).
SiUtilLocation CurrentSiUtilLocation();
void SetSiUtilLocation(const SiUtilLocation& location);

// The C2 adapter's utility library, loaded at run time: found in its location, loaded, and every function
// of its table looked up. Its calls run on a thread of their own and are waited for a bounded time: a call
// that does not return gives kSiUtilHung and leaves the library unusable (it is then never unloaded, since
// a thread is still inside it). While a call is waited for, the window's messages are processed with its
// actions held.
class SiUtilLibrary {
 public:
  // A call that did not return within the limit.
  static constexpr SiUtilResult kSiUtilHung = SiUtilResult(0x800705B4u);
  // A call made while another is still waited for.
  static constexpr SiUtilResult kSiUtilBusy = SiUtilResult(0x800700AAu);
  static constexpr int kDefaultCallLimit = 30000;  // ms

  explicit SiUtilLibrary(SiUtilLocation location = CurrentSiUtilLocation());
  ~SiUtilLibrary();
  SiUtilLibrary(const SiUtilLibrary&) = delete;
  SiUtilLibrary& operator=(const SiUtilLibrary&) = delete;

  bool IsLoaded() const;
  // Finds and loads the library and looks up every function; a file that is missing or does not load, or a
  // function it lacks, is logged and shown in an error box, and leaves the library unloaded (false).
  bool Load();
  // Frees the library (true when it was not loaded); a library with a call that did not return stays.
  bool Unload();

  const SiUtilLocation& Location() const { return location_; }
  // The file loaded ("" while none).
  const QString& Path() const { return path_; }
  const QString& Version() const { return version_; }
  // One sentence that says why the library is not there (empty after a successful load): what is missing
  // and where it was looked for.
  const QString& Problem() const { return problem_; }
  // The folders of the location, as the sentences name them.
  QString SearchedFolders() const;

  // The function `name` of the table, as type Fn; nullptr while not loaded.
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Resolve(name));
  }
  // Runs `call` (which calls the library's function `name`) on the library's thread and waits for it at
  // most CallLimit() ms; kSiUtilHung when it did not return, and at once for every call after one that
  // did not. kSiUtilNotImplemented while the library is not loaded.
  SiUtilResult Run(const char* name, const std::function<SiUtilResult()>& call);
  // The library's message for a failed result (our own text for kSiUtilHung and the results it cannot
  // explain).
  QString ErrorMessage(SiUtilResult result);
  // The function a call did not return from ("" while none hung).
  const QString& HungIn() const { return hungIn_; }
  int CallLimit() const { return callLimit_; }
  void SetCallLimit(int ms) { callLimit_ = ms; }

 private:
  class Worker;
  void* Resolve(const char* name) const;
  bool Fail(const QString& problem);

  SiUtilLocation location_;
  std::unique_ptr<QLibrary> library_;
  std::shared_ptr<Worker> worker_;
  QString path_;
  QString version_;
  QString problem_;
  QString hungIn_;
  int callLimit_ = kDefaultCallLimit;
  bool waiting_ = false;
};

}  // namespace quorix
