#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace morvane {

// One tile of a row of mutually exclusive choices: a large symbol above a short caption, the
// selected tile filled with the accent colour. The owner decides which tile is selected; a
// click only calls `action` (a selected tile is not toggled off).
class EditorIconChoice : public QAbstractButton {
    Q_OBJECT

public:
    EditorIconChoice(const QString& title, const QString& symbol, bool selected,
                     std::function<void()> action, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selectedState; }
    // The caption's font after shrinking (down to 85 %) to fit the tile's width. The tile is at
    // least as wide as its whole caption needs at that size.
    QFont captionFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::function<void()> action;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont naturalCaptionFont() const;
    double naturalCaptionWidth() const;

    QString title;
    QString symbol;
    bool selectedState;
};

} // namespace morvane
