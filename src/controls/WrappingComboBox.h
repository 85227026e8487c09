#pragma once

#include <QComboBox>

namespace morvane {

// A menu picker whose field shows the chosen entry wrapped onto as many lines as the width it is
// given needs, so that long entries (a track's full name) in a column of fixed width (the
// sidebar) are shown whole instead of cut. The field is as tall as the longest entry needs, so
// that choosing another one does not move what lies below. It is a QComboBox in every other
// way: its entries, value signals, pop-up list and accessibility are the base's.
class WrappingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit WrappingComboBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The field's room when the box is `width` wide and one line tall.
    QRect fieldRect(int width) const;
};

} // namespace morvane
