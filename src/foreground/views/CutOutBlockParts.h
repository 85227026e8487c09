#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QPushButton;
class QWidget;

namespace morvane {

// A word-wrapped caption whose height follows its width: laid out narrow it takes the lines it
// needs there, laid out wide again it gives the height back. Layouts that ask for a height at a
// width get it from heightForWidth; for the others its size hints carry the text's height at its
// present width. It never widens its column.
class FittedCaption : public QLabel {
    Q_OBJECT
public:
    explicit FittedCaption(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize fitted(QSize size) const;
};

// The parts the cut-out blocks of the inspectors are built of.
namespace CutOutBlockParts {

// A caption of 11-point text in `color` that wraps and fits its height to its width.
FittedCaption* caption(const QString& text, const QColor& color, QWidget* parent);
// A plain button of 12-point `title`, named `name`, that Return never presses by default.
QPushButton* button(const QString& title, const char* name, QWidget* parent);

} // namespace CutOutBlockParts

} // namespace morvane
