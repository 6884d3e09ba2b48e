#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace quorix {

// Saves a picture of `widget` as NAME.png in the folder QUORIX_SHOTS names, for a person to look at; does
// nothing when the variable is not set.
inline void KeepPicture(QWidget* widget, const QString& name) {
  const QString folder = qEnvironmentVariable("QUORIX_SHOTS");
  if (!folder.isEmpty()) widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace quorix
