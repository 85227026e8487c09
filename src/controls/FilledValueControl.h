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

    // An inspector's bar made from `parameters`, named `name` (when given) for lookups, with
    // `editing` bracketing each gesture and `changed` taking each new value; `accessibleName`,
    // when given, is what assistive tools read out for it.
    static FilledValueControl* make(const Parameters& parameters, const QString& name,
                                    std::function<void(bool)> editing,
                                    std::function<void(double)> changed, QWidget* parent,
                                    const QString& accessibleName = {});
    // The volume of an added sound: "Громкость" from 0 to 400 %, at 100 %.
    static Parameters volumeParameters();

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
