#pragma once

#include <QCheckBox>

namespace morvane {

// A check box whose caption wraps onto as many lines as the width it is given needs, so that a
// long caption in a column of fixed width (the sidebar) is shown whole instead of cut. It is a
// QCheckBox in every other way: its text, value signals and accessibility are the base's.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    // The caption's room when the box is `width` wide.
    QRect captionRect(int width) const;
    // Above and below the caption, as the base class leaves it around its one line.
    int margin() const;
    // The caption's lines laid out in `room`.
    QRect captionBounds(const QRect& room) const;
};

} // namespace morvane
