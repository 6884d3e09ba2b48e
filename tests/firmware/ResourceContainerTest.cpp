/*
 * Tests the reader and writer of Qt's binary resource (.rcc) format. ResourceContainerBytes packs
 * named byte items into one file, and ResourceContainer parses such bytes and returns an item's
 * data by its exact name. Files are checked in both directions against Qt itself, through
 * QResource and the rcc tool. The remaining tests damage files on purpose: they cut them short,
 * set single header and node fields located through the big-endian helpers and LayoutOf, or
 * overwrite every byte. Each damaged file must either raise an OperationError or read without
 * crashing.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <functional>

#include "base/Errors.h"
#include "firmware/ResourceContainer.h"

using namespace quorix;

namespace {

// Text that packs well, bytes that do not, nothing, and a name outside Latin-1.
std::vector<ResourceItem> Items() {
  // Pseudo-random bytes from a linear congruential step, x = x * 1103515245 + 12345 modulo 2^32,
  // keeping the top 8 bits of each state; the fixed seed gives the same bytes on every run, and
  // they do not compress.
  QByteArray noise(3000, Qt::Uninitialized);
  std::uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  // 400 copies of the 9-byte ":10000000" make 3600 bytes of text that packs well.
  return {{QStringLiteral("QUORIX_F330_0"), QByteArray(":10000000").repeated(400)},
          {QStringLiteral("ESCLayoutsSil"), noise},
          {QStringLiteral("Empty"), QByteArray()},
          {QStringLiteral("Größe_µ"), QByteArray("text")}};
}

// Each item must be found by its exact name and must give back the same bytes.
void ExpectItems(const ResourceContainer& container, const std::vector<ResourceItem>& items) {
  for (const ResourceItem& item : items) {
    const std::optional<QByteArray> data = container.Data(item.name);
    ASSERT_TRUE(data.has_value()) << item.name.toStdString();
    EXPECT_TRUE(*data == item.data) << item.name.toStdString();
  }
}

// Big-endian field access for building damaged files.
std::uint32_t U32(const QByteArray& b, int at) {
  // Reads four bytes starting at at, most significant first, so the bytes 00 00 01 02 give 258.
  return static_cast<std::uint8_t>(b[at]) << 24 | static_cast<std::uint8_t>(b[at + 1]) << 16 |
         static_cast<std::uint8_t>(b[at + 2]) << 8 | static_cast<std::uint8_t>(b[at + 3]);
}
void SetU32(QByteArray& b, int at, std::uint32_t v) {
  // Writes v with the most significant byte first, using shifts of 24, 16, 8 and 0.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void SetU16(QByteArray& b, int at, std::uint16_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}

// Where things are in a file of one item: the root node, the item's node and its data.
struct Layout {
  // Byte offsets of the tree, data and names sections, of the single item's node, and of that
  // item's data record, which starts with its length field.
  int tree, data, names, node, dataField;
};
Layout LayoutOf(const QByteArray& file) {
  Layout l{};
  // After the 4-byte magic and the 4-byte version, the header holds the offsets of the tree, data
  // and names sections at 8, 12 and 16.
  l.tree = static_cast<int>(U32(file, 8));
  l.data = static_cast<int>(U32(file, 12));
  l.names = static_cast<int>(U32(file, 16));
  // The item's node follows the root node; this assumes 22 bytes per node entry.
  l.node = l.tree + 22;
  // The data offset at node +10 is relative to the data section. The record found there starts
  // with the stored length; for packed data, the unpacked size follows at +4 and the zlib stream
  // from +8.
  l.dataField = l.data + static_cast<int>(U32(file, l.node + 10));
  return l;
}

TEST(ResourceContainerTest, KeepsEveryItemAndFindsOnlyExactRootNames) {
  const std::vector<ResourceItem> items = Items();
  const QByteArray file = ResourceContainerBytes(items);
  const ResourceContainer container(file);
  ExpectItems(container, items);
  EXPECT_EQ(container.Names().size(), 4);
  // The packable item was stored packed.
  EXPECT_LT(file.size(), 3600 + 3000);

  // Lookups use exact, case-sensitive names at the root, so another number, lower case, path
  // prefixes, relative forms, a trailing slash and the empty name all miss.
  for (const char* name : {"QUORIX_F330_1", "quorix_f330_0", "/QUORIX_F330_0", ":/QUORIX_F330_0",
                           "../QUORIX_F330_0", "QUORIX_F330_0/", "./QUORIX_F330_0", ""})
    EXPECT_FALSE(container.Data(QString::fromLatin1(name)).has_value()) << name;
}

TEST(ResourceContainerTest, QtReadsTheFilesWeWrite) {
  const std::vector<ResourceItem> items = Items();
  const QByteArray file = ResourceContainerBytes(items);
  const auto* data = reinterpret_cast<const uchar*>(file.constData());
  // Qt reads the registered data where it lies, so file must stay alive until it is unregistered
  // below; meanwhile the items appear under :/hexlibtest/.
  ASSERT_TRUE(QResource::registerResource(data, QStringLiteral("/hexlibtest")));
  for (const ResourceItem& item : items) {
    QFile resource(QStringLiteral(":/hexlibtest/") + item.name);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << item.name.toStdString();
    EXPECT_TRUE(resource.readAll() == item.data) << item.name.toStdString();
  }
  EXPECT_TRUE(QResource::unregisterResource(data, QStringLiteral("/hexlibtest")));
}

TEST(ResourceContainerTest, ReadsWhatQtsResourceCompilerWrites) {
  QTemporaryDir dir;
  const std::vector<ResourceItem> items = Items();
  // Each item is written to its own file itemN and listed under an alias equal to its name, so rcc
  // stores it under that name at the root.
  QByteArray qrc = "<RCC><qresource prefix=\"/\">";
  for (std::size_t i = 0; i < items.size(); ++i) {
    QFile f(dir.filePath(QStringLiteral("item%1").arg(i)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(items[i].data);
    qrc += "<file alias=\"" + items[i].name.toUtf8() + "\">item" + QByteArray::number(i) + "</file>";
  }
  qrc += "</qresource></RCC>";
  QFile qrcFile(dir.filePath(QStringLiteral("in.qrc")));
  ASSERT_TRUE(qrcFile.open(QIODevice::WriteOnly));
  qrcFile.write(qrc);
  qrcFile.close();

  struct {
    QStringList options;
    bool readable;
  } cases[] = {
      {{"--compress-algo", "zlib", "--format-version", "1"}, true},
      {{"--compress-algo", "zlib", "--format-version", "2"}, true},
      {{"--compress-algo", "zlib", "--format-version", "3"}, true},
      {{"--no-compress"}, true},
      {{"--compress-algo", "zstd"}, false},
  };
  for (const auto& c : cases) {
    const QString out = dir.filePath(QStringLiteral("out.rcc"));
    QProcess rcc;
    // QUORIX_RCC holds the path of the rcc tool; --binary makes it write a standalone resource
    // file instead of C++ source.
    rcc.start(QStringLiteral(QUORIX_RCC),
              QStringList{"--binary"} + c.options + QStringList{"-o", out, qrcFile.fileName()});
    // Waits at most 30 seconds for rcc to finish.
    ASSERT_TRUE(rcc.waitForFinished(30000));
    ASSERT_EQ(rcc.exitCode(), 0) << rcc.readAllStandardError().toStdString();
    // rcc writes zstd output without error, but the reader must refuse it with an error that names
    // zstd.
    if (c.readable) {
      ExpectItems(ResourceContainer::FromFile(out), items);
    } else {
      try {
        ResourceContainer::FromFile(out);
        ADD_FAILURE() << "zstd data was accepted";
      } catch (const OperationError& e) {
        EXPECT_TRUE(e.Text().contains(QStringLiteral("zstd"))) << e.Text().toStdString();
      }
    }
  }
}

TEST(ResourceContainerTest, EveryTruncationIsAnError) {
  const QByteArray file = ResourceContainerBytes(
      {{QStringLiteral("A"), QByteArray("abc").repeated(50)}, {QStringLiteral("B"), QByteArray("xyz")}});
  // The tree comes last, so every shorter file misses a part that is read.
  for (int size = 0; size < file.size(); ++size) {
    // Every prefix, from 0 bytes up to one byte short, must be refused rather than read in part.
    try {
      const ResourceContainer container(file.left(size));
      ADD_FAILURE() << "a file cut to " << size << " of " << file.size() << " bytes was accepted";
    } catch (const OperationError&) {
    }
  }
}

TEST(ResourceContainerTest, DamagedFieldsAreErrorsNotCrashes) {
  const QByteArray good =
      ResourceContainerBytes({{QStringLiteral("QUORIX_F330_0"), QByteArray("abc").repeated(100)}});
  // The field positions are read from the good file itself, so each change lands on the intended
  // bytes.
  const Layout l = LayoutOf(good);
  // The undamaged file is accepted, so each error below comes from the change made.
  ASSERT_NO_THROW(ResourceContainer{good});
  struct {
    const char* what;
    std::function<void(QByteArray&)> damage;
    const char* reason;
  } cases[] = {
      {"magic", [](QByteArray& b) { b[0] = 'x'; }, "no resource file"},
      {"version", [](QByteArray& b) { SetU32(b, 4, 4); }, "version 4"},
      {"tree offset", [](QByteArray& b) { SetU32(b, 8, 0xFFFFFFF0u); }, "past its end"},
      {"root is a file", [&](QByteArray& b) { SetU16(b, l.tree + 4, 0); }, "no folder"},
      {"child count", [&](QByteArray& b) { SetU32(b, l.tree + 6, 0x7FFFFFFF); }, "past its end"},
      {"first child points at the root", [&](QByteArray& b) { SetU32(b, l.tree + 10, 0); }, "past its end"},
      {"name offset", [&](QByteArray& b) { SetU32(b, l.node, 0xFFFFFF00u); }, "name of entry 0"},
      {"name length", [&](QByteArray& b) { SetU16(b, l.names, 0xFFFF); }, "name of entry 0"},
      {"data offset", [&](QByteArray& b) { SetU32(b, l.node + 10, 0x7FFFFFF0); }, "lies past its end"},
      {"data length", [&](QByteArray& b) { SetU32(b, l.dataField, 0xFFFFFFF0u); }, "lies past its end"},
      {"announces 4 GiB unpacked", [&](QByteArray& b) { SetU32(b, l.dataField + 4, 0xFFFFFFFFu); },
       "more than"},
      {"announces less than it unpacks to", [&](QByteArray& b) { SetU32(b, l.dataField + 4, 10); },
       "damaged"},
      {"announces more than it unpacks to", [&](QByteArray& b) { SetU32(b, l.dataField + 4, 1000); },
       "damaged"},
      {"zlib stream",
       [&](QByteArray& b) { b[l.dataField + 10] = static_cast<char>(b[l.dataField + 10] ^ 0x55); },
       "damaged"},
      {"zstd flag", [&](QByteArray& b) { SetU16(b, l.node + 4, 0x04); }, "zstd"},
  };
  // Each case changes one field of a fresh copy: the version at 4, the tree offset at 8, the
  // root's flags (+4), child count (+6) and first child (+10), the item's name offset, the name
  // length at the start of the names section, the data offset, the data length, the announced
  // unpacked size, one byte of the zlib stream, and the item's flags set to the zstd bit.
  for (const auto& c : cases) {
    QByteArray damaged = good;
    c.damage(damaged);
    try {
      const ResourceContainer container(damaged);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.Text().contains(QString::fromLatin1(c.reason)))
          << c.what << ": " << e.Text().toStdString();
    }
  }
}

// Tries 0x00, 0x7F and 0xFF at every position; an accepted file must give data for each listed
// name, never more than kMaxResourceEntrySize bytes.
TEST(ResourceContainerTest, AnyChangedByteIsReadSafely) {
  // Whatever a damaged byte does, the file is refused or every entry reads without a crash.
  const QByteArray good = ResourceContainerBytes(
      {{QStringLiteral("A"), QByteArray("abc").repeated(40)}, {QStringLiteral("B"), QByteArray("xyz")}});
  for (int at = 0; at < good.size(); ++at) {
    for (const char value : {'\x00', '\x7F', '\xFF'}) {
      QByteArray damaged = good;
      damaged[at] = value;
      try {
        const ResourceContainer container(damaged);
        for (const QString& name : container.Names()) {
          const std::optional<QByteArray> data = container.Data(name);
          ASSERT_TRUE(data.has_value());
          ASSERT_LE(data->size(), kMaxResourceEntrySize);
        }
      } catch (const OperationError&) {
      }
    }
  }
}

TEST(ResourceContainerTest, RefusesNamesItCannotStore) {
  // Names that are empty or that contain a slash are refused when writing.
  for (const char* name : {"", "a/b", "/a"}) {
    EXPECT_THROW(ResourceContainerBytes({{QString::fromLatin1(name), QByteArray("x")}}), OperationError)
        << name;
  }
  // Two items with the same name are refused as well, even when their data differs.
  EXPECT_THROW(ResourceContainerBytes(
                   {{QStringLiteral("a"), QByteArray("x")}, {QStringLiteral("a"), QByteArray("y")}}),
               OperationError);
}

}  // namespace
