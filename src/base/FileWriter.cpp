#include "base/FileWriter.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

namespace quorix {

namespace {

// The folder of a file name: "." for a bare name, "/" for a file in the root.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string(".") : name.substr(0, std::max<std::size_t>(slash, 1));
}

// The name behind any symbolic links, also when the last one leads nowhere yet (the file is then made where
// it points).
std::string WithoutLinks(std::string name) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length < 0) throw FileWriteError(errno);
    target.resize(static_cast<std::size_t>(length));
    name = target.empty() || target[0] == '/' ? target : FolderOf(name) + '/' + target;
  }
  throw FileWriteError(ELOOP);
}

// What a sync of a file written in place may answer without anything being wrong: the file (a terminal,
// a pipe, a device) has nothing to sync.
bool NothingToSync(int error) {
  return error == EINVAL || error == EROFS || error == ENOTSUP || error == ENOTTY;
}

}  // namespace

const char* FileWriteError::what() const noexcept {
  return std::strerror(error_);
}

FileWriter::FileWriter(const std::string& fileName) : target_(WithoutLinks(fileName)) {
  struct stat info {};
  if (::stat(target_.c_str(), &info) != 0) {
    if (errno != ENOENT) throw FileWriteError(errno);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
    CreateTemporary();
    return;
  }
  if (S_ISDIR(info.st_mode)) throw FileWriteError(EISDIR);
  if (!S_ISREG(info.st_mode)) {
    // Nothing can take the place of a device or a pipe: its own bytes are written.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw FileWriteError(errno);
    inPlace_ = true;
    return;
  }
  // A file its owner keeps from being written is not replaced either.
  if (::access(target_.c_str(), W_OK) != 0) throw FileWriteError(errno);
  mode_ = info.st_mode & 07777;
  CreateTemporary();
}

FileWriter::FileWriter(Stream) : fd_(STDOUT_FILENO), inPlace_(true), ownsFile_(false) {
  if (std::fflush(stdout) != 0) throw FileWriteError(errno);
}

FileWriter::~FileWriter() {
  if (fd_ >= 0 && ownsFile_) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void FileWriter::Write(const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = ::write(fd_, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw FileWriteError(written < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(written);
  }
}

void FileWriter::Finish() {
  if (!ownsFile_) return;  // standard output: the one who opened it syncs and closes it
  if (::fsync(fd_) != 0 && !(inPlace_ && NothingToSync(errno))) throw FileWriteError(errno);
  if (inPlace_) {
    if (::close(std::exchange(fd_, -1)) != 0) throw FileWriteError(errno);
    return;
  }
  if (::fchmod(fd_, mode_) != 0) throw FileWriteError(errno);
  if (temporary_.empty()) GiveName();
  if (::close(std::exchange(fd_, -1)) != 0) throw FileWriteError(errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw FileWriteError(errno);
  temporary_.clear();
}

// The temporary file in the file's folder: one without a name, or else one named after the file.
void FileWriter::CreateTemporary() {
  fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  std::string pattern = target_ + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw FileWriteError(errno);
  temporary_ = std::move(pattern);
}

// Links the temporary file without a name into the folder, under a name of its own.
void FileWriter::GiveName() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      random = static_cast<unsigned>(::getpid()) * 2654435761u + static_cast<unsigned>(attempt);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%x", random & 0xFFFFFF);
    const std::string name = target_ + suffix;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      return;
    }
    if (errno != EEXIST) throw FileWriteError(errno);
  }
  throw FileWriteError(EEXIST);
}

}  // namespace quorix
