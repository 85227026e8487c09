#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace morvane {

class PairedIconValueControl;

// The transform-centre control of the inspectors: the centre as whole percentages in a header,
// a pad on which the centre is dragged, and a pair of percentage fields. It shows the point it is
// given (fractions of the edited rectangle, 0…1) and reports every new point through `onChange`;
// `onEditing(true)` … `onEditing(false)` brackets each pad drag and each field gesture, and a
// pad drag still open when the control is hidden is closed then.
class VideoPivotControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int padHeight = 84;

    explicit VideoPivotControl(QWidget* parent = nullptr);
    ~VideoPivotControl() override;

    void setValue(double x, double y);
    double x() const { return shownX; }
    double y() const { return shownY; }

    // "X% · Y%", each rounded to a whole percentage (halves away from zero).
    static QString percentText(double x, double y);
    // The pad's accessible label, with the percentages truncated toward zero.
    static QString padLabel(double x, double y);
    // A pad point as a centre: the location over the pad's size (the location itself for a
    // side under one point), clamped to 0…1, a value that is not a number taken as 0.
    static QPointF normalised(const QPointF& location, const QSizeF& size);

    QWidget& pad() { return *padView; }
    QLabel& header() { return *headerValue; }
    PairedIconValueControl& fields() { return *fieldPair; }
    bool isDragging() const;

    std::function<void(bool)> onEditing;
    std::function<void(double x, double y)> onChange;

private:
    friend class PivotPad;
    void editing(bool began) const;
    void change(double x, double y);

    double shownX = 0.5;
    double shownY = 0.5;
    QLabel* headerValue;
    QWidget* padView;
    PairedIconValueControl* fieldPair;
};

} // namespace morvane
