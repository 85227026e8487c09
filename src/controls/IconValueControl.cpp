#include "controls/IconValueControl.h"

#include "controls/FilledValueInputView.h"

#include <QEvent>
#include <QVBoxLayout>

namespace morvane {

IconValueControl::IconValueControl(const Parameters& parameters, QWidget* parent)
    : QWidget(parent), current(parameters), view(new FilledValueInputView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view->editing = [this](bool began) {
        if (onEditingChanged) {
            onEditingChanged(began);
        }
    };
    view->changed = [this](double value) {
        current.value = value;
        if (onChange) {
            onChange(value);
        }
    };
    refresh();
}

IconValueControl::~IconValueControl() {
    view->finishInteraction();
}

void IconValueControl::setParameters(const Parameters& parameters) {
    current = parameters;
    refresh();
}

void IconValueControl::setValue(double value) {
    current.value = value;
    refresh();
}

void IconValueControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        refresh();
    }
}

void IconValueControl::refresh() {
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
    configuration.valueWidth = 68;
    configuration.showsFill = false;
    configuration.iconOnly = true;
    view->configure(configuration);
}

} // namespace morvane
