#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <utility>

#include "base/IntelHex.h"
#include "base/Errors.h"
#include "base/Messages.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

QByteArray Hex(const char* digits) {
  return QByteArray::fromHex(digits);
}

QByteArray Blank(qsizetype count) {
  return QByteArray(count, static_cast<char>(0xFF));
}

// One record line with its checksum, for building test input.
QByteArray Line(int type, int address, const char* dataDigits) {
  const QByteArray data = Hex(dataDigits);
  QByteArray bytes;
  bytes.append(static_cast<char>(data.size()));
  bytes.append(static_cast<char>(address >> 8));
  bytes.append(static_cast<char>(address & 0xFF));
  bytes.append(static_cast<char>(type));
  bytes.append(data);
  int sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  bytes.append(static_cast<char>(-sum));
  return ':' + bytes.toHex().toUpper() + "\r\n";
}

const QByteArray kEndLine = ":00000001FF\r\n";

QByteArray Lines(std::initializer_list<QByteArray> lines) {
  QByteArray text;
  for (const QByteArray& l : lines) text += l;
  return text;
}

// A data record as "AAAA:DATA", for comparing record lists.
QString Show(const IntelHexRecord& r) {
  return QStringLiteral("%1:%2")
      .arg(r.address, 4, 16, QLatin1Char('0'))
      .toUpper()
      .arg(QString::fromLatin1(
          QByteArray(reinterpret_cast<const char*>(r.data.data()), r.length).toHex().toUpper()));
}

// The sum of every byte of a sound record, its checksum included, is 0 modulo 256.
bool ChecksumHolds(const IntelHexRecord& r) {
  unsigned sum = r.length + (r.address >> 8) + (r.address & 0xFF) + r.type + r.checksum;
  for (int i = 0; i < r.length; ++i) sum += r.data[i];
  return (sum & 0xFF) == 0;
}

QByteArray ReadAll(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteAll(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A well-known example: 64 bytes at 0x0100 in four records.
const QByteArray kSampleText =
    ":10010000214601360121470136007EFE09D2190140\r\n"
    ":100110002146017E17C20001FF5F16002148011928\r\n"
    ":10012000194E79234623965778239EDA3F01B2CAA7\r\n"
    ":100130003F0156702B5E712B722B732146013421C7\r\n"
    ":00000001FF\r\n";
const QByteArray kSampleData =
    Hex("214601360121470136007EFE09D21901"
        "2146017E17C20001FF5F160021480119"
        "194E79234623965778239EDA3F01B2CA"
        "3F0156702B5E712B722B732146013421");

// ---------------------------------------------------------------------------------------------------------
// Parsing

TEST(HexParse, ReadsEveryFieldOfEachRecord) {
  ScriptedMessages messages;
  const IntelHex records =
      ParseHexText(":0B0010006164647265737320676170A7\r\n:020000040800F2\r\n:00000001FF\r\n");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].length, 11);
  EXPECT_EQ(records[0].address, 0x0010);
  EXPECT_EQ(records[0].type, HexRecordType::Data);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(records[0].data.data()), records[0].length),
            QByteArray("address gap"));
  EXPECT_EQ(records[0].checksum, 0xA7);
  EXPECT_EQ(records[1].type, HexRecordType::ExtendedLinearAddress);
  EXPECT_EQ(records[1].data[0], 0x08);
  EXPECT_EQ(records[1].data[1], 0x00);
  EXPECT_EQ(records[2].type, HexRecordType::EndOfFile);
  EXPECT_EQ(records[2].checksum, 0xFF);
  EXPECT_EQ(messages.Count(), 0);
}

TEST(HexParse, AcceptsAnyCaseAndAnythingBetweenRecords) {
  const struct {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"CR LF", kSampleText},
      {"LF only", QByteArray(kSampleText).replace("\r\n", "\n")},
      {"lower-case digits", kSampleText.toLower()},
      {"no line breaks", QByteArray(kSampleText).replace("\r\n", "")},
      {"blank lines and comments between records",
       QByteArray(kSampleText).replace("\r\n", "\r\n\r\n  ; next record\t\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    const QByteArray image = HexRecordsToImage(ParseHexText(c.text));
    EXPECT_EQ(image, Blank(0x100) + kSampleData);
    EXPECT_EQ(messages.Count(), 0);
  }
}

TEST(HexParse, EmptyTextGivesNoRecordsAndNoMessage) {
  ScriptedMessages messages;
  EXPECT_TRUE(ParseHexText(QByteArray()).empty());
  EXPECT_EQ(messages.Count(), 0);
}

TEST(HexParse, DataAfterTheEndRecordIsIgnored) {
  const struct {
    const char* name;
    QByteArray text;
    QByteArray image;
  } cases[] = {
      {"a later record would overwrite", Lines({Line(0, 0, "55"), kEndLine, Line(0, 0, "AA")}), Hex("55")},
      {"a later record would extend", Lines({Line(0, 0, "55"), kEndLine, Line(0, 0x20, "AA")}), Hex("55")},
      {"text that is no record", Lines({Line(0, 0, "55"), kEndLine, "not hex at all :zz\r\n:"}), Hex("55")},
      {"a record with a bad checksum", Lines({Line(0, 0, "55"), kEndLine, ":0100000055AB\r\n"}), Hex("55")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    const IntelHex records = ParseHexText(c.text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().type, HexRecordType::EndOfFile);
    EXPECT_EQ(HexRecordsToImage(records), c.image);
    EXPECT_EQ(messages.Count(), 0);
  }
}

TEST(HexParse, MalformedTextShowsTheReasonAndAbortsSilently) {
  const struct {
    const char* name;
    QByteArray text;
    QString error;
  } cases[] = {
      {"no mark at the start", "0B0010006164647265737320676170A7\r\n:00000001FF\r\n",
       "Missing RECORD_MARK at file start error."},
      {"a line break before the first mark", "\r\n:00000001FF\r\n",
       "Missing RECORD_MARK at file start error."},
      {"ends inside the length", ":0", "Unexpected end of file error."},
      {"ends inside the address", ":0B001", "Unexpected end of file error."},
      {"ends inside the data", ":0B00100061646472", "Unexpected end of file error."},
      {"ends inside the checksum", ":00000001F", "Unexpected end of file error."},
      {"ends inside the second record", Lines({Line(0, 0, "55"), ":000000"}),
       "Unexpected end of file error."},
      {"wrong data checksum", ":0B0010006164647265737320676170A8\r\n:00000001FF\r\n", "Checksum error."},
      {"wrong end record checksum", Lines({Line(0, 0, "55"), ":00000001FE\r\n"}), "Checksum error."},
      {"no end record", Lines({Line(0, 0, "55"), Line(0, 1, "66")}), "Missing End Record."},
      {"a bare mark at the end", Lines({Line(0, 0, "55"), ":"}), "Missing End Record."},
      {"only a mark", ":", "Missing End Record."},
      {"letter in the length", ":G10000000000FF\r\n", "'G1' is not a valid hexadecimal value"},
      {"letter in the checksum", ":00000001FG\r\n", "'FG' is not a valid hexadecimal value"},
      {"letters in the data", Lines({":01000000ZZAA\r\n", kEndLine}),
       "'ZZ' is not a valid hexadecimal value"},
      {"sign in the address", Lines({":01+0000055AA\r\n", kEndLine}),
       "'+0' is not a valid hexadecimal value"},
      {"record shorter than its length", Lines({":0300000001\r\n", kEndLine}),
       "'\\x0D\\x0A' is not a valid hexadecimal value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    EXPECT_THROW(ParseHexText(c.text), SilentAbort);
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Texts().first(), "Hex File Read Error.\n\n" + c.error);
    EXPECT_EQ(messages.Shown().first().kind, MsgKind::Error);
  }
}

TEST(HexParse, RecordChecksumIsTheTwosComplementOfTheByteSum) {
  // Each line is a sound record; its last pair is the checksum to be computed.
  const QByteArray lines[] = {
      ":10010000214601360121470136007EFE09D2190140",
      ":0B0010006164647265737320676170A7",
      ":020000040800F2",
      ":020000021000EC",
      ":00000001FF",
      ":01000000FF00",  // the sum wraps to 0: checksum 00, not 0x100
      ":0200FFFF0000",
  };
  for (const QByteArray& line : lines) {
    SCOPED_TRACE(line.toStdString());
    const QByteArray bytes = QByteArray::fromHex(line.mid(1));
    IntelHexRecord record;
    record.length = static_cast<std::uint8_t>(bytes[0]);
    record.address = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[1]) << 8 |
                                                static_cast<std::uint8_t>(bytes[2]));
    record.type = static_cast<std::uint8_t>(bytes[3]);
    for (int i = 0; i < record.length; ++i) record.data[i] = static_cast<std::uint8_t>(bytes[4 + i]);
    record.checksum = 0x5A;
    RecordChecksum(record);
    EXPECT_EQ(record.checksum, static_cast<std::uint8_t>(bytes.back()));
  }
}

TEST(HexParse, RecordsRenderBackToTheSameText) {
  EXPECT_EQ(HexRecordsToText(ParseHexText(kSampleText.toLower())), kSampleText);
}

// ---------------------------------------------------------------------------------------------------------
// Records to image

struct ImagePart {
  qsizetype at;
  QByteArray bytes;
};

QByteArray ImageOf(qsizetype size, std::initializer_list<ImagePart> parts) {
  QByteArray image = Blank(size);
  for (const ImagePart& p : parts) image.replace(p.at, p.bytes.size(), p.bytes);
  return image;
}

TEST(HexImage, PlacesDataAtItsAddressOverBlankBytes) {
  const struct {
    const char* name;
    QByteArray text;
    QByteArray image;
  } cases[] = {
      {"gap between two records", Lines({Line(0, 0x0000, "1122"), Line(0, 0x0010, "33"), kEndLine}),
       ImageOf(0x11, {{0, Hex("1122")}, {0x10, Hex("33")}})},
      {"records out of address order", Lines({Line(0, 0x0008, "AA"), Line(0, 0x0000, "BB"), kEndLine}),
       ImageOf(9, {{0, Hex("BB")}, {8, Hex("AA")}})},
      {"a lower record does not shorten the image",
       Lines({Line(0, 0x0020, "01"), Line(0, 0x0000, "0203"), kEndLine}),
       ImageOf(0x21, {{0, Hex("0203")}, {0x20, Hex("01")}})},
      {"extended segment address", Lines({Line(2, 0, "1000"), Line(0, 0x0004, "CC"), kEndLine}),
       ImageOf(0x10005, {{0x10004, Hex("CC")}})},
      {"segment base after data at base 0",
       Lines({Line(0, 0, "01"), Line(2, 0, "0001"), Line(0, 0, "02"), kEndLine}),
       ImageOf(0x11, {{0, Hex("01")}, {0x10, Hex("02")}})},
      {"extended linear address", Lines({Line(4, 0, "0001"), Line(0, 0x0002, "DD"), kEndLine}),
       ImageOf(0x10003, {{0x10002, Hex("DD")}})},
      {"first data at 0x08000000 is relative to it",
       Lines({Line(4, 0, "0800"), Line(0, 0, "DEADBEEF"), kEndLine}), Hex("DEADBEEF")},
      {"relative image with a data offset", Lines({Line(4, 0, "0800"), Line(0, 0x1000, "AB"), kEndLine}),
       ImageOf(0x1001, {{0x1000, Hex("AB")}})},
      {"relative image over two linear bases",
       Lines(
           {Line(4, 0, "0800"), Line(0, 0x0010, "01"), Line(4, 0, "0801"), Line(0, 0x0002, "02"), kEndLine}),
       ImageOf(0x10003, {{0x10, Hex("01")}, {0x10002, Hex("02")}})},
      {"repeating the same base is allowed",
       Lines({Line(2, 0, "1000"), Line(0, 0, "01"), Line(2, 0, "1000"), Line(0, 1, "02"), kEndLine}),
       ImageOf(0x10002, {{0x10000, Hex("0102")}})},
      {"start address records have no effect",
       Lines({Line(3, 0, "00001234"), Line(0, 0, "01"), Line(5, 0, "08000000"), Line(0, 1, "02"), kEndLine}),
       Hex("0102")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    EXPECT_EQ(HexRecordsToImage(ParseHexText(c.text)), c.image);
    EXPECT_EQ(messages.Count(), 0);
  }
}

TEST(HexImage, NoDataGivesAnEmptyImage) {
  const struct {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"only the end record", kEndLine},
      {"address records only", Lines({Line(4, 0, "0800"), Line(5, 0, "08000000"), kEndLine})},
      {"empty data record at the relative base", Lines({Line(4, 0, "0800"), Line(0, 0, ""), kEndLine})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(HexRecordsToImage(ParseHexText(c.text)).isEmpty());
  }
  EXPECT_TRUE(HexRecordsToImage({}).isEmpty());
}

TEST(HexImage, DescendingAddressRecordsAbortWithMessage) {
  const QString segment = "Unsupported descending Extended Segment Address Record (RECTYP = $02)";
  const QString linear = "Unsupported descending Extended Linear Address Record (RECTYP = $04)";
  const struct {
    const char* name;
    QByteArray text;
    QString error;
  } cases[] = {
      {"segment below segment", Lines({Line(2, 0, "1000"), Line(0, 0, "01"), Line(2, 0, "0800"), kEndLine}),
       segment},
      {"linear below linear", Lines({Line(4, 0, "0002"), Line(0, 0, "01"), Line(4, 0, "0001"), kEndLine}),
       linear},
      {"segment below a linear base", Lines({Line(4, 0, "0001"), Line(2, 0, "0FFF"), kEndLine}), segment},
      {"linear below a segment base", Lines({Line(2, 0, "1000"), Line(4, 0, "0000"), kEndLine}), linear},
      {"linear back to 0 after the relative base",
       Lines({Line(4, 0, "0800"), Line(0, 0, "01"), Line(4, 0, "0000"), Line(0, 0, "02"), kEndLine}), linear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IntelHex records = ParseHexText(c.text);
    ScriptedMessages messages;
    EXPECT_THROW(HexRecordsToImage(records), SilentAbort);
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Texts().first(), c.error + "\n\nOperation aborted");
    EXPECT_EQ(messages.Shown().first().kind, MsgKind::Error);
  }
}

TEST(HexImage, ImagesBeyondTheSizeLimitAreRefused) {
  const struct {
    const char* name;
    QByteArray text;
    qint64 end;  // the image end the records describe
  } cases[] = {
      {"one byte past the limit", Lines({Line(4, 0, "00FF"), Line(0, 0xFFFF, "0102"), kEndLine}),
       kMaxHexImageSize + 1},
      {"data at 16 MiB", Lines({Line(4, 0, "0100"), Line(0, 0, "01"), kEndLine}), kMaxHexImageSize + 1},
      {"0x08010000 is not relative", Lines({Line(4, 0, "0801"), Line(0, 0, "01"), kEndLine}), 0x08010001},
      {"data below the relative base makes it absolute",
       Lines({Line(0, 0, "01"), Line(4, 0, "0800"), Line(0, 0, "02"), kEndLine}), 0x08000001},
      {"relative image past the limit",
       Lines({Line(4, 0, "0800"), Line(0, 0, "01"), Line(4, 0, "0900"), Line(0, 0, "02"), kEndLine}),
       kMaxHexImageSize + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IntelHex records = ParseHexText(c.text);
    ScriptedMessages messages;
    EXPECT_THROW(HexRecordsToImage(records), SilentAbort);
    ASSERT_EQ(messages.Count(), 1);
    const QString text = messages.Texts().first();
    EXPECT_TRUE(text.contains(QString::number(c.end))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(kMaxHexImageSize))) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nOperation aborted")) << text.toStdString();
  }
}

TEST(HexImage, ImagesUpToTheSizeLimitAreBuilt) {
  const struct {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"absolute", Lines({Line(4, 0, "00FF"), Line(0, 0xFFFF, "01"), kEndLine})},
      {"relative",
       Lines({Line(4, 0, "0800"), Line(0, 0, "02"), Line(4, 0, "08FF"), Line(0, 0xFFFF, "01"), kEndLine})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    const QByteArray image = HexRecordsToImage(ParseHexText(c.text));
    ASSERT_EQ(image.size(), kMaxHexImageSize);
    EXPECT_EQ(image.back(), '\x01');
    EXPECT_EQ(messages.Count(), 0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Image to records

TEST(HexRecords, CutsTheImageIntoRecordsOfSixteen) {
  const struct {
    const char* name;
    QByteArray image;
    quint32 start;
    bool skipBlank;
    QStringList records;  // data records, before the end record
  } cases[] = {
      {"empty image", {}, 0, false, {}},
      {"blank image with skipBlank", Blank(20), 0, true, {}},
      {"blank image without skipBlank",
       Blank(20),
       0,
       false,
       {"0000:FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0010:FFFFFFFF"}},
      {"seventeen bytes",
       Hex("000102030405060708090A0B0C0D0E0F10"),
       0,
       true,
       {"0000:000102030405060708090A0B0C0D0E0F", "0010:10"}},
      {"leading blanks are skipped", Hex("FFFF0102"), 0, true, {"0002:0102"}},
      {"leading blanks are kept without skipBlank", Hex("FFFF0102"), 0, false, {"0000:FFFF0102"}},
      {"a short blank run stays in the record", Hex("01FFFF02"), 0, true, {"0000:01FFFF02"}},
      {"a blank run longer than the room ends the record",
       Hex("0102030405060708090A") + Blank(7) + Hex("0B"),
       0,
       true,
       {"0000:0102030405060708090A", "0011:0B"}},
      {"a blank run that just fits stays",
       Hex("0102030405060708090A") + Blank(6) + Hex("0B"),
       0,
       true,
       {"0000:0102030405060708090AFFFFFFFFFFFF", "0010:0B"}},
      {"room counts from the record's own start",
       Hex("FF01") + Blank(15) + Hex("02"),
       0,
       true,
       {"0001:01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0011:02"}},
      {"a fitting blank run at the end is written", Hex("01FF"), 0, true, {"0000:01FF"}},
      {"a long blank run at the end is dropped", Hex("01") + Blank(16), 0, true, {"0000:01"}},
      {"start address", Hex("AABBCC"), 0x1A00, false, {"1A00:AABBCC"}},
      {"start address with skipped blanks", Hex("FF01"), 0x0100, true, {"0101:01"}},
      {"addresses wrap at 64 KB",
       Hex("000102030405060708090A0B0C0D0E0F10111213"),
       0xFFF8,
       false,
       {"FFF8:000102030405060708090A0B0C0D0E0F", "0008:10111213"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IntelHex records = ImageToHexRecords(c.image, c.start, c.skipBlank);
    ASSERT_FALSE(records.empty());
    const IntelHexRecord& end = records.back();
    EXPECT_EQ(end.type, HexRecordType::EndOfFile);
    EXPECT_EQ(end.length, 0);
    EXPECT_EQ(end.address, 0);
    EXPECT_EQ(end.checksum, 0xFF);
    QStringList shown;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
      EXPECT_EQ(records[i].type, HexRecordType::Data);
      EXPECT_TRUE(ChecksumHolds(records[i])) << Show(records[i]).toStdString();
      shown << Show(records[i]);
    }
    EXPECT_EQ(shown, c.records);
  }
}

// 70 000 bytes of varied values, none of them blank.
QByteArray VariedImage(qsizetype size) {
  QByteArray image(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) image[i] = static_cast<char>(i % 251);
  return image;
}

TEST(HexRecords, SecondSegmentFollowsOneExtendedSegmentRecord) {
  const QByteArray image = VariedImage(70000);
  const IntelHex records = ImageToHexRecords(image, 0, false);

  // 4096 records fill the first segment; 4464 bytes remain for the second.
  ASSERT_EQ(records.size(), 4096u + 1 + 279 + 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const IntelHexRecord& r = records[i];
    EXPECT_TRUE(ChecksumHolds(r)) << i;
    if (i == 4096) {
      EXPECT_EQ(r.type, HexRecordType::ExtendedSegmentAddress);
      EXPECT_EQ(r.length, 2);
      EXPECT_EQ(r.address, 0);
      EXPECT_EQ(r.data[0], 0x10);
      EXPECT_EQ(r.data[1], 0x00);
    } else if (i + 1 < records.size()) {
      const std::size_t inSegment = i < 4096 ? i : i - 4097;
      ASSERT_EQ(r.type, HexRecordType::Data) << i;
      EXPECT_EQ(r.address, inSegment * 16) << i;
      EXPECT_EQ(r.length, 16) << i;
    }
  }
  EXPECT_EQ(records.back().type, HexRecordType::EndOfFile);
  EXPECT_EQ(HexRecordsToImage(records), image);
}

TEST(HexRecords, SegmentsSplitRecordsAndBlankSegmentsKeepTheirAddressRecord) {
  // Segment 0 ends in a record that would run over the boundary, segment 1 is blank, segment 2 holds a
  // byte behind two blank ones.
  QByteArray image = Blank(0x20003);
  image.replace(0xFFF8, 16, VariedImage(16));
  image[0x20002] = '\x42';
  const IntelHex records = ImageToHexRecords(image, 0, true);

  QStringList shown;
  for (const IntelHexRecord& r : records) {
    EXPECT_TRUE(ChecksumHolds(r));
    shown << QString::number(r.type) + "/" + Show(r);
  }
  EXPECT_EQ(shown, QStringList({"0/FFF8:0001020304050607", "2/0000:1000", "0/0000:08090A0B0C0D0E0F",
                                "2/0000:2000", "0/0002:42", "1/0000:"}));
  EXPECT_EQ(HexRecordsToImage(records), image);
}

TEST(HexRecords, ImagesPastWhatSegmentAddressesReachAreRefused) {
  // The last segment value that fits is 0xF000; one byte more would need 0x10000.
  const QByteArray largest = Blank(0x100000);
  EXPECT_EQ(ImageToHexRecords(largest, 0, false).size(), std::size_t(0x100000 / 16 + 15 + 1));
  try {
    ImageToHexRecords(Blank(0x100001), 0, false);
    ADD_FAILURE() << "a 1 MiB + 1 image was written";
  } catch (const OperationError& e) {
    EXPECT_TRUE(e.Text().contains(QStringLiteral("1048577 bytes"))) << e.Text().toStdString();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Files

TEST(HexFiles, WritesCrLfLinesInUpperCase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath("small.hex");
  EXPECT_TRUE(WriteHexFile(Hex("0102ABCD"), 0, fileName, false));
  EXPECT_EQ(ReadAll(fileName), QByteArray(":040000000102ABCD81\r\n:00000001FF\r\n"));
}

TEST(HexFiles, RoundTripGivesTheSameImage) {
  // Three segments of varied bytes with blank runs of every length up to 40, ending in a non-blank byte.
  QByteArray image = VariedImage(150000);
  for (qsizetype at = 100, run = 1; at + run < image.size() - 1; at += 977, run = run % 40 + 1)
    image.replace(at, run, Blank(run));

  for (const bool skipBlank : {false, true}) {
    SCOPED_TRACE(skipBlank ? "skipBlank" : "every byte");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath("image.hex");
    ScriptedMessages messages;
    ASSERT_TRUE(WriteHexFile(image, 0, fileName, skipBlank));
    EXPECT_EQ(ReadHexFileImage(fileName), image);
    EXPECT_EQ(messages.Count(), 0);

    const QByteArray text = ReadAll(fileName);
    EXPECT_EQ(text.count("\r\n"), text.count('\n'));
    EXPECT_TRUE(text.endsWith(kEndLine));
    for (const char c : text) {
      const bool allowed =
          c == ':' || c == '\r' || c == '\n' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      ASSERT_TRUE(allowed) << "character " << int(c);
    }
    EXPECT_EQ(HexRecordsToText(ReadHexFileRecords(fileName)), text);
  }
}

TEST(HexFiles, NothingToWriteLeavesTheFileAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString absent = dir.filePath("absent.eep");
  EXPECT_FALSE(WriteHexFile(Blank(20), 0, absent, true));
  EXPECT_FALSE(QFileInfo::exists(absent));

  const QString present = dir.filePath("present.eep");
  WriteAll(present, "old contents");
  EXPECT_FALSE(WriteHexFile(Blank(20), 0, present, true));
  EXPECT_FALSE(WriteHexRecords({}, present));
  EXPECT_EQ(ReadAll(present), QByteArray("old contents"));
}

TEST(HexFiles, WritingReplacesTheWholeFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath("settings.eep");
  WriteAll(fileName, QByteArray(4000, 'x'));
  ASSERT_TRUE(WriteHexFile(Hex("55"), 0, fileName, true));
  EXPECT_EQ(ReadAll(fileName), Lines({Line(0, 0, "55"), kEndLine}));
}

TEST(HexFiles, FileThatCannotBeWrittenOrReadNamesTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString inMissingFolder = dir.filePath("missing/folder/out.hex");
  const QString folder = dir.path();

  for (const QString& fileName : {inMissingFolder, folder}) {
    SCOPED_TRACE(fileName.toStdString());
    try {
      WriteHexFile(Hex("0102"), 0, fileName, false);
      ADD_FAILURE() << "no OperationError on writing";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(fileName))) << e.Text().toStdString();
    }
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));

  for (const QString& fileName : {dir.filePath("absent.hex"), folder}) {
    SCOPED_TRACE(fileName.toStdString());
    try {
      ReadFileText(fileName);
      ADD_FAILURE() << "no OperationError on reading";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(fileName))) << e.Text().toStdString();
    }
    EXPECT_THROW(ReadHexFileImage(fileName), OperationError);
  }
}

TEST(HexFiles, MalformedFileAbortsAfterTheMessage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath("broken.hex");
  WriteAll(fileName, Lines({Line(0, 0, "55")}));
  ScriptedMessages messages;
  EXPECT_THROW(ReadHexFileImage(fileName), SilentAbort);
  EXPECT_EQ(messages.Texts(), QStringList({"Hex File Read Error.\n\nMissing End Record."}));
}

}  // namespace
