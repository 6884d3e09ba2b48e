/*
 * Tests the Intel HEX code: parsing text into records, building a byte image from records with
 * 0xFF in unused bytes, cutting an image into records with segment and linear address records, the
 * file readers and writers, and agreement with objcopy. Test input is built with Line, which
 * computes each record's checksum, and results are compared through Show and ImageOf. Malformed
 * input shows a message and then throws SilentAbort. ScriptedMessages, created before the calls it
 * should watch, collects those messages so each case can check their count and text. Failures to
 * read or write a file throw OperationError, which names the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <utility>

#include "base/Errors.h"
#include "base/IntelHex.h"
#include "base/Messages.h"
#include "support/CliRun.h"
#include "support/ScriptedMessages.h"

using namespace quorix;

namespace {

// Turns a string of hex digits into bytes, so test data can be written as hex.
QByteArray Hex(const char* digits) {
  return QByteArray::fromHex(digits);
}

// 0xFF is the blank byte: gaps between records read back as it, and skipBlank leaves it out when
// writing.
QByteArray Blank(qsizetype count) {
  return QByteArray(count, static_cast<char>(0xFF));
}

// One record line with its checksum, for building test input.
QByteArray Line(int type, int address, const char* dataDigits) {
  // Fields are packed as length, address high byte, address low byte, type and data; only the low
  // 16 bits of address are kept.
  const QByteArray data = Hex(dataDigits);
  QByteArray bytes;
  bytes.append(static_cast<char>(data.size()));
  bytes.append(static_cast<char>(address >> 8));
  bytes.append(static_cast<char>(address & 0xFF));
  bytes.append(static_cast<char>(type));
  bytes.append(data);
  // The checksum is the byte sum negated modulo 256. Line(1, 0, "") sums 00+00+00+01 = 1 and
  // appends 0xFF, which gives exactly the text of kEndLine.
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
  // Each 16-bit address adds both of its bytes. A record holds at most 255 data bytes plus five
  // field bytes, so the unsigned sum cannot overflow.
  unsigned sum = r.length + (r.address >> 8) + (r.address & 0xFF) + r.type + r.checksum;
  for (int i = 0; i < r.length; ++i) sum += r.data[i];
  return (sum & 0xFF) == 0;
}

// An absent or unreadable file reads as empty, so two absent files compare equal.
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
// The data bytes of kSampleText's four records, in order. Because they start at 0x0100, the image
// is 0x100 blank bytes followed by these bytes.
const QByteArray kSampleData =
    Hex("214601360121470136007EFE09D21901"
        "2146017E17C20001FF5F160021480119"
        "194E79234623965778239EDA3F01B2CA"
        "3F0156702B5E712B722B732146013421");

// ---------------------------------------------------------------------------------------------------------
// Parsing

TEST(HexParse, ReadsEveryFieldOfEachRecord) {
  // Created before the parse, so any message the parse shows is counted.
  ScriptedMessages messages;
  const IntelHex records =
      ParseHexText(":0B0010006164647265737320676170A7\r\n:020000040800F2\r\n:00000001FF\r\n");
  // The end record is kept as a record of its own, so three lines give three records.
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
    // Each case gets its own ScriptedMessages, so counts do not carry over from one case to the
    // next.
    ScriptedMessages messages;
    const QByteArray image = HexRecordsToImage(ParseHexText(c.text));
    // Whatever lies between records is skipped until the next record mark, so every variant gives
    // the same image.
    EXPECT_EQ(image, Blank(0x100) + kSampleData);
    EXPECT_EQ(messages.Count(), 0);
  }
}

// An empty text or file has no end record: it is refused as a file cut short is.
TEST(HexParse, AnEmptyTextOrFileIsMissingItsEndRecord) {
  ScriptedMessages messages;
  EXPECT_THROW(ParseHexText(QByteArray()), SilentAbort);
  EXPECT_THROW(HexTextToImage(QByteArray()), SilentAbort);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath("empty.hex");
  WriteAll(fileName, QByteArray());
  EXPECT_THROW(ReadHexFileImage(fileName), SilentAbort);
  EXPECT_THROW(ReadHexFileImageHead(fileName, 16), SilentAbort);
  // Each of the four calls shows the same message once.
  EXPECT_EQ(messages.Texts(), QStringList(4, QStringLiteral("Hex File Read Error.\n\nMissing End Record.")));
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
    // Reading stops at the end record. Only the record before it and the end record are kept, and
    // nothing after the end record is checked.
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
  // A mark with nothing after it counts as a missing end record, while ":0" already counts as a
  // record cut short. Text before the first mark is refused, unlike text between records. In the
  // short record ":0300000001", the reader takes the line break as the second data byte and names
  // it in escaped form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    EXPECT_THROW(ParseHexText(c.text), SilentAbort);
    EXPECT_THROW(HexTextToImage(c.text), SilentAbort);
    // Each call shows its own message, so the two calls give exactly two.
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Texts()[0], "Hex File Read Error.\n\n" + c.error);
    EXPECT_EQ(messages.Texts()[1], "Hex File Read Error.\n\n" + c.error);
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
    // The hex digits after the mark become the length, the address, the type, the data and, as the
    // last byte, the expected checksum.
    const QByteArray bytes = QByteArray::fromHex(line.mid(1));
    IntelHexRecord record;
    record.length = static_cast<std::uint8_t>(bytes[0]);
    record.address = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[1]) << 8 |
                                                static_cast<std::uint8_t>(bytes[2]));
    record.type = static_cast<std::uint8_t>(bytes[3]);
    for (int i = 0; i < record.length; ++i) record.data.push_back(static_cast<std::uint8_t>(bytes[4 + i]));
    // RecordChecksum writes into record.checksum. Starting it at 0x5A means a checksum left
    // unchanged cannot pass.
    record.checksum = 0x5A;
    RecordChecksum(record);
    EXPECT_EQ(record.checksum, static_cast<std::uint8_t>(bytes.back()));
  }
}

TEST(HexParse, RecordsRenderBackToTheSameText) {
  // Lower-case input comes back in upper case with CR LF line ends, the form the writer uses.
  EXPECT_EQ(HexRecordsToText(ParseHexText(kSampleText.toLower())), kSampleText);
}

// ---------------------------------------------------------------------------------------------------------
// Records to image

struct ImagePart {
  qsizetype at;
  QByteArray bytes;
};

// A blank image of size bytes, with each part written over it at its offset.
QByteArray ImageOf(qsizetype size, std::initializer_list<ImagePart> parts) {
  QByteArray image = Blank(size);
  for (const ImagePart& p : parts) image.replace(p.at, p.bytes.size(), p.bytes);
  return image;
}

TEST(HexImage, PlacesDataAtItsAddressOverBlankBytes) {
  // The image runs from 0 to the last given byte. A segment base is the record's value times 16
  // and a linear base is its value times 65536, so segment 0x1000 puts data at 0x0004 at 0x10004.
  // When the first base is linear 0x0800 and no data comes before it, offsets count from
  // 0x08000000, so data at 0x1000 under that base lands at 0x1000. An empty data record still
  // extends the image to its own address, here 0xF000.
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
      {"an empty data record far past the data extends the image with blank bytes",
       Lines({Line(0, 0x10, "01"), Line(0, 0xF000, ""), kEndLine}), ImageOf(0xF000, {{0x10, Hex("01")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    EXPECT_EQ(HexRecordsToImage(ParseHexText(c.text)), c.image);
    // HexTextToImage must agree with parsing followed by HexRecordsToImage.
    EXPECT_EQ(HexTextToImage(c.text), c.image);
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
    // Address and start records describe no byte, and an empty data record at the relative base
    // ends the image at offset 0.
    EXPECT_TRUE(HexRecordsToImage(ParseHexText(c.text)).isEmpty());
  }
  // An empty record list needs no end record here.
  EXPECT_TRUE(HexRecordsToImage({}).isEmpty());
}

TEST(HexImage, DescendingAddressRecordsAbortWithMessage) {
  const QString segment = "Unsupported descending Extended Segment Address Record (RECTYP = $02)";
  const QString linear = "Unsupported descending Extended Linear Address Record (RECTYP = $04)";
  // A base is refused when it falls below the base before it, whatever kinds the two are. Linear
  // 0x0001 sets 0x10000, and a following segment 0x0FFF sets 0xFFF0, which is lower. The message
  // names the kind of the refused record.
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
    // The text parses without complaint; the fault appears only when bases are applied, so
    // messages are counted from that point on.
    const IntelHex records = ParseHexText(c.text);
    ScriptedMessages messages;
    EXPECT_THROW(HexRecordsToImage(records), SilentAbort);
    EXPECT_THROW(HexTextToImage(c.text), SilentAbort);
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Texts()[0], c.error + "\n\nOperation aborted");
    EXPECT_EQ(messages.Texts()[1], c.error + "\n\nOperation aborted");
    EXPECT_EQ(messages.Shown().first().kind, MsgKind::Error);
  }
}

TEST(HexImage, RecordTypesInAnyOrderThatDescribesEachByteOnce) {
  // Any order passes as long as no byte is described twice. A segment base set back to 0 is
  // accepted when a higher linear base follows: segment 0xF000 covers 0xF0000 to 0xFFFFF, and
  // linear 0x0010 then starts at 0x100000. Start records may come anywhere, and data under one
  // base may come in any order.
  const struct {
    const char* name;
    QByteArray text;
    QByteArray image;
  } cases[] = {
      {"segment base cleared before a linear base",
       Lines({Line(2, 0, "F000"), Line(0, 0xFFFF, "01"), Line(2, 0, "0000"), Line(4, 0, "0010"),
              Line(0, 0, "02"), kEndLine}),
       ImageOf(0x100001, {{0xFFFFF, Hex("0102")}})},
      {"cleared segment base, then linear bases on",
       Lines({Line(2, 0, "1000"), Line(0, 0, "01"), Line(2, 0, "0000"), Line(4, 0, "0002"), Line(0, 0, "02"),
              Line(4, 0, "0003"), Line(0, 1, "03"), kEndLine}),
       ImageOf(0x30002, {{0x10000, Hex("01")}, {0x20000, Hex("02")}, {0x30001, Hex("03")}})},
      {"relative image with a cleared segment base",
       Lines({Line(4, 0, "0800"), Line(0, 0, "01"), Line(2, 0, "0000"), Line(4, 0, "0801"), Line(0, 0, "02"),
              kEndLine}),
       ImageOf(0x10001, {{0, Hex("01")}, {0x10000, Hex("02")}})},
      {"start records first and between",
       Lines({Line(5, 0, "00000100"), Line(3, 0, "00000100"), Line(0, 2, "02"), Line(5, 0, "00000000"),
              Line(0, 0, "0001"), kEndLine}),
       Hex("000102")},
      {"data records from the top down",
       Lines({Line(0, 0x20, "03"), Line(0, 0x10, "02"), Line(0, 0x00, "01"), kEndLine}),
       ImageOf(0x21, {{0, Hex("01")}, {0x10, Hex("02")}, {0x20, Hex("03")}})},
      {"an address record with a short data field reads zeros",
       Lines({Line(2, 0, "10"), Line(0, 0x0001, "AA"), kEndLine}), ImageOf(0x10002, {{0x10001, Hex("AA")}})},
  };
  // The one-byte segment record "10" reads as 0x1000 with the missing low byte taken as 0. Its
  // base is therefore 0x10000, and the AA lands at 0x10001.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    EXPECT_EQ(HexRecordsToImage(ParseHexText(c.text)), c.image);
    EXPECT_EQ(HexTextToImage(c.text), c.image);
    EXPECT_EQ(messages.Count(), 0);
  }
}

TEST(HexImage, BytesDescribedAgainAreRefusedAsDescendingRecords) {
  const QString segment = "Unsupported descending Extended Segment Address Record (RECTYP = $02)";
  const QString linear = "Unsupported descending Extended Linear Address Record (RECTYP = $04)";
  // A segment base cleared to 0 must be followed directly by a higher linear base; data, the end
  // record, another segment base or a start record right after it are refused. That linear base
  // must also lie above every base before the clearing. So linear 0x0001 after segment 0x2000
  // fails, and in that case the message names the segment record.
  const struct {
    const char* name;
    QByteArray text;
    QString error;
  } cases[] = {
      {"cleared segment base followed by data",
       Lines({Line(2, 0, "1000"), Line(0, 0, "01"), Line(2, 0, "0000"), Line(0, 0, "02"), kEndLine}),
       segment},
      {"cleared segment base before the end", Lines({Line(2, 0, "1000"), Line(2, 0, "0000"), kEndLine}),
       segment},
      {"cleared segment base followed by a segment base",
       Lines({Line(2, 0, "2000"), Line(2, 0, "0000"), Line(2, 0, "3000"), kEndLine}), segment},
      {"cleared segment base followed by a start record",
       Lines({Line(2, 0, "2000"), Line(2, 0, "0000"), Line(5, 0, "00000000"), Line(4, 0, "0003"), kEndLine}),
       segment},
      {"linear base below the cleared segment base",
       Lines({Line(2, 0, "2000"), Line(0, 0, "01"), Line(2, 0, "0000"), Line(4, 0, "0001"), Line(0, 0, "02"),
              kEndLine}),
       segment},
      {"linear base below the one before the cleared segment base",
       Lines({Line(4, 0, "0003"), Line(2, 0, "0000"), Line(4, 0, "0002"), kEndLine}), segment},
      {"linear base below a linear base, with 0 as its value",
       Lines({Line(4, 0, "0001"), Line(0, 0, "01"), Line(4, 0, "0000"), Line(0, 0, "02"), kEndLine}), linear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    EXPECT_THROW(HexRecordsToImage(ParseHexText(c.text)), SilentAbort);
    EXPECT_THROW(HexTextToImage(c.text), SilentAbort);
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Texts()[0], c.error + "\n\nOperation aborted");
    EXPECT_EQ(messages.Texts()[1], c.error + "\n\nOperation aborted");
  }
}

// A byte given twice must be given the same value both times; records of unknown types mean nothing.
TEST(HexImage, TwoValuesForOneAddressAreRefusedTheSameValueTwiceIsNot) {
  // Overlapping records are compared byte by byte, with 0xFF counting as a value, and the first
  // address that holds two values is named. The address is the file's own, so offset 0x10 in a
  // relative image is reported as 0x8000010. In the overlap case, 0x0FE to 0x101 hold 01 02 03 04
  // and the second record gives 03 99 from 0x100, so 0x0101 is named.
  const struct {
    const char* name;
    QByteArray text;
    QString error;     // "" when the file is sound
    QByteArray image;  // of a sound file
  } cases[] = {
      {"the same record twice", Lines({Line(0, 0x100, "0102"), Line(0, 0x100, "0102"), kEndLine}), "",
       ImageOf(0x102, {{0x100, Hex("0102")}})},
      {"records that overlap with the same bytes",
       Lines({Line(0, 0x100, "010203"), Line(0, 0x102, "0304"), kEndLine}), "",
       ImageOf(0x104, {{0x100, Hex("01020304")}})},
      {"a given 0xFF given again as 0xFF", Lines({Line(0, 0, "FF"), Line(0, 0, "FF"), kEndLine}), "",
       Hex("FF")},
      {"unknown record types are kept and mean nothing",
       Lines({Line(0, 0, "01"), Line(7, 0, "0203"), Line(0x42, 0, "04"), kEndLine}), "", Hex("01")},
      {"the last record gives another value",
       Lines({Line(0, 0x100, "55"), Line(0, 0x100, "AA"), kEndLine}),
       "the file gives 0x0100 two values",
       {}},
      {"a blank byte given over data",
       Lines({Line(0, 0x100, "55"), Line(0, 0x100, "FF"), kEndLine}),
       "the file gives 0x0100 two values",
       {}},
      {"the first differing byte of an overlap is named",
       Lines({Line(0, 0x0FE, "01020304"), Line(0, 0x100, "0399"), kEndLine}),
       "the file gives 0x0101 two values",
       {}},
      {"an earlier record given again further down",
       Lines({Line(0, 0x200, "01"), Line(0, 0x100, "0000"), Line(0, 0x1FF, "0002"), kEndLine}),
       "the file gives 0x0200 two values",
       {}},
      {"the same address through two kinds of base",
       Lines({Line(2, 0, "1000"), Line(0, 0x100, "01"), Line(4, 0, "0001"), Line(0, 0x100, "02"), kEndLine}),
       "the file gives 0x10100 two values",
       {}},
      {"the file's address in a relative image",
       Lines({Line(4, 0, "0800"), Line(0, 0x10, "01"), Line(0, 0x10, "02"), kEndLine}),
       "the file gives 0x8000010 two values",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    if (c.error.isEmpty()) {
      EXPECT_EQ(HexRecordsToImage(ParseHexText(c.text)), c.image);
      EXPECT_EQ(HexTextToImage(c.text), c.image);
      EXPECT_EQ(messages.Count(), 0);
      continue;
    }
    EXPECT_THROW(HexRecordsToImage(ParseHexText(c.text)), SilentAbort);
    EXPECT_THROW(HexTextToImage(c.text), SilentAbort);
    // Unlike a descending base, this fault is reported under the read-error heading.
    EXPECT_EQ(messages.Texts(), QStringList(2, "Hex File Read Error.\n\n" + c.error))
        << messages.Texts().join(QLatin1Char('|')).toStdString();
  }
}

// The runs of a file are the bytes its data records give: a gap is no data, a given 0xFF is.
TEST(HexImage, RunsAreTheBytesTheRecordsGive) {
  const auto show = [](const std::vector<HexRun>& runs) {
    QStringList shown;
    for (const HexRun& r : runs)
      shown << QStringLiteral("%1:%2").arg(r.address, 0, 16).arg(QString::fromLatin1(r.bytes.toHex()));
    return shown.join(QLatin1Char(' '));
  };
  // Runs hold only bytes that records give, so an empty record far off adds nothing here, although
  // it lengthens the image. Touching or overlapping records merge, runs come out in address order
  // whatever the record order, and a relative image gives offsets from its base. The 0x42 bytes
  // from 0x3F end at 0x80, so they reach into three 64-byte words.
  const struct {
    const char* name;
    QByteArray text;
    QString runs;
  } cases[] = {
      {"no data", kEndLine, ""},
      {"one record at 0x1000", Lines({Line(0, 0x1000, "0102"), kEndLine}), "1000:0102"},
      {"records that meet join", Lines({Line(0, 0x10, "01"), Line(0, 0x11, "02"), kEndLine}), "10:0102"},
      {"overlapping records join", Lines({Line(0, 0x10, "0102"), Line(0, 0x11, "0203"), kEndLine}),
       "10:010203"},
      {"a gap parts them, out of order too",
       Lines({Line(0, 0x90, "ff"), Line(0, 0x3e, "0102"), Line(0, 0x41, "03"), kEndLine}),
       "3e:0102 41:03 90:ff"},
      {"runs across the 64-byte words of the coverage",
       Lines({Line(0, 0x3f, QByteArray(0x42 * 2, 'A').constData()), Line(0, 0x100, "01"), kEndLine}),
       QStringLiteral("3f:") + QString(0x42 * 2, QLatin1Char('a')) + QStringLiteral(" 100:01")},
      {"relative image", Lines({Line(4, 0, "0800"), Line(0, 0x20, "05"), kEndLine}), "20:05"},
      {"an empty data record far past the data gives nothing",
       Lines({Line(0, 0x10, "01"), Line(0, 0x4000, ""), kEndLine}), "10:01"},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(HexTextToRuns(c.text)), c.runs);
    // The same text is written to a file, and the file reader must give the same runs.
    WriteAll(dir.filePath("runs.hex"), c.text);
    EXPECT_EQ(show(ReadHexFileRuns(dir.filePath("runs.hex"))), c.runs);
  }
}

TEST(HexImage, AMalformedTextIsReportedBeforeAddressFaultsAndAFaultBeforeTheSize) {
  const QString segment = "Unsupported descending Extended Segment Address Record (RECTYP = $02)";
  // Only one message is expected. A checksum error wins over a descending base before it, a
  // missing end record wins over an oversize image, and a descending base wins over an oversize
  // image. So the whole text is checked first, then the bases, then the size.
  const struct {
    const char* name;
    QByteArray text;
    QString message;
  } cases[] = {
      {"checksum error after a descending record",
       Lines({Line(2, 0, "1000"), Line(2, 0, "0800"), ":0100000055AB\r\n", kEndLine}),
       "Hex File Read Error.\n\nChecksum error."},
      {"no end record after data past the limit", Lines({Line(4, 0, "0100"), Line(0, 0, "01")}),
       "Hex File Read Error.\n\nMissing End Record."},
      {"descending record after data past the limit",
       Lines({Line(4, 0, "0100"), Line(0, 0, "01"), Line(2, 0, "0800"), kEndLine}),
       segment + "\n\nOperation aborted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages messages;
    EXPECT_THROW(HexTextToImage(c.text), SilentAbort);
    EXPECT_EQ(messages.Texts(), QStringList{c.message});
  }
}

TEST(HexImage, ImagesBeyondTheSizeLimitAreRefused) {
  // The limit is 16 MiB. Linear 0x00FF plus address 0xFFFF is 0xFFFFFF, so two bytes there end at
  // 0x1000001, one past the limit. Data first at 0x08010000 gets no relative base and needs
  // 0x08010001 bytes. The message gives both the end and the limit in decimal.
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
    // Parsing succeeds before the messages start to be counted; only the two image builds should
    // complain.
    const IntelHex records = ParseHexText(c.text);
    ScriptedMessages messages;
    EXPECT_THROW(HexRecordsToImage(records), SilentAbort);
    EXPECT_THROW(HexTextToImage(c.text), SilentAbort);
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Texts()[0], messages.Texts()[1]);
    const QString text = messages.Texts().first();
    EXPECT_TRUE(text.contains(QString::number(c.end))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(kMaxHexImageSize))) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nOperation aborted")) << text.toStdString();
  }
}

TEST(HexImage, ImagesUpToTheSizeLimitAreBuilt) {
  // In the relative case, 0x08FF0000 + 0xFFFF - 0x08000000 = 0xFFFFFF, so that last byte ends the
  // image exactly at the limit.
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
    EXPECT_EQ(HexTextToImage(c.text), image);
    EXPECT_EQ(messages.Count(), 0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Image to records

TEST(HexRecords, CutsTheImageIntoRecordsOfSixteen) {
  // A record holds up to 16 bytes counted from wherever its data starts, not from 16-byte
  // boundaries. With skipBlank, a blank run inside a record stays only if it fits the room left:
  // after 10 bytes, 6 remain, so 6 blanks stay and 7 end the record. The next record then starts
  // at the next given byte, and trailing blanks follow the same rule. With start 0xFFF8 the second
  // record's address wraps to 0x0008, and no address record is written, since every record but the
  // last is checked to be data.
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
    // Each case ends in an end record with no data and checksum 0xFF.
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
  // Values are i mod 251, so they run from 0 to 250 and are never the blank 0xFF.
  QByteArray image(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) image[i] = static_cast<char>(i % 251);
  return image;
}

TEST(HexRecords, SecondSegmentFollowsOneExtendedSegmentRecord) {
  const QByteArray image = VariedImage(70000);
  const IntelHex records = ImageToHexRecords(image, 0, false);

  // 4096 records fill the first segment; 4464 bytes remain for the second.
  ASSERT_EQ(records.size(), 4096u + 1 + 279 + 1);
  // Index 4096 is the segment record 0x1000, which sets base 0x10000. The 4464 remaining bytes
  // make 279 data records of 16; their index counts from 4097, so their addresses restart at 0.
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
  // The 16 varied bytes at 0xFFF8 cross 0x10000: 8 of them come before segment record 0x1000 and 8
  // after it, at 0x0000. The byte at 0x20002 follows segment 0x2000 at offset 2, with its two
  // leading blanks skipped.
  EXPECT_EQ(shown, QStringList({"0/FFF8:0001020304050607", "2/0000:1000", "0/0000:08090A0B0C0D0E0F",
                                "2/0000:2000", "0/0002:42", "1/0000:"}));
  EXPECT_EQ(HexRecordsToImage(records), image);
}

TEST(HexRecords, PastOneMebibyteTheSegmentBaseIsClearedAndLinearBasesFollow) {
  // The address records of each image, in order, and how many data records it has.
  const struct {
    const char* name;
    qsizetype size;
    QStringList addressRecords;
  } cases[] = {
      {"1 MiB: segments only",
       0x100000,
       {"2/0000:1000", "2/0000:2000", "2/0000:3000", "2/0000:4000", "2/0000:5000", "2/0000:6000",
        "2/0000:7000", "2/0000:8000", "2/0000:9000", "2/0000:A000", "2/0000:B000", "2/0000:C000",
        "2/0000:D000", "2/0000:E000", "2/0000:F000"}},
      {"one byte more",
       0x100001,
       {"2/0000:1000", "2/0000:2000", "2/0000:3000", "2/0000:4000", "2/0000:5000", "2/0000:6000",
        "2/0000:7000", "2/0000:8000", "2/0000:9000", "2/0000:A000", "2/0000:B000", "2/0000:C000",
        "2/0000:D000", "2/0000:E000", "2/0000:F000", "2/0000:0000", "4/0000:0010"}},
      {"two linear segments",
       0x120000,
       {"2/0000:1000", "2/0000:2000", "2/0000:3000", "2/0000:4000", "2/0000:5000", "2/0000:6000",
        "2/0000:7000", "2/0000:8000", "2/0000:9000", "2/0000:A000", "2/0000:B000", "2/0000:C000",
        "2/0000:D000", "2/0000:E000", "2/0000:F000", "2/0000:0000", "4/0000:0010", "4/0000:0011"}},
  };
  // Segment records cover the first MiB in steps of 0x10000, from 0x1000 to 0xF000. One byte past
  // 0xFFFFF sets the segment base back to 0 and goes on with linear base 0x0010, and each further
  // 64 KiB adds a linear record. Every byte is written, so there are size/16 data records rounded
  // up, 65537 for 0x100001 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray image = VariedImage(c.size);
    const IntelHex records = ImageToHexRecords(image, 0, false);
    QStringList addressRecords;
    std::size_t data = 0;
    for (const IntelHexRecord& r : records) {
      EXPECT_TRUE(ChecksumHolds(r));
      if (r.type == HexRecordType::Data)
        ++data;
      else if (r.type != HexRecordType::EndOfFile)
        addressRecords << QString::number(r.type) + "/" + Show(r);
    }
    EXPECT_EQ(addressRecords, c.addressRecords);
    EXPECT_EQ(data, static_cast<std::size_t>((c.size + 15) / 16));
    EXPECT_EQ(records.back().type, HexRecordType::EndOfFile);
    ScriptedMessages messages;
    EXPECT_EQ(HexRecordsToImage(records), image);
    // Both readers must rebuild the image; the text path goes through the writer's own text.
    EXPECT_EQ(HexTextToImage(HexRecordsToText(records)), image);
    EXPECT_EQ(messages.Count(), 0);
  }
}

TEST(HexRecords, ImagesPastTheSizeLimitAreRefused) {
  // The largest image that is written is the largest one that reads back.
  const IntelHex largest = ImageToHexRecords(Blank(kMaxHexImageSize), 0, false);
  // The count is one data record per 16 bytes, plus 255 base records (segments 0x1000 to 0xF000
  // and linear 0x0010 to 0x00FF, 15 + 240), the segment record that clears to 0, and the end
  // record.
  EXPECT_EQ(largest.size(), std::size_t(kMaxHexImageSize / 16 + 255 + 1 + 1));
  // The last data record sits at 0xFFF0 under linear 0x00FF and ends exactly at the limit.
  EXPECT_EQ(largest[largest.size() - 2].address, 0xFFF0);
  try {
    ImageToHexRecords(Blank(kMaxHexImageSize + 1), 0, false);
    ADD_FAILURE() << "a 16 MiB + 1 image was cut into records";
  } catch (const OperationError& e) {
    // The message gives the refused size in bytes.
    EXPECT_TRUE(e.Text().contains(QStringLiteral("16777217 bytes"))) << e.Text().toStdString();
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_THROW(WriteHexFile(Blank(kMaxHexImageSize + 1), 0, dir.filePath("large.hex"), false),
               OperationError);
  // A refused image leaves no file behind.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("large.hex")));
}

// ---------------------------------------------------------------------------------------------------------
// Files

TEST(HexFiles, WritesCrLfLinesInUpperCase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath("small.hex");
  EXPECT_TRUE(WriteHexFile(Hex("0102ABCD"), 0, fileName, false));
  // 0x04 + 0x01 + 0x02 + 0xAB + 0xCD = 0x17F; its low byte 0x7F negated is 0x81, the checksum on
  // the line.
  EXPECT_EQ(ReadAll(fileName), QByteArray(":040000000102ABCD81\r\n:00000001FF\r\n"));
}

TEST(HexFiles, RoundTripGivesTheSameImage) {
  // Three segments of varied bytes with blank runs of every length up to 40, ending in a non-blank byte.
  QByteArray image = VariedImage(150000);
  // Blank runs of 1 to 40 bytes every 977 bytes. The loop condition keeps the last byte a given
  // one, so skipBlank has no trailing blanks to drop.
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
    // Every line feed must follow a carriage return.
    EXPECT_EQ(text.count("\r\n"), text.count('\n'));
    EXPECT_TRUE(text.endsWith(kEndLine));
    // Only marks, line ends and upper-case hex digits may appear.
    for (const char c : text) {
      const bool allowed =
          c == ':' || c == '\r' || c == '\n' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      ASSERT_TRUE(allowed) << "character " << int(c);
    }
    // Reading the records back and rendering them again gives the file's text exactly.
    EXPECT_EQ(HexRecordsToText(ReadHexFileRecords(fileName)), text);
  }
}

TEST(HexFiles, NothingToWriteLeavesTheFileAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString absent = dir.filePath("absent.eep");
  // false means nothing was written: with skipBlank, an all-blank image has no data records, and
  // no file is created.
  EXPECT_FALSE(WriteHexFile(Blank(20), 0, absent, true));
  EXPECT_FALSE(QFileInfo::exists(absent));

  const QString present = dir.filePath("present.eep");
  WriteAll(present, "old contents");
  EXPECT_FALSE(WriteHexFile(Blank(20), 0, present, true));
  // An empty record list writes nothing either, and the old contents stay.
  EXPECT_FALSE(WriteHexRecords({}, present));
  EXPECT_EQ(ReadAll(present), QByteArray("old contents"));
}

TEST(HexFiles, WritingReplacesTheWholeFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath("settings.eep");
  WriteAll(fileName, QByteArray(4000, 'x'));
  ASSERT_TRUE(WriteHexFile(Hex("55"), 0, fileName, true));
  // All 4000 old bytes are gone, not just the start of the file overwritten.
  EXPECT_EQ(ReadAll(fileName), Lines({Line(0, 0, "55"), kEndLine}));
}

TEST(HexFiles, FileThatCannotBeWrittenOrReadNamesTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString inMissingFolder = dir.filePath("missing/folder/out.hex");
  const QString folder = dir.path();

  // Writing into a missing folder and writing over a folder both fail, and the message holds the
  // native path.
  for (const QString& fileName : {inMissingFolder, folder}) {
    SCOPED_TRACE(fileName.toStdString());
    try {
      WriteHexFile(Hex("0102"), 0, fileName, false);
      ADD_FAILURE() << "no OperationError on writing";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(fileName))) << e.Text().toStdString();
    }
  }
  // The failed write does not create the missing folders.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));

  for (const QString& fileName : {dir.filePath("absent.hex"), folder}) {
    SCOPED_TRACE(fileName.toStdString());
    try {
      ReadFileText(fileName);
      ADD_FAILURE() << "no OperationError on reading";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(fileName))) << e.Text().toStdString();
    }
    // A file that cannot be read throws OperationError, unlike malformed text, which throws
    // SilentAbort.
    EXPECT_THROW(ReadHexFileImage(fileName), OperationError);
  }
}

TEST(HexFiles, ABinaryFileIsWrittenAsItsImageWouldBe) {
  // Sizes about the 64 KB pieces the file is read in and the 1 MiB where linear addresses begin.
  QByteArray withRuns = VariedImage(0x30000 + 77);
  // Blank runs of 1 to 40 bytes, one every 3001 bytes.
  for (qsizetype at = 50, run = 1; at + run < withRuns.size(); at += 3001, run = run % 40 + 1)
    withRuns.replace(at, run, Blank(run));
  withRuns.replace(0x10000 - 7, 20, Blank(20));  // a blank run across a piece boundary
  const struct {
    const char* name;
    QByteArray image;
    quint32 start;
    bool skipBlank;
  } cases[] = {
      {"a few bytes", Hex("0102030405"), 0, false},
      {"one piece less a byte", VariedImage(0xFFFF), 0, false},
      {"one piece", VariedImage(0x10000), 0, false},
      {"one piece and a byte", VariedImage(0x10001), 0, false},
      {"1 MiB", VariedImage(0x100000), 0, false},
      {"past 1 MiB", VariedImage(0x120000 + 5), 0, false},
      {"blank runs left out", withRuns, 0, true},
      {"blank runs kept, from 0x100", withRuns, 0x100, false},
      {"blank runs left out, from 0x100", withRuns, 0x100, true},
      {"only blank bytes, left out", Blank(0x20000), 0, true},
      {"empty", QByteArray(), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteAll(dir.filePath("image.bin"), c.image);
    // WriteHexFile on the same bytes is the reference. WriteHexFileOf must give the same answer
    // and the same file, or no file when nothing is written; ReadAll makes two absent files
    // compare equal.
    const bool expected = WriteHexFile(c.image, c.start, dir.filePath("expected.hex"), c.skipBlank);
    const std::optional<bool> written =
        WriteHexFileOf(dir.filePath("image.bin"), c.start, dir.filePath("image.hex"), c.skipBlank);
    // A value means the binary file was converted; nullopt is for files it would not convert.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, expected);
    EXPECT_EQ(QFileInfo::exists(dir.filePath("image.hex")), expected);
    EXPECT_EQ(ReadAll(dir.filePath("image.hex")), ReadAll(dir.filePath("expected.hex")));
  }
}

TEST(HexFiles, ABinaryFileNotConvertedAsItIsReadIsLeftToTheCaller) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pipe = dir.filePath("pipe.bin");
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString large = dir.filePath("large.bin");
  {
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(kMaxHexImageSize + 1));
  }
  // An absent file, a folder, a named pipe and a file one byte over the limit are all left to the
  // caller: the result is nullopt, and neither out.hex nor any file whose name begins with it is
  // left.
  for (const QString& fileName : {dir.filePath("absent.bin"), dir.path(), pipe, large}) {
    SCOPED_TRACE(fileName.toStdString());
    EXPECT_EQ(WriteHexFileOf(fileName, 0, dir.filePath("out.hex"), false), std::nullopt);
    EXPECT_EQ(QDir(dir.path()).entryList({"out.hex*"}, QDir::Files), QStringList());
  }
}

TEST(HexFiles, MalformedFileAbortsAfterTheMessage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath("broken.hex");
  WriteAll(fileName, Lines({Line(0, 0, "55")}));
  ScriptedMessages messages;
  EXPECT_THROW(ReadHexFileImage(fileName), SilentAbort);
  // The whole file is refused, with one message.
  EXPECT_EQ(messages.Texts(), QStringList({"Hex File Read Error.\n\nMissing End Record."}));
}

// A text of many records whose record marks fall at every position of the pieces a file is read in: each
// record is followed by a comment one character longer than the last, up to 37.
QByteArray ShiftingText(const QByteArray& image) {
  const QByteArray text = HexRecordsToText(ImageToHexRecords(image, 0, false));
  QByteArray shifted;
  int pad = 0;
  // Only LF is split, so lines keep their CR. The empty piece after the final LF is skipped, and
  // each record is followed by a line of pad spaces, with pad running from 0 to 37.
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty()) continue;
    shifted += line + "\n" + QByteArray(pad, ' ') + "\n";
    pad = (pad + 1) % 38;
  }
  return shifted;
}

TEST(HexFiles, AFileIsReadInPiecesAsItsTextWouldBe) {
  const QByteArray image = VariedImage(300000);
  const QByteArray sound = ShiftingText(image);
  // The text is over 768 KiB, so a reader working in pieces crosses many piece boundaries.
  ASSERT_GT(sound.size(), 3 * 256 * 1024);
  QByteArray badChecksum = sound;
  // last is the mark of the last data record. 300000 bytes make 18750 full records, so that record
  // starts with ":10". At last + 9, after the mark, length, address and type, lies the first data
  // digit; changing it breaks the record's checksum.
  const qsizetype last = badChecksum.lastIndexOf(":10");
  badChecksum[last + 9] = badChecksum[last + 9] == '0' ? '1' : '0';
  const struct {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"sound", sound},
      {"a checksum error in the last data record", badChecksum},
      {"cut inside the last data record", sound.left(last + 20)},
      {"cut before the end record", sound.left(sound.lastIndexOf(':'))},
      {"a bare mark at the end", sound.left(sound.lastIndexOf(':') + 1)},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString fileName = dir.filePath("pieces.hex");
    WriteAll(fileName, c.text);
    // Both reads start from an empty result and swallow SilentAbort, so a failing case compares
    // two empty images and the two lists of messages.
    ScriptedMessages fromText;
    QByteArray expected;
    try {
      expected = HexTextToImage(c.text);
    } catch (const SilentAbort&) {
    }
    ScriptedMessages fromFile;
    QByteArray read;
    try {
      read = ReadHexFileImage(fileName);
    } catch (const SilentAbort&) {
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(fromFile.Texts(), fromText.Texts());
  }
  // The sound text still decodes to the image, so the padding lines are skipped.
  EXPECT_EQ(HexTextToImage(sound), image);
}

TEST(HexFiles, TheHeadOfAFileIsReadOnlyAsFarAsNeeded) {
  // 0x2000 bytes in ascending records; what follows the record that reaches 0x1A70 is never read.
  QByteArray image = VariedImage(0x2000);
  const QByteArray text = HexRecordsToText(ImageToHexRecords(image, 0, true));
  // Record ":101A6000" covers 0x1A60 to 0x1A6F, so it is the one that reaches 0x1A70; head ends
  // just before the mark that follows it.
  const qsizetype reaching = text.indexOf(":101A6000");
  ASSERT_GT(reaching, 0);
  const qsizetype afterReaching = text.indexOf(':', reaching + 1);
  const QByteArray head = text.left(afterReaching);
  const QByteArray damagedTail = head + ":0100000055AB\r\n";
  const QByteArray goingBack = head + Line(0, 0x1A00, "00") + kEndLine;
  const QByteArray smallFile = Lines({Line(0, 0, "0102"), kEndLine});
  const struct {
    // The head is the image of the records read up to the first one that reaches needed, so needed
    // 0 still reads the whole first record, 16 bytes. Records that go back in address before the
    // reach make the file be read whole, with a whole read's errors, while a record going back
    // after the reach is never read. In the relative image, offsets count from 0x08000000, so
    // record 0102 reaches 2 and the cut ":0100" is never read.
    const char* name;
    QByteArray text;
    qint64 needed;
    QByteArray image;  // empty: the read fails as a whole read does
  } cases[] = {
      {"sound file", text, 0x1A70, image.left(0x1A70)},
      {"damage behind the needed part is not read", damagedTail, 0x1A70, image.left(0x1A70)},
      {"nothing needed: the first data record", text, 0, image.left(16)},
      {"a file that ends first is read whole", text, 0x3000, image},
      {"a small file is read whole", smallFile, 0x1A70, Hex("0102")},
      {"records that went back are read whole",
       Lines({Line(0, 0x08, "02"), Line(0, 0, "01"), Line(0, 0x10, "03"), kEndLine}), 0x10,
       ImageOf(0x11, {{0, Hex("01")}, {0x08, Hex("02")}, {0x10, Hex("03")}})},
      {"records that start above the image's start are read whole",
       Lines({Line(0, 0x10, "02"), Line(0, 0, "01"), kEndLine}), 0x10,
       ImageOf(0x11, {{0, Hex("01")}, {0x10, Hex("02")}})},
      {"a record going back after the needed part is not seen", goingBack, 0x1A70, image.left(0x1A70)},
      {"records going back before the needed part fail as a whole read",
       Lines({Line(0, 0x08, "02"), Line(0, 0, "01"), Line(0, 0x10, "03"), ":0100000055AB\r\n"}),
       0x10,
       {}},
      {"relative image", Lines({Line(4, 0, "0800"), Line(0, 0, "0102"), Line(0, 2, "03"), ":0100"}), 2,
       Hex("0102")},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString fileName = dir.filePath("head.hex");
    WriteAll(fileName, c.text);
    ScriptedMessages messages;
    if (c.image.isEmpty()) {
      EXPECT_THROW(ReadHexFileImageHead(fileName, c.needed), SilentAbort);
      // A failed head read shows one message, as a whole read of the file would.
      EXPECT_EQ(messages.Count(), 1);
    } else {
      EXPECT_EQ(ReadHexFileImageHead(fileName, c.needed), c.image);
      EXPECT_EQ(messages.Count(), 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// objcopy (GNU binutils), the reference tool for Intel HEX: the files it writes read back to its input
// through quorix-cli hex2bin, and bin2hex writes what it writes, byte for byte.

class ObjcopyTest : public ::testing::Test {
 protected:
  // The test is skipped where objcopy cannot run, and it needs the command-line program to be
  // built.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QProcess probe;
    probe.start(QStringLiteral("objcopy"), {QStringLiteral("--version")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) GTEST_SKIP() << "objcopy is not installed";
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(QUORIX_CLI))) << "quorix-cli is not built: " << QUORIX_CLI;
  }

  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  static void Objcopy(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("objcopy"), args);
    // Large conversions get up to two minutes.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  }

  static void Cli(const QStringList& args) {
    const CliRun run = RunQuorixCli(args);
    // On failure the program's error output is shown with its arguments.
    ASSERT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
  }

  QTemporaryDir dir;
};

// Bytes of every value with a few blank runs, as firmware images have them.
QByteArray FirmwareLike(qsizetype size) {
  QByteArray image(size, Qt::Uninitialized);
  // A linear congruential step from a seed mixed with the size. Each byte is the top byte of the
  // state, so any value, 0xFF included, can occur.
  quint32 x = 0x9E3779B9u ^ static_cast<quint32>(size);
  for (qsizetype i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    image[i] = static_cast<char>(x >> 24);
  }
  // Runs of 300 blank bytes every 70001 bytes, starting at offset 1000.
  for (qsizetype at = 1000; at + 300 < size; at += 70001) image.replace(at, 300, Blank(300));
  return image;
}

TEST_F(ObjcopyTest, FilesOfEverySizeRoundTripByteForByte) {
  // The sizes are 5 bytes, more than one 64 KiB segment, exactly 1 MiB, and two sizes past 1 MiB,
  // where linear base records begin.
  for (const qsizetype size : {qsizetype{5}, qsizetype{70000}, qsizetype{0x100000},
                               qsizetype{0x100000 + 1000}, qsizetype{0x180007}}) {
    SCOPED_TRACE(size);
    const QByteArray image = FirmwareLike(size);
    WriteAll(Path("image.bin"), image);
    Objcopy({"-I", "binary", "-O", "ihex", Path("image.bin"), Path("objcopy.hex")});
    Cli({"bin2hex", Path("image.bin"), Path("ours.hex")});
    // bin2hex must write objcopy's file exactly.
    EXPECT_EQ(ReadAll(Path("ours.hex")), ReadAll(Path("objcopy.hex")));

    // Each tool must read the other's file back to the original image.
    Cli({"hex2bin", Path("objcopy.hex"), Path("ours.bin")});
    EXPECT_EQ(ReadAll(Path("ours.bin")), image);
    Objcopy({"-I", "ihex", "-O", "binary", Path("ours.hex"), Path("objcopy.bin")});
    EXPECT_EQ(ReadAll(Path("objcopy.bin")), image);
  }
}

TEST_F(ObjcopyTest, StartRecordsAndLinearAddressesOfObjcopyAreRead) {
  const QByteArray image = FirmwareLike(0x30000);
  WriteAll(Path("image.bin"), image);
  const struct {
    const char* name;
    QStringList options;
    const char* record;  // a record the file must hold
  } cases[] = {
      {"start segment address", {"--set-start", "0x12345"}, ":040000031000234581"},
      {"start linear address", {"--set-start", "0x08000123"}, ":0400000508000123CB"},
      {"flash at 0x08000000", {"--change-addresses", "0x08000000"}, ":020000040800F2"},
  };
  // For these options objcopy writes start records or a linear base record. hex2bin ignores the
  // start records and takes the 0x08000000 base as the image start, so every case must read back
  // to the input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Objcopy(QStringList{"-I", "binary", "-O", "ihex"} + c.options +
            QStringList{Path("image.bin"), Path("in.hex")});
    EXPECT_TRUE(ReadAll(Path("in.hex")).contains(c.record));
    Cli({"hex2bin", Path("in.hex"), Path("out.bin")});
    EXPECT_EQ(ReadAll(Path("out.bin")), image);
  }
}

TEST_F(ObjcopyTest, FilesWrittenWithoutBlankRunsReadTheSameInObjcopy) {
  // The appended 01 makes the last byte a given one, so objcopy's output, which ends at the last
  // record, reaches the full length.
  const QByteArray image = FirmwareLike(0x140000) + Hex("01");
  WriteAll(Path("image.bin"), image);
  Cli({"bin2hex", "--skip-blank", Path("image.bin"), Path("ours.hex")});
  // --gap-fill 0xff fills the left-out runs with blank bytes, as the image has them.
  Objcopy({"-I", "ihex", "-O", "binary", "--gap-fill", "0xff", Path("ours.hex"), Path("objcopy.bin")});
  EXPECT_EQ(ReadAll(Path("objcopy.bin")), image);
}

}  // namespace
