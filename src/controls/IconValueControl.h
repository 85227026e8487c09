#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

class FilledValueInputView;

// A compact numeric bar that shows only an icon and the number; its title is the tooltip and
// the accessible name. By default it edits a fraction 0…1 shown as a whole percentage. It keeps the
// value the owner gives it, stores every new value itself and hands it on through `onChange`;
// `onEditingChanged` brackets each gesture. Disabling the control (or any container of it) disables
// the input.
class IconValueControl : public QWidget {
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
    ~IconValueControl() override;

    void setParameters(const Parameters& parameters);
    const Parameters& parameters() const { return current; }
    void setValue(double value);
    double value() const { return current.value; }
    FilledValueInputView& input() { return *view; }

    std::function<void(bool)> onEditingChanged;
    std::function<void(double)> onChange;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    Parameters current;
    FilledValueInputView* view;
};

} // namespace morvane
