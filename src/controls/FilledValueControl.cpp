/*
 * Wraps one input view in a bar of fixed height and stands between it and the owner. Settings go
 * down: a change of parameters, value or enabled state rebuilds the whole configuration for the
 * view. New values and gesture brackets come up through two callbacks connected in the
 * constructor, which keep the value here and pass it on to the owner.
 */
#include "controls/FilledValueControl.h"

#include "controls/FilledValueInputView.h"

#include <QEvent>
#include <QVBoxLayout>

#include <utility>

namespace morvane {

FilledValueControl::FilledValueControl(const Parameters& parameters, QWidget* parent)
    : FilledValueControl(parameters, Look{}, parent) {}

FilledValueControl::FilledValueControl(const Parameters& parameters, Look style, QWidget* parent)
    : QWidget(parent), current(parameters), look(style), view(new FilledValueInputView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setFixedHeight(look.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The owner's handler is looked up at each call, so it may be set or replaced after
    // construction.
    view->editing = [this](bool began) {
        if (onEditingChanged) {
            onEditingChanged(began);
        }
    };
    view->changed = [this](double value) {
        // Stored before the owner is told, so that a handler calling value() reads the new number.
        current.value = value;
        if (onChange) {
            onChange(value);
        }
    };
    refresh();
}

FilledValueControl* FilledValueControl::make(const Parameters& parameters, const QString& name,
                                             std::function<void(bool)> editing,
                                             std::function<void(double)> changed, QWidget* parent,
                                             const QString& accessibleName) {
    auto* control = new FilledValueControl(parameters, parent);
    if (!name.isEmpty())
        control->setObjectName(name);
    if (!accessibleName.isEmpty())
        control->setAccessibleName(accessibleName);
    control->onEditingChanged = std::move(editing);
    control->onChange = std::move(changed);
    return control;
}

FilledValueControl::Parameters FilledValueControl::volumeParameters() {
    return {.title = QStringLiteral("Громкость"),
            .value = 1,
            .lower = 0,
            .upper = 4,
            .step = 0.01,
            .symbol = QStringLiteral("speaker.wave.2"),
            .unit = QStringLiteral("%"),
            .scale = 100};
}

FilledValueControl::~FilledValueControl() {
    // Ends an open gesture while onEditingChanged still exists: the view is a child, destroyed by
    // the QWidget base after the members of this class are gone.
    view->finishInteraction();
}

void FilledValueControl::setParameters(const Parameters& parameters) {
    current = parameters;
    refresh();
}

void FilledValueControl::setValue(double value) {
    // Reaches the view without a call of onChange, which reports only values made in the view.
    current.value = value;
    refresh();
}

void FilledValueControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // refresh() copies isEnabled() into the configuration, so it has to run again when the control
    // or a container of it is switched.
    if (event->type() == QEvent::EnabledChange) {
        refresh();
    }
}

void FilledValueControl::refresh() {
    FilledValueInputView::Configuration configuration;
    configuration.title = current.title;
    configuration.value = current.value;
    configuration.lower = current.lower;
    configuration.upper = current.upper;
    configuration.step = current.step;
    configuration.symbol = current.symbol;
    configuration.unit = current.unit;
    configuration.scale = current.scale;
    configuration.decimals = current.decimals;
    configuration.enabled = isEnabled();
    configuration.valueWidth = look.valueWidth;
    configuration.showsFill = look.showsFill;
    configuration.iconOnly = look.iconOnly;
    view->configure(configuration);
}

} // namespace morvane
