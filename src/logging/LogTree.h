#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The log as a tree: every logged line is a node, nested by depth; each node's text is a list of coloured
// segments. The tree knows its three file forms (the binary TLG file, RTF and plain text); the logging
// state and routines that fill it are in Log.h.

using TLogColor = std::uint32_t;  // 0x00BBGGRR

struct TColStrRec {
  TLogColor color = 0;
  QString text;
  bool operator==(const TColStrRec&) const = default;
};
using TColStrList = QList<TColStrRec>;

class TLogTree;

class TLogNode {
 public:
  // The caption: the plain text of the line.
  const QString& Text() const { return text_; }
  int ImageIndex() const { return imageIndex_; }
  // The coloured segments; a node can have none (only a caption).
  bool HasSegments() const { return segments_.has_value(); }
  const TColStrList& Segments() const;
  TLogNode* Parent() const { return parent_; }
  // 0 for a top-level node.
  int Level() const { return level_; }
  // Index among its parent's children (or among the top-level nodes).
  int Row() const { return row_; }
  const std::vector<std::unique_ptr<TLogNode>>& Children() const { return children_; }

 private:
  friend class TLogTree;
  QString text_;
  int imageIndex_ = -1;
  std::optional<TColStrList> segments_;
  TLogNode* parent_ = nullptr;
  int level_ = 0;
  int row_ = 0;
  std::vector<std::unique_ptr<TLogNode>> children_;
};

// Told about every change of a tree (a view keeps itself in step with it).
class ILogTreeListener {
 public:
  virtual ~ILogTreeListener() = default;
  virtual void LogNodeAboutToBeAdded(const TLogNode* parent, int row) = 0;
  virtual void LogNodeAdded(const TLogNode* node) = 0;
  virtual void LogNodeChanged(const TLogNode* node) = 0;
  virtual void LogAboutToReset() = 0;
  virtual void LogReset() = 0;
};

class TLogTree {
 public:
  TLogTree() = default;
  TLogTree(const TLogTree&) = delete;
  TLogTree& operator=(const TLogTree&) = delete;

  const std::vector<std::unique_ptr<TLogNode>>& TopLevel() const { return roots_; }
  // Number of nodes at all depths.
  int Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // Adds a node as the last child of `parent` (nullptr: at the top level).
  TLogNode* AddNode(TLogNode* parent, const QString& text, int imageIndex,
                    std::optional<TColStrList> segments);
  // Appends a segment to the node's list (creating the list) and its text to the caption.
  void AppendSegment(TLogNode* node, const TColStrRec& segment);
  // Sets the caption and makes it the node's one segment (keeping the first segment's colour).
  void ReplaceText(TLogNode* node, const QString& text);
  void Clear();
  // Takes over the other tree's nodes (the other one is left empty).
  void Assign(TLogTree&& other);

  // Every node in tree order (pre-order).
  void ForEach(const std::function<void(const TLogNode&)>& visit) const;

  // The binary file (little-endian): int32 node count; per node in tree order: int32 depth, int32 image
  // index, int32 caption length + caption bytes (UTF-8), one byte "has segments"; with segments: int32
  // segment count, per segment int32 colour, int32 text length + text bytes.
  QByteArray ToTlg() const;
  // Reads a binary file. On a truncated or corrupt file the tree is unchanged, `error` says why and the
  // result is false.
  bool FromTlg(const QByteArray& data, QString* error);
  // Plain text: per node as many tabs as its depth (an empty line before a top-level node), its segments'
  // text, a line break.
  QString ToText() const;
  // The same as rich text with the segments' colours.
  QByteArray ToRtf() const;

  void AddListener(ILogTreeListener* listener);
  void RemoveListener(ILogTreeListener* listener);

 private:
  std::vector<std::unique_ptr<TLogNode>> roots_;
  int count_ = 0;
  std::vector<ILogTreeListener*> listeners_;
};

// The file forms by a file name's extension.
enum class TLogFileFormat { Tlg, Text, Rtf };
// .tlg, .txt, .rtf (any case); nullopt for another extension.
std::optional<TLogFileFormat> LogFileFormatOf(const QString& fileName);
// The file's bytes for that form.
QByteArray LogFileData(const TLogTree& tree, TLogFileFormat format);
