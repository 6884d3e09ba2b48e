/*
 * Reads and writes Qt binary resource files held wholly in memory. The constructor walks the
 * header, the root folder's node and each of its child nodes, checking every position with the
 * inside lambda before BigEndian reads it, and records each file entry's name, data position and
 * compression in entries_, with index_ mapping names to positions there. Compressed entries are
 * unpacked once during construction, so a damaged stream fails the load rather than a later Data
 * call, which unpacks again each time. ResourceContainerBytes writes the same layout: a header
 * with placeholder offsets, then the data, the names and the node tree, and patches the three
 * offsets last.
 */
#include "firmware/ResourceContainer.h"

#include <zlib.h>

#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdint>

#include "base/Errors.h"

namespace quorix {

namespace {

// The first four bytes of a file; the reader compares them with startsWith and the writer copies
// exactly four, so the terminating zero is never stored.
constexpr char kMagic[] = "qres";
constexpr int kHeaderSizeV2 = 20;  // magic, version, tree, data and names offsets
// Both node shapes take 14 bytes: name offset 4, flags 2, then territory 2, language 2 and data
// offset 4 for a file, or child count 4 and first child index 4 for a folder, as the reader and
// writer lay them out.
constexpr int kNodeSizeV1 = 14;
constexpr int kNodeSizeV2 = 22;  // version 2 and later add the time of last change

namespace NodeFlag {
// Flags sit at byte 4 of a node; the writer sets only Compressed on files and Directory on the
// root.
constexpr std::uint16_t Compressed = 0x01;
constexpr std::uint16_t Directory = 0x02;
constexpr std::uint16_t CompressedZstd = 0x04;
}  // namespace NodeFlag

// The locale rcc gives a file without one: any territory, the C language.
constexpr std::uint16_t kTerritoryAny = 0;
constexpr std::uint16_t kLanguageC = 1;

// Every parse failure of the reader leaves through here as an OperationError carrying the reason.
[[noreturn]] void Damaged(const QString& what) {
  throw OperationError(what);
}

// Big-endian reads at positions that the caller has checked against the end.
class BigEndian {
 public:
  explicit BigEndian(const QByteArray& bytes)
      : p_(reinterpret_cast<const std::uint8_t*>(bytes.constData())) {}
  std::uint16_t U16(qint64 at) const { return static_cast<std::uint16_t>(p_[at] << 8 | p_[at + 1]); }
  std::uint32_t U32(qint64 at) const {
    return static_cast<std::uint32_t>(p_[at]) << 24 | static_cast<std::uint32_t>(p_[at + 1]) << 16 |
           static_cast<std::uint32_t>(p_[at + 2]) << 8 | p_[at + 3];
  }

 private:
  const std::uint8_t* p_;
};

// The hash Qt's resource lookup sorts and searches a folder's entries by.
std::uint32_t ResourceNameHash(const QString& name) {
  // Each character shifts in four bits; bits 28 to 31 are shifted down by 23 and XORed in, then
  // cleared, so the hash never exceeds 28 bits. For "a" (0x61) the result is simply 0x61.
  std::uint32_t h = 0;
  for (const QChar c : name) {
    h = (h << 4) + c.unicode();
    h ^= (h & 0xF0000000u) >> 23;
    h &= 0x0FFFFFFFu;
  }
  return h;
}

// Inflates a zlib stream that must unpack to exactly `size` bytes. Never writes more than `size` bytes.
QByteArray Inflate(const char* data, qint64 length, qint64 size, const QString& name) {
  // One byte more than announced shows a stream that goes on past its size.
  QByteArray out(size + 1, Qt::Uninitialized);
  // An inflateInit failure is reported like damaged data, naming the entry.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) Damaged(QStringLiteral("the entry \"%1\" cannot be unpacked").arg(name));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  // The spare byte is part of the room given to zlib, so a stream that would produce size + 1
  // bytes can fill it and be caught.
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const qint64 produced = static_cast<qint64>(stream.total_out);
  inflateEnd(&stream);
  // Example with size 100: a stream ending after exactly 100 bytes returns Z_STREAM_END and 100
  // passes; one that goes on fills byte 101 and fails one test or the other; a short stream ends
  // with fewer than 100.
  if (result != Z_STREAM_END || produced != size)
    Damaged(QStringLiteral("the compressed data of the entry \"%1\" is damaged").arg(name));
  // Drops the spare byte, which is never part of a valid result.
  out.truncate(size);
  return out;
}

// Returns an empty array when compression fails; the writer then stores the data uncompressed.
// compressBound gives room for the worst case before truncating to the real length.
QByteArray Deflate(const QByteArray& data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                reinterpret_cast<const Bytef*>(data.constData()), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return {};
  out.truncate(static_cast<qsizetype>(length));
  return out;
}

// Big-endian, two bytes; only the low 16 bits of value are written.
void PutU16(QByteArray& out, std::uint32_t value) {
  out.append(static_cast<char>(value >> 8 & 0xFF));
  out.append(static_cast<char>(value & 0xFF));
}

void PutU32(QByteArray& out, std::uint32_t value) {
  PutU16(out, value >> 16);
  PutU16(out, value & 0xFFFF);
}

// Overwrites four bytes in place, big-endian; used for the header offsets once the sections'
// positions are known.
void SetU32(QByteArray& out, qsizetype at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (24 - 8 * i) & 0xFF);
}

}  // namespace

ResourceContainer::ResourceContainer(QByteArray bytes) : bytes_(std::move(bytes)) {
  const qint64 size = bytes_.size();
  const BigEndian in(bytes_);
  // Written as at <= size - length so that at + length is never computed and cannot overflow. With
  // size 100, at 96 and length 4 pass, at 97 fails.
  const auto inside = [size](qint64 at, qint64 length) {
    return at >= 0 && length >= 0 && at <= size - length;
  };

  // The full 20-byte header must be present before any of its fields is read.
  if (!inside(0, kHeaderSizeV2) || !bytes_.startsWith(kMagic))
    Damaged(QStringLiteral("it is no resource file"));
  const std::uint32_t version = in.U32(4);
  if (version < 1 || version > 3)
    Damaged(QStringLiteral("its format version %1 is not supported").arg(version));
  const qint64 tree = in.U32(8);
  const qint64 data = in.U32(12);
  const qint64 names = in.U32(16);
  // Version 1 nodes lack the 8 bytes of last change, so the node stride shrinks from 22 to 14.
  const int nodeSize = version == 1 ? kNodeSizeV1 : kNodeSizeV2;
  // Node i lies at tree + i * nodeSize; the root is node 0.
  const auto node = [&](qint64 index) { return tree + index * nodeSize; };

  // The root folder.
  if (!inside(tree, nodeSize)) Damaged(QStringLiteral("its folder tree lies past its end"));
  if ((in.U16(tree + 4) & NodeFlag::Directory) == 0) Damaged(QStringLiteral("its root is no folder"));
  // A folder node keeps its child count at byte 6 and its first child's index at byte 10.
  const qint64 count = in.U32(tree + 6);
  const qint64 first = in.U32(tree + 10);
  // first must be at least 1 so the root cannot list itself, and the whole run of child nodes is
  // checked at once, so reads inside the loop need no further node checks. Example: count 3, first
  // 1, stride 22 covers tree + 22 to tree + 88.
  if (first < 1 || !inside(node(first), count * nodeSize))
    Damaged(QStringLiteral("its root folder lists %1 entries past its end").arg(count));

  entries_.reserve(static_cast<std::size_t>(count));
  for (qint64 i = first; i < first + count; ++i) {
    const qint64 at = node(i);
    // Name records are relative to the names section: a 2-byte length, a 4-byte hash that is not
    // read, then 2 bytes per character.
    const qint64 nameAt = names + in.U32(at);
    const std::uint16_t flags = in.U16(at + 4);
    // The 6 fixed bytes are checked first, then the characters, 2 each.
    if (!inside(nameAt, 6)) Damaged(QStringLiteral("the name of entry %1 lies past its end").arg(i - first));
    const qint64 nameLength = in.U16(nameAt);
    if (!inside(nameAt + 6, 2 * nameLength))
      Damaged(QStringLiteral("the name of entry %1 lies past its end").arg(i - first));
    QString name(static_cast<qsizetype>(nameLength), Qt::Uninitialized);
    for (qint64 c = 0; c < nameLength; ++c) name[c] = QChar(in.U16(nameAt + 6 + 2 * c));
    // The name is read and checked before this test, so a folder entry with a bad name still fails
    // the file.
    if ((flags & NodeFlag::Directory) != 0) continue;  // sub-folders are not used

    // A file node's data offset at byte 10 is relative to the data section; the record there is a
    // 4-byte length followed by the stored bytes.
    const qint64 dataAt = data + in.U32(at + 10);
    if (!inside(dataAt, 4))
      Damaged(QStringLiteral("the data of the entry \"%1\" lies past its end").arg(name));
    Entry entry;
    entry.name = name;
    entry.offset = dataAt + 4;
    entry.size = in.U32(dataAt);
    if (!inside(entry.offset, entry.size))
      Damaged(QStringLiteral("the data of the entry \"%1\" lies past its end").arg(name));
    if ((flags & NodeFlag::CompressedZstd) != 0)
      Damaged(QStringLiteral("the entry \"%1\" is compressed with zstd, which is not supported (use zlib)")
                  .arg(name));
    entry.compressed = (flags & NodeFlag::Compressed) != 0;
    if (entry.compressed) Unpacked(entry);  // checks the announced size and the stream
    // QHash::insert replaces the value for a repeated name, so Data and Contains find the later
    // entry while Names lists both.
    index_.insert(name, static_cast<int>(entries_.size()));
    entries_.push_back(std::move(entry));
  }
}

ResourceContainer ResourceContainer::FromFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw OperationError(file.errorString());
  // The size is checked before readAll so an oversized file is never loaded.
  if (file.size() > kMaxResourceFileSize)
    throw OperationError(
        QStringLiteral("the file holds %1 bytes, more than %2").arg(file.size()).arg(kMaxResourceFileSize));
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw OperationError(file.errorString());
  return ResourceContainer(std::move(bytes));
}

QStringList ResourceContainer::Names() const {
  QStringList names;
  for (const Entry& e : entries_) names << e.name;
  return names;
}

std::optional<QByteArray> ResourceContainer::Data(const QString& name) const {
  const auto found = index_.constFind(name);
  if (found == index_.constEnd()) return std::nullopt;
  // The entry is unpacked anew on every call; nothing is cached.
  return Unpacked(entries_[static_cast<std::size_t>(*found)]);
}

QByteArray ResourceContainer::Unpacked(const Entry& entry) const {
  if (!entry.compressed) return bytes_.mid(entry.offset, entry.size);
  // zlib data as qCompress writes it: the unpacked size (big-endian), then the stream.
  if (entry.size < 4)
    Damaged(QStringLiteral("the compressed data of the entry \"%1\" is damaged").arg(entry.name));
  // The announced size is checked against the limit before Inflate allocates a buffer of that
  // size.
  const qint64 unpacked = BigEndian(bytes_).U32(entry.offset);
  if (unpacked > kMaxResourceEntrySize)
    Damaged(QStringLiteral("the entry \"%1\" announces %2 bytes, more than %3")
                .arg(entry.name)
                .arg(unpacked)
                .arg(kMaxResourceEntrySize));
  return Inflate(bytes_.constData() + entry.offset + 4, entry.size - 4, unpacked, entry.name);
}

QByteArray ResourceContainerBytes(const std::vector<ResourceItem>& items) {
  struct Placed {
    const ResourceItem* item;
    std::uint32_t hash;
    std::uint32_t nameOffset = 0;
    std::uint32_t dataOffset = 0;
    bool compressed = false;
  };
  std::vector<Placed> placed;
  QSet<QString> seen;
  for (const ResourceItem& item : items) {
    // Names must be non-empty, without '/', and short enough for the 16-bit length field of a name
    // record.
    if (item.name.isEmpty() || item.name.contains(QLatin1Char('/')) || item.name.size() > 0xFFFF)
      throw OperationError(QStringLiteral("\"%1\" cannot be stored as a resource name").arg(item.name));
    if (seen.contains(item.name))
      throw OperationError(QStringLiteral("the resource \"%1\" is given twice").arg(item.name));
    if (item.data.size() > kMaxResourceEntrySize)
      throw OperationError(QStringLiteral("the resource \"%1\" is larger than %2 bytes")
                               .arg(item.name)
                               .arg(kMaxResourceEntrySize));
    seen.insert(item.name);
    // The hash is computed once and used both for sorting and in the name record.
    placed.push_back({&item, ResourceNameHash(item.name)});
  }
  // Qt searches a folder's entries by the hash of their names.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.hash < b.hash; });

  // Header: magic, format version 2, then three zero offsets that SetU32 fills in at the end.
  QByteArray out(kMagic, 4);
  PutU32(out, 2);
  const qsizetype offsetsAt = out.size();
  PutU32(out, 0);  // tree
  PutU32(out, 0);  // data
  PutU32(out, 0);  // names

  // The data section follows the 20-byte header; data offsets are relative to its start.
  const qsizetype data = out.size();
  for (Placed& p : placed) {
    p.dataOffset = static_cast<std::uint32_t>(out.size() - data);
    QByteArray stored = p.item->data;
    // Compressed form is kept only when the 4-byte size plus the stream is smaller. Example: 1000
    // bytes packing to 300 are stored as 304 bytes; 10 bytes packing to 18 stay raw.
    if (const QByteArray packed = Deflate(stored); !packed.isEmpty() && packed.size() + 4 < stored.size()) {
      stored.clear();
      PutU32(stored, static_cast<std::uint32_t>(p.item->data.size()));
      stored.append(packed);
      p.compressed = true;
    }
    // The length prefix counts the stored bytes, including the size field when compressed.
    PutU32(out, static_cast<std::uint32_t>(stored.size()));
    out.append(stored);
  }

  const qsizetype names = out.size();
  for (Placed& p : placed) {
    p.nameOffset = static_cast<std::uint32_t>(out.size() - names);
    PutU16(out, static_cast<std::uint32_t>(p.item->name.size()));
    PutU32(out, p.hash);
    for (const QChar c : p.item->name) PutU16(out, c.unicode());
  }

  // The tree comes last: root node 0, then one node per item in hash order, so child i + 1 is
  // placed[i].
  const qsizetype tree = out.size();
  // Writes the 8 zero bytes that version 2 nodes hold for the time of last change.
  const auto lastChange = [&out] {
    PutU32(out, 0);
    PutU32(out, 0);
  };
  PutU32(out, 0);  // the root's name is never read
  PutU16(out, NodeFlag::Directory);
  PutU32(out, static_cast<std::uint32_t>(placed.size()));
  PutU32(out, 1);
  lastChange();
  for (const Placed& p : placed) {
    PutU32(out, p.nameOffset);
    PutU16(out, p.compressed ? NodeFlag::Compressed : 0);
    PutU16(out, kTerritoryAny);
    PutU16(out, kLanguageC);
    PutU32(out, p.dataOffset);
    lastChange();
  }
  // The header offsets are 32 bits, so a larger file could not address its sections.
  if (out.size() > 0xFFFFFFFFLL)
    throw OperationError(QStringLiteral("the resources are too large for one file"));
  SetU32(out, offsetsAt, static_cast<std::uint32_t>(tree));
  SetU32(out, offsetsAt + 4, static_cast<std::uint32_t>(data));
  SetU32(out, offsetsAt + 8, static_cast<std::uint32_t>(names));
  return out;
}

}  // namespace quorix
