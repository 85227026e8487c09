#pragma once

#include <QLineEdit>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// The scrubbable numeric input of every inspector: a dark rounded bar with an optional icon, a
// title and the value, filled from the left in proportion to the value within its range. The
// value changes by dragging across the bar (scrubbing), with the arrow keys, or by clicking the
// number and typing. Every change goes to `changed`; each gesture is bracketed by exactly one
// `editing(true)` … `editing(false)`, so that the owner can make it one undo step.
// Main thread only; callbacks are called synchronously.
class FilledValueInputView : public QWidget {
    Q_OBJECT

public:
    // Every setting at once; the owner passes it again on every update.
    struct Configuration {
        QString title;
        double value = 0;
        double lower = 0;
        double upper = 1;
        double step = 1;               // below 1e-7 (or not finite) counts as 1e-7
        std::optional<QString> symbol; // icon before the title
        QString unit;                  // after the number and one space
        double scale = 1;              // model units to shown units; not above 0 counts as 1
        int decimals = 0;              // clamped to 0…6
        bool enabled = true;           // also needs a finite, non-empty range
        std::function<QString(double)> formatter;                    // replaces the number
        std::function<std::optional<double>(const QString&)> parser; // read before the number
        std::function<void(const QString&)> rawTextCommit;           // takes typed text unread
        double valueWidth = 80;
        bool showsFill = true;
        bool iconOnly = false;
        bool quantizeTyped = true;
        std::optional<double> scrubPerPoint; // none: range width / view width
    };

    explicit FilledValueInputView(QWidget* parent = nullptr);
    ~FilledValueInputView() override;

    void configure(const Configuration& configuration);
    // Finishes a running press or scrub and cancels an open entry; called when the owner is
    // taken down.
    void finishInteraction();

    // "%.*f" of value × scale in the user's current locale, then one space and the unit.
    static QString formatted(double value, double scale, int decimals, const QString& unit);

    std::function<void(bool)> editing;
    std::function<void(double)> changed;

    double value() const { return current.value; }
    const Configuration& configuration() const { return current; }
    // A change the user makes without the pointer (the arrow keys, an assistive tool): `steps`
    // steps from the value, or the value itself, clamped to the range; one gesture each.
    void stepBy(int steps);
    void setValueByUser(double value);
    bool inputEnabled() const;
    bool isTyping() const { return field != nullptr; }
    // The open entry field, or null.
    QLineEdit* entry() const { return field; }
    bool isScrubbing() const { return adjusting; }
    QString displayedNumber() const;
    // Where a click begins typing.
    QRectF numberArea() const;
    // Whether the configured title shows whole, not cut short, when the view is `width` wide.
    bool titleFits(double width) const;
    // The font the title is drawn in.
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Press {
        QPointF point;
        double value = 0;
    };

    QRectF numberRect() const;
    QFont numberFont() const;
    // Where the title goes when the view is `width` wide and `height` tall.
    QRectF titleRect(double width, double height) const;
    double quantized(double value) const;
    double clampedToRange(double value) const;
    void publish(double value);
    void finishPress();
    void beginTyping();
    void endEntry();
    void closeEntry();
    void updateCursor(const QPointF& point);
    void updateAccessibility();

    Configuration current;
    std::optional<Press> dragStart;
    bool editsNumberOnRelease = false;
    bool adjusting = false;
    QPointer<QLineEdit> field;
    bool handlingCommit = false;
};

} // namespace morvane
