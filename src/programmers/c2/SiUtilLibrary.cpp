/*
 * Loads the C2 adapter's utility library at run time from a settable list of folders, looks up
 * every name in kSiUtilFunctionNames, and runs library calls on a Worker thread. Run is the single
 * gate for calls. It refuses when a call has hung, when the library is unloaded, or when a call
 * arrives while another is being waited for. It marks the library hung when the worker does not
 * finish within callLimit_. A hung library is never unloaded, and the destructor leaks both the
 * library and the worker so the stuck thread keeps its code and state. Load's failures go through
 * Fail, which keeps the reason in problem_ for ErrorMessage.
 */
#include "programmers/c2/SiUtilLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "base/DataFolder.h"
#include "base/EventLoop.h"
#include "base/MessageBoxes.h"
#include "base/ScopeGuard.h"
#include "logging/Log.h"

namespace quorix {

namespace {

// A function-local static holds the one location for the process, built from the defaults on first
// use.
SiUtilLocation& Setting() {
  static SiUtilLocation location = DefaultSiUtilLocation();
  return location;
}

// Keeps the low 32 bits as 8 uppercase hex digits: 0x1A2B gives "00001A2B".
QString Hex8(quintptr value) {
  return QStringLiteral("%1").arg(qulonglong(value) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

SiUtilLocation DefaultSiUtilLocation() {
  SiUtilLocation l;
  l.fileName = QStringLiteral("libSiUtil.so");
  // applicationDirPath needs an application instance, so the program's folder is searched only
  // when one exists.
  if (QCoreApplication::instance()) l.folders << QCoreApplication::applicationDirPath();
  l.folders << QDir(DataFolder()).filePath(QStringLiteral("Interfaces/SiUtil"))
            << QStringLiteral("/usr/local/lib") << QStringLiteral("/usr/lib");
  return l;
}

SiUtilLocation CurrentSiUtilLocation() {
  return Setting();
}

void SetSiUtilLocation(const SiUtilLocation& location) {
  Setting() = location;
}

// The thread the library's calls run on. Its state is shared with the thread, so that a thread stuck in the
// library can be left behind.
class SiUtilLibrary::Worker {
 public:
  static constexpr int kPumpInterval = 10;  // ms between the window's turns while a call runs

  Worker() : state_(std::make_shared<State>()) {
    // The thread holds its own shared pointer to State, so the state outlives a Worker whose
    // thread was detached.
    thread_ = std::thread([state = state_] { Loop(*state); });
  }
  ~Worker() {
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      // stop is set under the mutex so Loop's wait predicate cannot miss it between its check and
      // its sleep.
      state_->stop = true;
    }
    state_->wake.notify_all();
    // A thread still inside the library would block a join forever, so it is detached and keeps
    // State through its shared pointer.
    if (stuck_)
      thread_.detach();
    else
      thread_.join();
  }

  // Runs `call` on the thread; false when it did not return within `limit` ms.
  bool Run(const std::function<SiUtilResult()>& call, int limit, SiUtilResult& result) {
    // Done is shared between the waiter and the task, so a task that finishes after Run gave up
    // writes into storage that is still alive.
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      bool finished = false;
      SiUtilResult result = kSiUtilFailed;
    };
    auto done = std::make_shared<Done>();
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      state_->tasks.push_back([call, done] {
        const SiUtilResult r = call();
        const std::lock_guard<std::mutex> l(done->mutex);
        done->result = r;
        done->finished = true;
        done->cv.notify_all();
      });
    }
    state_->wake.notify_all();
    const qint64 start = MilliSeconds();
    std::optional<ActionHold> hold;
    std::unique_lock<std::mutex> lock(done->mutex);
    while (
        !done->cv.wait_for(lock, std::chrono::milliseconds(kPumpInterval), [&] { return done->finished; })) {
      // With the default limit of 30000, Run gives up after about 30 s. The task stays queued or
      // running, and stuck_ makes the destructor detach.
      if (MilliSeconds() - start >= limit) {
        stuck_ = true;
        return false;
      }
      // A call that takes its time: the windows go on meanwhile, and no other operation starts.
      lock.unlock();
      // The hold is made on the first slow slice only and lasts until Run returns, so calls that
      // finish within a slice never process messages.
      if (!hold) hold.emplace(true);
      ProcessMessages();
      lock.lock();
    }
    result = done->result;
    return true;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
  };
  // Tasks run one at a time in queue order. The loop exits only once stop is set and the queue is
  // empty, so tasks queued before stop still run.
  static void Loop(State& s) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.wake.wait(lock, [&] { return s.stop || !s.tasks.empty(); });
        if (s.tasks.empty()) return;
        task = std::move(s.tasks.front());
        s.tasks.pop_front();
      }
      // The task runs outside the lock, so Run can queue and the destructor can set stop while a
      // call is inside the library.
      task();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
  bool stuck_ = false;
};

SiUtilLibrary::SiUtilLibrary(SiUtilLocation location) : location_(std::move(location)) {}

SiUtilLibrary::~SiUtilLibrary() {
  // Unload refuses while hungIn_ is set, which the branch below handles.
  Unload();
  if (!hungIn_.isEmpty()) {
    // A thread is still inside the library: neither the library nor the thread's state may go.
    (void)library_.release();
    // A heap copy of the worker pointer that is never deleted keeps the Worker and its thread's
    // state from being destroyed.
    new std::shared_ptr<Worker>(std::move(worker_));
  }
}

bool SiUtilLibrary::IsLoaded() const {
  return library_ && library_->isLoaded();
}

QString SiUtilLibrary::SearchedFolders() const {
  QStringList folders;
  for (const QString& f : location_.folders) folders << QDir::toNativeSeparators(f);
  // The folders are joined as "a, b and c". A single folder is returned as is, and no folders give
  // an empty string.
  if (folders.size() <= 1) return folders.join(QString());
  return folders.mid(0, folders.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
         folders.last();
}

bool SiUtilLibrary::Fail(const QString& problem) {
  problem_ = problem;
  library_.reset();
  worker_.reset();
  path_.clear();
  version_.clear();
  return false;
}

bool SiUtilLibrary::Load() {
  if (IsLoaded()) return true;
  const QString& name = location_.fileName;
  QString found;
  // Folders are tried in order, and the first that holds a file of that name wins.
  for (const QString& folder : location_.folders) {
    const QFileInfo info(QDir(folder), name);
    if (info.isFile()) {
      found = info.absoluteFilePath();
      break;
    }
  }
  if (found.isEmpty()) {
    const QString problem = QStringLiteral("The C2 adapter's utility library %1 was not found in %2.")
                                .arg(name, SearchedFolders());
    MessageBox(QStringLiteral("Missing Library File: Unable to locate \"%1\"\n\n%2").arg(name, problem),
               MsgKind::Error, MsgButtons::Cancel);
    return Fail(problem);
  }
  library_ = std::make_unique<QLibrary>(found);
  if (!library_->load()) {
    const QString why = library_->errorString();
    if (LogActive()) {
      LogBlack(name + QLatin1Char(' '));
      LogRedLn(QStringLiteral("FAILED to load"));
    }
    MessageBox(QStringLiteral("Load Library File Error: Unable to load \"%1\"\n\n%2").arg(found, why),
               MsgKind::Error, MsgButtons::Cancel);
    return Fail(
        QStringLiteral("The C2 adapter's utility library %1 could not be loaded: %2").arg(found, why));
  }
  if (LogActive()) {
    LogBlack(name + QLatin1Char(' '));
    LogGreen(QStringLiteral("LOADED "));
    LogBlackLn(found);
  }
  path_ = found;
  // Each load gets a fresh worker and clears hungIn_.
  worker_ = std::make_shared<Worker>();
  hungIn_.clear();
  QStringList missing;
  // Every missing name is logged and shown in its own box before the load fails, not just the
  // first.
  for (const char* fn : kSiUtilFunctionNames) {
    void* address = Resolve(fn);
    if (!address) {
      missing << QLatin1String(fn);
      if (LogActive()) LogRedLn(QStringLiteral("Failed to get ProcAdress: \"%1\"").arg(QLatin1String(fn)));
      MessageBox(QStringLiteral("Unable to find Procedure \"%1\" in Dll").arg(QLatin1String(fn)),
                 MsgKind::Error, MsgButtons::Cancel);
    } else if (LogActive() && LogLevel() > 1) {
      LogBlackLn(QStringLiteral("ProcAdress: \"%1\" @: 0x%2")
                     .arg(QLatin1String(fn), Hex8(reinterpret_cast<quintptr>(address))));
    }
  }
  if (!missing.isEmpty())
    return Fail(QStringLiteral("The C2 adapter's utility library %1 lacks the function%2 %3.")
                    .arg(found, missing.size() > 1 ? QStringLiteral("s") : QString(),
                         missing.join(QStringLiteral(", "))));
  const auto getVersion = Function<SiUtilVersionFn>("GetDLLVersion");
  // The text lives in shared storage: a call that does not return must not write into this frame later.
  const auto text = std::make_shared<const char*>(nullptr);
  // Any negative result fails the load, kSiUtilHung included.
  if (Run("GetDLLVersion", [getVersion, text] {
        *text = getVersion();
        return kSiUtilOk;
      }) < 0)
    return Fail(
        QStringLiteral("The C2 adapter's utility library %1 did not return from GetDLLVersion.").arg(found));
  // A null version text gives an empty version.
  version_ = QString::fromLatin1(*text ? *text : "");
  if (LogActive()) {
    LogBlack(name + QStringLiteral(" Version: "));
    LogFuchsiaLn(version_);
  }
  problem_.clear();
  return true;
}

bool SiUtilLibrary::Unload() {
  if (!IsLoaded()) {
    if (LogActive()) LogBlackLn(QStringLiteral("Library allready unloaded."));
    return true;
  }
  // While a call has hung, the library stays loaded and false is returned.
  if (!hungIn_.isEmpty()) return false;
  if (LogActive())
    LogBlackLn(QStringLiteral("FreeLibrary(0x%1)").arg(Hex8(reinterpret_cast<quintptr>(library_.get()))));
  // The worker is reset before unloading, so its thread is stopped and joined first.
  worker_.reset();
  const bool ok = library_->unload();
  library_.reset();
  path_.clear();
  if (LogActive()) LogResult(ok);
  return ok;
}

void* SiUtilLibrary::Resolve(const char* name) const {
  return library_ && library_->isLoaded() ? reinterpret_cast<void*>(library_->resolve(name)) : nullptr;
}

SiUtilResult SiUtilLibrary::Run(const char* name, const std::function<SiUtilResult()>& call) {
  // This check comes first, so every call after a hang gets kSiUtilHung at once.
  if (!hungIn_.isEmpty()) return kSiUtilHung;
  // A name the library does not export gives kSiUtilNotImplemented.
  if (!IsLoaded() || !worker_ || !Resolve(name)) return kSiUtilNotImplemented;
  // A call made while the window's messages are processed during another (the adapter unplugged, say)
  // does not queue behind it.
  if (waiting_) return kSiUtilBusy;
  waiting_ = true;
  // waiting_ is cleared on every return, the hung path included.
  const ScopeGuard waited([this] { waiting_ = false; });
  SiUtilResult result = kSiUtilFailed;
  if (!worker_->Run(call, callLimit_, result)) {
    hungIn_ = QLatin1String(name);
    if (LogActive())
      LogRedLn(QStringLiteral("%1 did not return within %2 s").arg(hungIn_).arg(callLimit_ / 1000.0));
    return kSiUtilHung;
  }
  return result;
}

QString SiUtilLibrary::ErrorMessage(SiUtilResult result) {
  // Hung and busy get fixed texts, because the library cannot be called for them.
  if (result == kSiUtilHung)
    return QStringLiteral(
               "The C2 adapter's utility library did not return from %1 within %2 seconds. The adapter "
               "cannot "
               "be used until the program is started again.")
        .arg(hungIn_)
        .arg(callLimit_ / 1000.0);
  if (result == kSiUtilBusy)
    return QStringLiteral("The C2 adapter's utility library is still busy with another call.");
  if (result == kSiUtilNotImplemented && !IsLoaded())
    return problem_.isEmpty() ? QStringLiteral("The C2 adapter's utility library is not loaded.") : problem_;
  const auto message = Function<SiUtilErrorMsgFn>("GetErrorMsg");
  const auto text = std::make_shared<const char*>(nullptr);
  // The library's own text is asked for through Run; a null or empty text falls through to the
  // code.
  if (message &&
      Run("GetErrorMsg",
          [message, result, text] {
            *text = message(result);
            return kSiUtilOk;
          }) >= 0 &&
      *text && **text)
    return QString::fromLatin1(*text);
  // If GetErrorMsg itself just hung, the hung text is returned; the recursion stops at the first
  // branch.
  if (result == kSiUtilHung) return ErrorMessage(result);
  // Example: 0x80004005 gives "Error 80004005".
  return QStringLiteral("Error 0x%1").arg(Hex8(quint32(result)));
}

}  // namespace quorix
