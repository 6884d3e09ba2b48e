/*
 * Builds and edits the log tree, telling listeners before and after each change, and converts it
 * to and from its file forms. Nodes are owned through unique_ptr child lists; AddNode sets each
 * node's parent, level and row, and nothing later changes them. ForEach's iterative pre-order walk
 * drives every writer. FromTlg parses into a separate tree through TlgReader, which keeps the
 * first error with its byte offset, and swaps that tree in with Assign only after the whole input
 * has been read.
 */
#include "logging/LogTree.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <set>

namespace quorix {

LogNode::~LogNode() {
  // Every node taken off the list has its children moved onto it first, so each one dies childless.
  std::vector<std::unique_ptr<LogNode>> pending = std::move(children_);
  while (!pending.empty()) {
    std::unique_ptr<LogNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children_) pending.push_back(std::move(child));
    // The moved-from slots are null; clearing them leaves the node childless before it is
    // destroyed at the end of this iteration, so its own destructor has nothing to walk.
    node->children_.clear();
  }
}

const ColoredTextList& LogNode::Segments() const {
  // Nodes without a list answer with one shared empty list, so callers such as ToRtf's colour scan
  // can iterate any node.
  static const ColoredTextList none;
  return segments_ ? *segments_ : none;
}

LogNode* LogTree::AddNode(LogNode* parent, const QString& text, int imageIndex,
                          std::optional<ColoredTextList> segments) {
  auto& siblings = parent ? parent->children_ : roots_;
  // The row is the sibling count before the push, so a parent with 3 children gives row 3;
  // listeners hear of that slot before it exists and of the node after it is in place.
  const int row = static_cast<int>(siblings.size());
  for (LogTreeListener* l : listeners_) l->LogNodeAboutToBeAdded(parent, row);
  auto node = std::make_unique<LogNode>();
  node->text_ = text;
  node->imageIndex_ = imageIndex;
  node->segments_ = std::move(segments);
  node->parent_ = parent;
  // No depth limit is checked here; FromTlg refuses depths beyond kMaxLogDepth on its own.
  node->level_ = parent ? parent->level_ + 1 : 0;
  node->row_ = row;
  LogNode* added = node.get();
  siblings.push_back(std::move(node));
  // count_ covers all depths; only AddNode raises it, and only Clear and Assign reset it.
  ++count_;
  for (LogTreeListener* l : listeners_) l->LogNodeAdded(added);
  return added;
}

void LogTree::AppendSegment(LogNode* node, const ColoredText& segment) {
  // The caption grows by the same text, so a caption that matched its segments still matches them.
  if (!node->segments_) node->segments_.emplace();
  node->segments_->append(segment);
  node->text_ += segment.text;
  for (LogTreeListener* l : listeners_) l->LogNodeChanged(node);
}

void LogTree::ReplaceText(LogNode* node, const QString& text) {
  // Without segments, or with an empty list, the single new segment gets colour 0.
  const LogColorValue color =
      node->segments_ && !node->segments_->isEmpty() ? node->segments_->first().color : 0;
  node->segments_ = ColoredTextList{{color, text}};
  node->text_ = text;
  for (LogTreeListener* l : listeners_) l->LogNodeChanged(node);
}

void LogTree::Clear() {
  for (LogTreeListener* l : listeners_) l->LogAboutToReset();
  // Dropping the roots frees the whole tree through the nodes' loop destructors, between the two
  // reset calls.
  roots_.clear();
  count_ = 0;
  for (LogTreeListener* l : listeners_) l->LogReset();
}

void LogTree::Assign(LogTree&& other) {
  for (LogTreeListener* l : listeners_) l->LogAboutToReset();
  // The old nodes are destroyed by this move; the other tree's listeners are not told that it
  // became empty.
  roots_ = std::move(other.roots_);
  count_ = other.count_;
  other.roots_.clear();
  other.count_ = 0;
  for (LogTreeListener* l : listeners_) l->LogReset();
}

void LogTree::AddListener(LogTreeListener* listener) {
  listeners_.push_back(listener);
}

void LogTree::RemoveListener(LogTreeListener* listener) {
  // Erases every registration of the listener; a listener added twice is notified twice until
  // then.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void LogTree::ForEach(const std::function<void(const LogNode&)>& visit) const {
  // The path from the top: per level the sibling list and the index of the next node to visit.
  using Siblings = std::vector<std::unique_ptr<LogNode>>;
  std::vector<std::pair<const Siblings*, std::size_t>> path{{&roots_, 0}};
  while (!path.empty()) {
    auto& [siblings, next] = path.back();
    if (next == siblings->size()) {
      path.pop_back();
      continue;
    }
    // next is raised before the push below, because emplace_back may reallocate path and leave
    // siblings and next dangling.
    const LogNode& node = *(*siblings)[next++];
    visit(node);
    // Children go on top of the path, so a subtree is finished before the next sibling: roots A
    // and B, with C under A, are visited as A, C, B.
    if (!node.Children().empty()) path.emplace_back(&node.Children(), 0);
  }
}

// ---- TLG ----------------------------------------------------------------------------------------

namespace {

// Four bytes, least significant first, whatever the host's byte order.
void PutInt(QByteArray& out, qint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

void PutText(QByteArray& out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The prefix counts UTF-8 bytes, not characters: "é" is written as length 2 followed by two
  // bytes.
  PutInt(out, static_cast<qint32>(bytes.size()));
  out.append(bytes);
}

// Reads the fields of a TLG file, refusing anything that runs past its end.
class TlgReader {
 public:
  explicit TlgReader(const QByteArray& data) : data_(data) {}

  qint64 Left() const { return data_.size() - pos_; }

  // On a short read pos_ stays put, so the error names the offset where the field began.
  std::optional<qint32> Int(const char* what) {
    if (Left() < 4) return Fail(QStringLiteral("the file ends inside %1").arg(QLatin1String(what)));
    const qint32 value = qFromLittleEndian<qint32>(data_.constData() + pos_);
    pos_ += 4;
    return value;
  }

  std::optional<quint8> Byte(const char* what) {
    if (Left() < 1) {
      Fail(QStringLiteral("the file ends inside %1").arg(QLatin1String(what)));
      return std::nullopt;
    }
    return static_cast<quint8>(data_[pos_++]);
  }

  std::optional<QString> Text(const char* what) {
    const std::optional<qint32> length = Int(what);
    if (!length) return std::nullopt;
    // The length is checked against the bytes after the prefix, so a negative or oversized value
    // fails before mid is called.
    if (*length < 0 || *length > Left()) {
      Fail(QStringLiteral("%1 has a length of %2 bytes, more than the rest of the file")
               .arg(QLatin1String(what))
               .arg(*length));
      return std::nullopt;
    }
    const QByteArray bytes = data_.mid(pos_, *length);
    pos_ += *length;
    // Written as UTF-8; a file from elsewhere may hold Latin-1 text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    return text;
  }

  // Only the first error is kept, with the offset at that moment, so later failures cannot hide
  // the cause; returning nullopt_t lets Int pass it on directly.
  std::nullopt_t Fail(const QString& error) {
    if (error_.isEmpty()) error_ = error + QStringLiteral(" (at byte %1)").arg(pos_);
    return std::nullopt;
  }

  const QString& Error() const { return error_; }

 private:
  // A reference: the reader must not outlive the array; in FromTlg both live within the same call.
  const QByteArray& data_;
  qint64 pos_ = 0;
  QString error_;
};

}  // namespace

QByteArray LogTree::ToTlg() const {
  QByteArray out;
  // Writes count_ and then the nodes in pre-order; FromTlg rebuilds the nesting from this order
  // and the depths alone.
  PutInt(out, count_);
  ForEach([&out](const LogNode& node) {
    PutInt(out, node.Level());
    PutInt(out, node.ImageIndex());
    PutText(out, node.Text());
    // The flag tells a node without a list from one with an empty list, which writes a segment
    // count of 0.
    out.append(char(node.HasSegments() ? 1 : 0));
    if (!node.HasSegments()) return;
    PutInt(out, static_cast<qint32>(node.Segments().size()));
    for (const ColoredText& segment : node.Segments()) {
      PutInt(out, static_cast<qint32>(segment.color));
      PutText(out, segment.text);
    }
  });
  return out;
}

bool LogTree::FromTlg(const QByteArray& data, QString* error) {
  // The smallest node: depth, image index, caption length and the flag.
  constexpr qint64 kMinNodeSize = 13;
  // A segment is at least its colour and its text length, 4 bytes each.
  constexpr qint64 kMinSegmentSize = 8;
  TlgReader in(data);
  // Parsing fills a separate tree, so on any failure this tree and its listeners are untouched.
  LogTree loaded;
  const auto failed = [&](const QString& why) {
    // An empty reason means the reader failed, so its own message with the byte offset is passed
    // on.
    if (error) *error = why.isEmpty() ? in.Error() : why;
    return false;
  };

  const std::optional<qint32> count = in.Int("the node count");
  if (!count) return failed({});
  // A count the file cannot hold is refused before the loop: 100 bytes after the count admit at
  // most 7 nodes of 13 bytes.
  if (*count < 0 || *count > in.Left() / kMinNodeSize)
    return failed(QStringLiteral("the node count %1 does not fit the file's size").arg(*count));

  std::vector<LogNode*> lastAtDepth;  // the most recent node of every depth on the current path
  for (qint32 i = 0; i < *count; ++i) {
    const std::optional<qint32> depth = in.Int("a node's depth");
    if (!depth) return failed({});
    // Tested before the structural check so that a too-deep node gets this specific message.
    if (*depth > kMaxLogDepth)
      return failed(QStringLiteral("node %1 has depth %2, deeper than the %3 levels a log holds")
                        .arg(i + 1)
                        .arg(*depth)
                        .arg(kMaxLogDepth));
    // A node may be at most one level deeper than the one before: after depths 0, 1, 2 the vector
    // has size 3, so the next depth may be 0 to 3.
    if (*depth < 0 || *depth > static_cast<qint32>(lastAtDepth.size()))
      return failed(i == 0 ? QStringLiteral("the first node has depth %1 instead of 0").arg(*depth)
                           : QStringLiteral("node %1 has depth %2 after a node of depth %3")
                                 .arg(i + 1)
                                 .arg(*depth)
                                 .arg(static_cast<int>(lastAtDepth.size()) - 1));
    const std::optional<qint32> image = in.Int("a node's image index");
    if (!image) return failed({});
    const std::optional<QString> caption = in.Text("a node's caption");
    if (!caption) return failed({});
    const std::optional<quint8> flag = in.Byte("a node's segment flag");
    if (!flag) return failed({});
    if (*flag > 1) return failed(QStringLiteral("node %1 has the segment flag %2").arg(i + 1).arg(*flag));

    std::optional<ColoredTextList> segments;
    // Flag 0 leaves no list at all; flag 1 with a count of 0 gives an empty list, as ToTlg wrote
    // it.
    if (*flag == 1) {
      const std::optional<qint32> segmentCount = in.Int("a segment count");
      if (!segmentCount) return failed({});
      // The same guard as for the node count, at 8 bytes per segment.
      if (*segmentCount < 0 || *segmentCount > in.Left() / kMinSegmentSize)
        return failed(
            QStringLiteral("node %1 has a segment count of %2, more than the rest of the file holds")
                .arg(i + 1)
                .arg(*segmentCount));
      segments.emplace();
      segments->reserve(*segmentCount);
      for (qint32 s = 0; s < *segmentCount; ++s) {
        const std::optional<qint32> color = in.Int("a segment's colour");
        if (!color) return failed({});
        const std::optional<QString> text = in.Text("a segment's text");
        if (!text) return failed({});
        // The signed int32 is cast back to the unsigned colour, keeping its bit pattern.
        segments->append({static_cast<LogColorValue>(*color), *text});
      }
    }
    // The parent of depth d is the latest node of depth d - 1, which the check above guarantees
    // exists.
    LogNode* parent = *depth == 0 ? nullptr : lastAtDepth[*depth - 1];
    LogNode* node = loaded.AddNode(parent, *caption, *image, std::move(segments));
    // Cutting deeper entries keeps lastAtDepth on the current path: after depths 0, 1, 2, a node
    // at depth 1 leaves the root and itself.
    lastAtDepth.resize(*depth);
    lastAtDepth.push_back(node);
  }
  // Trailing bytes make the file invalid even when every node parsed.
  if (in.Left() != 0) return failed(QStringLiteral("%1 bytes follow the last node").arg(in.Left()));
  // Only now is this tree replaced, with a single pair of reset notifications.
  Assign(std::move(loaded));
  return true;
}

// ---- Text and RTF -------------------------------------------------------------------------------

namespace {
QString NodeText(const LogNode& node) {
  // With segments the caption is ignored and their texts are joined; without them the caption is
  // used.
  if (!node.HasSegments()) return node.Text();
  QString text;
  for (const ColoredText& segment : node.Segments()) text += segment.text;
  return text;
}

QString Lines(QString text) {
  // CR LF goes first so it becomes one LF, then lone CRs: "a\r\nb\rc" gives "a\nb\nc".
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// The tabs before a node's line in the text forms.
int Indent(const LogNode& node) {
  return std::min(node.Level(), kMaxLogDepth);
}

// Rich text of a plain text: the control characters escaped, everything beyond ASCII as \uN?.
QByteArray RtfEscaped(const QString& text) {
  QByteArray out;
  for (const QChar c : Lines(text)) {
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += char(u);
    } else if (u == '\n') {
      out += "\\line ";
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u >= 0x20 && u < 0x80) {
      out += char(u);
    } else if (u >= 0x80) {
      out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + '?';
    }
  }
  // Characters below 0x20 other than tab and line break match no branch and are left out.
  return out;
}
}  // namespace

QString LogTree::ToText() const {
  QString out;
  ForEach([&out](const LogNode& node) {
    // An empty line precedes every top-level node, the first one included, so the text starts with
    // a line break.
    if (node.Level() == 0) out += QLatin1Char('\n');
    // Only a node's first line gets the tabs; continuation lines of multi-line text start at the
    // margin.
    out += QString(Indent(node), QLatin1Char('\t')) + Lines(NodeText(node)) + QLatin1Char('\n');
  });
  return out;
}

QByteArray LogTree::ToRtf() const {
  // Colour table: index 0 is the default (black), then every colour in use in the order met.
  std::vector<LogColorValue> colors{0};
  ForEach([&colors](const LogNode& node) {
    for (const ColoredText& segment : node.Segments())
      if (std::find(colors.begin(), colors.end(), segment.color) == colors.end())
        colors.push_back(segment.color);
  });
  // One is added because the table opens with an empty entry (the ';' right after \colortbl), so
  // colors[0] is \cf1.
  const auto colorIndex = [&colors](LogColorValue color) {
    return static_cast<int>(std::find(colors.begin(), colors.end(), color) - colors.begin()) + 1;
  };

  QByteArray out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}\n";
  out += "{\\colortbl ;";
  // Unpacks 0x00BBGGRR: 0x0000FF00 writes \red0\green255\blue0.
  for (LogColorValue c : colors)
    out += "\\red" + QByteArray::number(c & 0xFF) + "\\green" + QByteArray::number((c >> 8) & 0xFF) +
           "\\blue" + QByteArray::number((c >> 16) & 0xFF) + ';';
  out += "}\n";
  // Tab stops at 15, 20, 30, 45 ... 135 points (in twips).
  out += "\\pard";
  // std::set sorts the stops so that 20 lands between 15 and 30; multiplying by 20 turns points
  // into twips, so 15 becomes \tx300.
  std::set<int> stops{20};
  for (int i = 1; i <= 9; ++i) stops.insert(15 * i);
  for (int points : stops) out += "\\tx" + QByteArray::number(points * 20);
  // \fs counts half-points, so 20 is a 10-point font.
  out += "\\f0\\fs20\n";
  ForEach([&](const LogNode& node) {
    // A top-level node gets an empty paragraph first, as in ToText.
    if (node.Level() == 0) out += "\\par\n";
    for (int i = 0; i < Indent(node); ++i) out += "\\tab";
    // This space ends the last \tab control word and is not printed.
    if (node.Level() > 0) out += ' ';
    if (node.HasSegments()) {
      for (const ColoredText& segment : node.Segments())
        out += "\\cf" + QByteArray::number(colorIndex(segment.color)) + ' ' + RtfEscaped(segment.text);
    } else {
      // Nodes without segments print their caption with \cf1, the default colour 0.
      out += "\\cf1 " + RtfEscaped(node.Text());
    }
    out += "\\par\n";
  });
  out += "}\n";
  return out;
}

std::optional<LogFileFormat> LogFileFormatOf(const QString& fileName) {
  // suffix is whatever follows the last dot, so "run.log.TXT" gives Text and a name without a dot
  // gives nullopt.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("tlg")) return LogFileFormat::Tlg;
  if (suffix == QLatin1String("txt")) return LogFileFormat::Text;
  if (suffix == QLatin1String("rtf")) return LogFileFormat::Rtf;
  return std::nullopt;
}

QByteArray LogFileData(const LogTree& tree, LogFileFormat format) {
  switch (format) {
    case LogFileFormat::Tlg:
      return tree.ToTlg();
    case LogFileFormat::Text:
      return tree.ToText().toUtf8();
    case LogFileFormat::Rtf:
      return tree.ToRtf();
  }
  // Reached only for a value outside the three enumerators; the result is empty.
  return {};
}

}  // namespace quorix
