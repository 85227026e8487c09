#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace morvane {

class IconValueControl;

// Two compact numeric bars side by side under a small caption, for pairs such as X and Y or
// width and height; both share step, unit, scale and decimals and report their gestures through
// the same `onEditingChanged`.
class PairedIconValueControl : public QWidget {
    Q_OBJECT

public:
    struct Parameters {
        QString title;
        QString firstTitle;
        QString firstSymbol;
        double first = 0;
        double firstLower = 0;
        double firstUpper = 1;
        QString secondTitle;
        QString secondSymbol;
        double second = 0;
        double secondLower = 0;
        double secondUpper = 1;
        double step = 0.01;
        QString unit = QStringLiteral("%");
        double scale = 100;
        int decimals = 0;
    };

    explicit PairedIconValueControl(const Parameters& parameters, QWidget* parent = nullptr);

    void setParameters(const Parameters& parameters);
    const Parameters& parameters() const { return current; }
    IconValueControl& firstControl() { return *firstInput; }
    IconValueControl& secondControl() { return *secondInput; }
    // The caption line; hidden when the title is empty.
    QWidget& caption() { return *captionLabel; }

    std::function<void(bool)> onEditingChanged;
    std::function<void(double)> onFirstChange;
    std::function<void(double)> onSecondChange;

private:
    void refresh();

    Parameters current;
    QWidget* captionLabel;
    IconValueControl* firstInput;
    IconValueControl* secondInput;
};

} // namespace morvane
