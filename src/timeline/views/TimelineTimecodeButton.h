#pragma once

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QStyleOptionToolButton;

namespace morvane {

// The cursor's timecode in the timeline's toolbar: drawn and clicked as the style's auto-raised
// tool button with text, and painted by itself, because while playing its text changes with
// every shown picture. It fills its whole rectangle with the background of the nearest ancestor
// that fills its own (the timeline panel), so that nothing behind it repaints; it keeps its size
// while the number of characters stays; and at rest (not hovered, pressed or focused) it draws the
// text from glyphs it looked up once per character, at the places the style's centred text takes,
// without laying the text out again. Assistive tools see a button named by its accessible name
// and the time shown, read when they ask, so a new time sends them nothing.
class TimelineTimecodeButton : public QWidget {
    Q_OBJECT
public:
    explicit TimelineTimecodeButton(QWidget* parent = nullptr);

    QString text() const { return shown; }
    void setText(const QString& text);
    bool isDown() const { return down; }
    // Clicks the button as a press and release inside it would, unless it is disabled.
    void click();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStyleOptionToolButton styleOption() const;
    void setDown(bool pressed);
    bool atRest() const;
    // Where each character of `text` lies along the label at rest, from the looked-up glyphs:
    // its start and its advance, with the text's left edge. False where a character has no
    // single glyph of the one font the others use (the style then draws the text).
    bool placeGlyphs(const QString& text, std::vector<std::pair<double, double>>& places,
                     double& left);
    // The part of the button a change of the text from `before` to `after` at rest repaints: the
    // characters that changed or moved, with the reach of their ink; null when unknown.
    std::optional<QRect> changedPart(const QString& before, const QString& after);
    // The reach of a glyph's ink beyond its advance, either side.
    int inkReach() const;
    // Draws `shown` from the looked-up glyphs, those that reach `dirty`; false as placeGlyphs.
    bool drawGlyphs(QPainter& painter, const QRect& dirty);

    struct Glyph {
        quint32 index = 0;
        double advance = 0;
        bool usable = false;
    };
    const Glyph& glyph(QChar character);

    QString shown;
    mutable QSize hint;
    // Where the style centres the text, for the size it was found at.
    QRect label;
    QSize labelSize;
    bool down = false;
    // The glyphs of the characters shown so far, for the widget's font; cleared when it changes.
    QHash<QChar, Glyph> glyphs;
    QRawFont glyphFont;
    double ascent = 0;
    double descent = 0;
    QGlyphRun run;
    QList<quint32> indexes;
    QList<QPointF> positions;
    std::vector<std::pair<double, double>> places;
    std::vector<std::pair<double, double>> placesBefore;
};

} // namespace morvane
