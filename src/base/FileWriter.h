#pragma once

// Writing a file with the C++ library and the system alone (no Qt): every file the programs write goes
// through FileWriter, so that a failed write is always told and never leaves a file cut short.

#include <cstddef>
#include <exception>
#include <string>

namespace quorix {

// A write that FileWriter could not do: the system's error number.
class FileWriteError : public std::exception {
 public:
  explicit FileWriteError(int error) : error_(error) {}
  int Error() const { return error_; }
  // The system's text for the error ("No space left on device").
  const char* what() const noexcept override;

 private:
  int error_;
};

// Writes one file as a whole or not at all. A regular file, or a name that is no file yet, is written to a
// temporary file in its folder (without a name until it is complete, where the system can); once all of it
// is written, synced to the disk and closed, it replaces the file by a rename. Until then the old file stays
// as it was, and the temporary file goes with the writer. A device, a pipe or another file that is not a
// regular one cannot be replaced: it is written in place. A symbolic link stays, and the file it leads to
// is written. Each step (the write, the sync, the close, the rename) that fails throws FileWriteError; a
// write that takes no byte counts as a full disk.
class FileWriter {
 public:
  enum class Stream { StandardOutput };

  // `fileName` as the system takes it. Opens the file (or its temporary file) at once.
  explicit FileWriter(const std::string& fileName);
  // Writes standard output in place (what the C library holds for it goes first); it stays open.
  explicit FileWriter(Stream);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void Write(const char* data, std::size_t size);
  // Syncs and closes the file and puts it in the place of the old one.
  void Finish();

 private:
  void CreateTemporary();
  void GiveName();

  std::string target_;     // the file written, links followed
  std::string temporary_;  // the temporary file's name while it has one
  int fd_ = -1;
  bool inPlace_ = false;  // a device, a pipe or standard output: no temporary file
  bool ownsFile_ = true;  // false for standard output
  unsigned mode_ = 0644;  // the permissions of the file replaced, or those of a new file
};

}  // namespace quorix
