/*
 * Turns argv into a QStringList. An argument that is not valid UTF-8 and names a file, or could
 * name one the commands write, is replaced by a symbolic link with a UTF-8 name in a private
 * temporary folder. One static Links object owns every link it makes and removes them, their
 * subfolders and the folder when it is destroyed at program exit. ShownFileNames maps link paths
 * in messages back to the names as typed.
 */
#include "app/cli/FileNameArguments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorix {

namespace {

// The links made for this run and the names given; the folder goes with them.
class Links {
 public:
  // rmdir fails and leaves a folder in place when it is not empty.
  ~Links() {
    for (const Link& link : links_) {
      ::unlink(link.path.c_str());
      ::rmdir(link.path.substr(0, link.path.rfind('/')).c_str());
    }
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  // The link's name for `raw`, or nothing when none can be made.
  std::optional<QString> Make(const std::string& raw, const QString& shown) {
    // The folder is made on the first link, under TMPDIR when that is set and non-empty, else
    // under /tmp.
    if (folder_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorix-cli-names.XXXXXX";
      if (!::mkdtemp(pattern.data())) return std::nullopt;
      folder_ = pattern;
    }
    std::string target = raw;
    // A relative symlink target would resolve against the link's folder, so it is made absolute
    // from the working directory.
    if (target[0] != '/') {
      char cwd[PATH_MAX];
      if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
      target = std::string(cwd) + '/' + target;
    }
    const QString last = shown.section(QLatin1Char('/'), -1);
    // Each link gets its own numbered subfolder (the second goes in "1"), so two names ending
    // alike do not collide.
    const std::string sub = folder_ + '/' + std::to_string(links_.size());
    const std::string path = sub + '/' + (last.isEmpty() ? std::string("file") : last.toStdString());
    if (::mkdir(sub.c_str(), 0700) != 0) return std::nullopt;
    if (::symlink(target.c_str(), path.c_str()) != 0) {
      ::rmdir(sub.c_str());
      return std::nullopt;
    }
    links_.push_back({path, shown});
    return QString::fromStdString(path);
  }

  QString Shown(QString text) const {
    for (const Link& link : links_) text.replace(QString::fromStdString(link.path), link.shown);
    return text;
  }

 private:
  struct Link {
    std::string path;
    QString shown;
  };
  std::string folder_;
  std::vector<Link> links_;
};

Links& MadeLinks() {
  // A function-local static, so its destructor cleans up at normal program exit.
  static Links links;
  return links;
}

bool IsUtf8(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  // Only the decoder's error flag matters; the decoded text is discarded.
  const QString ignored = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !utf8.hasError();
}

bool NamesFile(const std::string& raw) {
  struct stat info {};
  // An existing path qualifies; otherwise its folder must exist and the suffix must be one the
  // commands write, as in "out/new.bin" with "out/" a directory.
  if (::stat(raw.c_str(), &info) == 0) return true;
  const std::size_t slash = raw.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : raw.substr(0, slash + 1);
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const QString suffix = QString::fromLocal8Bit(raw).section(QLatin1Char('.'), -1).toLower();
  static const QStringList written{QStringLiteral("hex"), QStringLiteral("eep"), QStringLiteral("bin"),
                                   QStringLiteral("ini"), QStringLiteral("tlg"), QStringLiteral("txt"),
                                   QStringLiteral("rtf")};
  return written.contains(suffix);
}

// The argument, or the link that stands for the file it names.
QString Argument(const std::string& raw) {
  // Empty arguments and valid UTF-8 pass through unchanged.
  if (raw.empty() || IsUtf8(raw)) return QString::fromStdString(raw);
  std::string prefix;
  std::string name = raw;
  const std::size_t eq = raw.find('=');
  // For "--option=value" with a UTF-8 option part, only the value is linked and the "--option="
  // prefix is kept.
  if (raw.rfind("--", 0) == 0 && eq != std::string::npos && IsUtf8(raw.substr(0, eq))) {
    prefix = raw.substr(0, eq + 1);
    name = raw.substr(eq + 1);
  }
  const QString shown = QString::fromLocal8Bit(name);
  if (!name.empty() && NamesFile(name)) {
    if (const std::optional<QString> link = MadeLinks().Make(name, shown))
      return QString::fromStdString(prefix) + *link;
    // Without the link the name cannot be opened: say why before the file is reported missing.
    std::fprintf(stderr, "quorix-cli: %s: the name is not UTF-8 and no link to it could be made (%s)\n",
                 name.c_str(), std::strerror(errno));
  }
  // Falls back to decoding the whole argument with the local 8-bit encoding.
  return QString::fromLocal8Bit(raw);
}

}  // namespace

QStringList FileNameArguments(int argc, char* argv[]) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << Argument(argv[i]);
  return args;
}

QString ShownFileNames(QString text) {
  return MadeLinks().Shown(std::move(text));
}

}  // namespace quorix
