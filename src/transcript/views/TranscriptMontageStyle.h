#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The small looks the transcript window and its footer share.
namespace morvane::TranscriptMontageStyle {

// A label in the system font at `size` points, wrapping, in `color`.
QLabel* text(const QString& content, double size, const QColor& color, QWidget* parent,
             bool bold = false);
// A push button that never becomes the dialog's default (Return belongs to the fields), with the
// identifier `name`.
QPushButton* button(const QString& title, const QString& name, QWidget* parent);
// Shows `content` in `label` in `color`, touching the label only when something changed.
void show(QLabel& label, const QString& content, const QColor& color);

} // namespace morvane::TranscriptMontageStyle
