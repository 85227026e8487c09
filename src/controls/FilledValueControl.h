#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

class FilledValueInputView;

// One labelled numeric bar with the proportional fill: the general numeric setting of the
// inspectors. It keeps the value the owner gives it, stores every new value itself and hands it
// on through `onChange`; `onEditingChanged` brackets each gesture. Disabling the control (or
// any container of it) disables the input.
class FilledValueControl : public QWidget {
    Q_OBJECT

public:
    struct Parameters {
        QString title;
        double value = 0;
        double lower = 0;
        double upper = 1;
        double step = 1;
        std::optional<QString> symbol;
        QString unit;
        double scale = 1;
        int decimals = 0;
    };

    explicit FilledValueControl(const Parameters& parameters, QWidget* parent = nullptr);
    ~FilledValueControl() override;

    void setParameters(const Parameters& parameters);
    const Parameters& parameters() const { return current; }
    void setValue(double value);
    double value() const { return current.value; }
    FilledValueInputView& input() { return *view; }

    std::function<void(bool)> onEditingChanged;
    std::function<void(double)> onChange;

protected:
    // How the bar looks: the labelled bar with its fill, or the compact icon-and-number bar.
    struct Look {
        int height = 36;
        int valueWidth = 80;
        bool showsFill = true;
        bool iconOnly = false;
    };

    FilledValueControl(const Parameters& parameters, Look look, QWidget* parent);
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    Parameters current;
    Look look;
    FilledValueInputView* view;
};

} // namespace morvane
