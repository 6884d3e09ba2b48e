#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorix {

// The log as a tree: every logged line is a node, nested by depth; each node's text is a list of coloured
// segments. The tree knows its three file forms (the binary TLG file, RTF and plain text); the logging
// state and routines that fill it are in Log.h.

using LogColorValue = std::uint32_t;  // 0x00BBGGRR

struct ColoredText {
  LogColorValue color = 0;
  QString text;
  bool operator==(const ColoredText&) const = default;
};
using ColoredTextList = QList<ColoredText>;

class LogTree;

// The deepest nesting a log holds: logging nests no line deeper, files with deeper nodes are refused and the
// text forms indent no further. Every walk of a tree is a loop, so no depth deepens the stack.
inline constexpr int kMaxLogDepth = 64;

class LogNode {
 public:
  LogNode() = default;
  // Takes its descendants apart in a loop.
  ~LogNode();
  LogNode(const LogNode&) = delete;
  LogNode& operator=(const LogNode&) = delete;

  // The caption: the plain text of the line.
  const QString& Text() const { return text_; }
  int ImageIndex() const { return imageIndex_; }
  // The coloured segments; a node can have none (only a caption).
  bool HasSegments() const { return segments_.has_value(); }
  const ColoredTextList& Segments() const;
  LogNode* Parent() const { return parent_; }
  // 0 for a top-level node.
  int Level() const { return level_; }
  // Index among its parent's children (or among the top-level nodes).
  int Row() const { return row_; }
  const std::vector<std::unique_ptr<LogNode>>& Children() const { return children_; }

 private:
  friend class LogTree;
  QString text_;
  int imageIndex_ = -1;
  std::optional<ColoredTextList> segments_;
  LogNode* parent_ = nullptr;
  int level_ = 0;
  int row_ = 0;
  std::vector<std::unique_ptr<LogNode>> children_;
};

// Told about every change of a tree (a view keeps itself in step with it).
class LogTreeListener {
 public:
  virtual ~LogTreeListener() = default;
  virtual void LogNodeAboutToBeAdded(const LogNode* parent, int row) = 0;
  virtual void LogNodeAdded(const LogNode* node) = 0;
  virtual void LogNodeChanged(const LogNode* node) = 0;
  virtual void LogAboutToReset() = 0;
  virtual void LogReset() = 0;
};

class LogTree {
 public:
  LogTree() = default;
  LogTree(const LogTree&) = delete;
  LogTree& operator=(const LogTree&) = delete;

  const std::vector<std::unique_ptr<LogNode>>& TopLevel() const { return roots_; }
  // Number of nodes at all depths.
  int Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // Adds a node as the last child of `parent` (nullptr: at the top level).
  LogNode* AddNode(LogNode* parent, const QString& text, int imageIndex,
                   std::optional<ColoredTextList> segments);
  // Appends a segment to the node's list (creating the list) and its text to the caption.
  void AppendSegment(LogNode* node, const ColoredText& segment);
  // Sets the caption and makes it the node's one segment (keeping the first segment's colour).
  void ReplaceText(LogNode* node, const QString& text);
  void Clear();
  // Takes over the other tree's nodes (the other one is left empty).
  void Assign(LogTree&& other);

  // Every node in tree order (pre-order).
  void ForEach(const std::function<void(const LogNode&)>& visit) const;

  // The binary file (little-endian): int32 node count; per node in tree order: int32 depth, int32 image
  // index, int32 caption length + caption bytes (UTF-8), one byte "has segments"; with segments: int32
  // segment count, per segment int32 colour, int32 text length + text bytes.
  QByteArray ToTlg() const;
  // Reads a binary file. On a truncated or corrupt file, or one with nodes deeper than kMaxLogDepth, the
  // tree is unchanged, `error` says why and the result is false.
  bool FromTlg(const QByteArray& data, QString* error);
  // Plain text: per node as many tabs as its depth, at most kMaxLogDepth (an empty line before a top-level
  // node), its segments' text, a line break.
  QString ToText() const;
  // The same as rich text with the segments' colours.
  QByteArray ToRtf() const;

  void AddListener(LogTreeListener* listener);
  void RemoveListener(LogTreeListener* listener);

 private:
  std::vector<std::unique_ptr<LogNode>> roots_;
  int count_ = 0;
  std::vector<LogTreeListener*> listeners_;
};

// The file forms by a file name's extension.
enum class LogFileFormat { Tlg, Text, Rtf };
// .tlg, .txt, .rtf (any case); nullopt for another extension.
std::optional<LogFileFormat> LogFileFormatOf(const QString& fileName);
// The file's bytes for that form.
QByteArray LogFileData(const LogTree& tree, LogFileFormat format);

}  // namespace quorix
