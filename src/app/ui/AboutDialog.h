#pragma once

class QWidget;

namespace quorix {

// The about box (actShowAbout): the program's icon, name, version and copyright, and what it does.
class AboutDialog {
 public:
  // Shows it over `parent` until it is closed.
  static void Show(QWidget* parent);
};

}  // namespace quorix
