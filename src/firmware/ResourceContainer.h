#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quorix {

// A Qt binary resource file (.rcc), read into memory and checked as a whole before anything is taken from
// it: every offset and length of the header, of the root folder's entries and of their data must lie
// inside the file, and compressed data must unpack to exactly the size it announces. Only the entries of
// the root folder are used; they are found by their exact name, so a name holding a path never reaches
// the file system or a sub-folder. Data compressed with zlib is unpacked; zstd is not supported.
//
// The writer below produces files of format version 2 that QResource::registerResource reads as well.

// The largest resource file read, and the largest size one entry may unpack to.
inline constexpr qint64 kMaxResourceFileSize = 256 * 1024 * 1024;
inline constexpr qint64 kMaxResourceEntrySize = 32 * 1024 * 1024;

struct ResourceItem {
  QString name;
  QByteArray data;
};

class ResourceContainer {
 public:
  // Checks `bytes` (a whole resource file); OperationError says what is damaged.
  explicit ResourceContainer(QByteArray bytes);
  // Reads and checks a file; OperationError when it cannot be read, is too large or is damaged.
  static ResourceContainer FromFile(const QString& fileName);

  // The names of the root folder's files, in file order.
  QStringList Names() const;
  bool Contains(const QString& name) const { return index_.contains(name); }
  // The (unpacked) data of the root folder's file `name`; nullopt when there is none.
  std::optional<QByteArray> Data(const QString& name) const;

 private:
  struct Entry {
    QString name;
    qsizetype offset = 0;  // of the data, behind its length field
    qsizetype size = 0;    // stored bytes
    bool compressed = false;
  };

  QByteArray Unpacked(const Entry& entry) const;

  QByteArray bytes_;
  std::vector<Entry> entries_;
  QHash<QString, int> index_;
};

// A resource file holding `items` in its root folder (names without '/'; each name once). Data is stored
// compressed with zlib when that makes it smaller. Throws OperationError for a name that cannot be stored.
QByteArray ResourceContainerBytes(const std::vector<ResourceItem>& items);

}  // namespace quorix
