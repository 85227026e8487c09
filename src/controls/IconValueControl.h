#pragma once

#include "controls/FilledValueControl.h"

#include <QString>

namespace morvane {

// A compact numeric bar that shows only an icon and the number; its title is the tooltip and
// the accessible name. By default it edits a fraction 0…1 shown as a whole percentage. Otherwise
// it behaves as the labelled bar: it keeps the value the owner gives it, stores every new value
// itself and hands it on through `onChange`; `onEditingChanged` brackets each gesture.
class IconValueControl : public FilledValueControl {
    Q_OBJECT

public:
    struct Parameters {
        QString title;
        QString symbol;
        double value = 0;
        double lower = 0;
        double upper = 1;
        double step = 0.01;
        QString unit = QStringLiteral("%");
        double scale = 100;
        int decimals = 0;
    };

    explicit IconValueControl(const Parameters& parameters, QWidget* parent = nullptr);

    void setParameters(const Parameters& parameters);
};

} // namespace morvane
