#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace morvane {

class DragHandle;

// A number of a dynamic overlay ("От A", "До B"): a handle dragged sideways in whole steps of the
// overlay's precision (one point, one step of 10^−decimals) and a text field that takes an exact
// value ("," reads as "."). Every value reaches `onChange` at once, finite and within ±1e12; each
// drag and each typing edit is bracketed by one `onEditingChanged(true)` … `(false)`.
//
// A typing edit opens when the field gains focus or the first readable text arrives and closes
// by finish(): Return, focus loss, "Morvane.VideoDynamic.finishEntry", or the field being hidden.
// finish() passes the text's value once more, ends the edit, drops the focus and writes the
// current value back in "%.12g" form. Text that does not read as a number changes nothing.
// GUI thread only.
//
// Object names: "videoDynamic.numberHandle", "videoDynamic.numberText".
class VideoDynamicNumberField : public QWidget {
    Q_OBJECT
public:
    static constexpr double bound = 1e12;

    explicit VideoDynamicNumberField(const QString& label, QWidget* parent = nullptr);
    ~VideoDynamicNumberField() override;

    // The owner's values on every redraw: the stored number, the overlay's precision (0…2) and
    // whether its adjustment is open. A new value rewrites the text unless the user is typing
    // (focused during an open adjustment); the adjustment closing rewrites it too.
    void setValue(double value, int decimals, bool isAdjusting);
    double value() const { return current; }
    int decimals() const { return precision; }

    // Commits an open typing edit, then drops the focus and writes the value back.
    void finish();
    // Writes the value back into the text field.
    void refresh();

    // The text field's contents.
    QString draft() const;
    bool isEditing() const { return editing; }
    bool isDragging() const { return dragging.has_value(); }
    DragHandle& handle() { return *dragHandle; }
    QLineEdit& textField() { return *text; }

    // The value a drag of `translation` points from `base` gives with `decimals`: the nearest
    // point of the step grid (halves away from zero), within ±1e12.
    static double dragged(double base, int decimals, double translation);
    // The number a typed text reads as: finite, within ±1e12; none for other text.
    static std::optional<double> typed(const QString& text);
    // "%.12g" of `value`.
    static QString formatted(double value);

    std::function<void(bool)> onEditingChanged;
    std::function<void(double)> onChange;
    // The owner's adjustment flag as it stands now; the last value given to setValue otherwise.
    std::function<bool()> isAdjusting;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool adjusting() const;
    void textEdited(const QString& contents);
    void drag(double translation);
    void endDrag();
    void report(bool began);

    double current = 0;
    int precision = 0;
    bool shownAdjusting = false;
    std::optional<double> dragging;
    bool editing = false;
    DragHandle* dragHandle;
    QLineEdit* text;
};

} // namespace morvane
