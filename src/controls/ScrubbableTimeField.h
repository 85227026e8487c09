#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace morvane {

class FilledValueInputView;

// The field of one time (a start, an end, a duration, a moment in a file): a direction icon,
// the label and the time as a timecode. Where the field is too narrow for the whole label beside
// the time, the label stands above the bar, wrapped when it must be, and the field grows by it.
// Dragging moves the time one step per point (ten points per step with Alt), the arrow keys step,
// and a click on the number opens a timecode entry. The owner holds the time: every new value goes
// to `onCommit`, and the field shows whatever value it is given back.
class ScrubbableTimeField : public QWidget {
    Q_OBJECT

public:
    struct Parameters {
        QString label;
        double value = 0;
        double lower = 0;
        double upper = 31536000;
        double step = 1.0 / 30;
        QColor color; // passed by callers with the field; the field draws no tint of its own
    };

    explicit ScrubbableTimeField(const Parameters& parameters, QWidget* parent = nullptr);
    ~ScrubbableTimeField() override;

    void setParameters(const Parameters& parameters);
    const Parameters& parameters() const { return current; }
    FilledValueInputView& input() { return *view; }

    // The icon for a label: "arrow.right.to.line" for "конец" and "out", "waveform" for
    // "из файла", "arrow.left.to.line" otherwise (compared lower-cased).
    static QString iconFor(const QString& label);

    // Assistive stepping: one `step` (as given, not raised) up or down from the shown value,
    // clamped into the bounds and committed, bracketed by editing true and false.
    void accessibilityIncrement();
    void accessibilityDecrement();
    // Assistive entry of a timecode text; unreadable text changes nothing.
    void accessibilitySetText(const QString& text);

    // When set, typed text goes here unparsed instead of being read as a time.
    void setOnTextCommit(std::function<void(const QString&)> commit);

    std::function<void(bool)> onEditingChanged;
    std::function<void(double)> onCommit;

    // Whether the label stands above the bar at the present width.
    bool labelAbove() const { return stacked; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // Puts the label beside the time or above it, as the width allows, and sets the height.
    void arrange();
    double clampedToBounds(double value) const;
    void accessibilityStep(double direction);

    Parameters current;
    std::function<void(const QString&)> onTextCommit;
    FilledValueInputView* view;
    QLabel* above;
    bool stacked = false;
};

} // namespace morvane
