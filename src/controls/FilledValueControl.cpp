#include "controls/FilledValueControl.h"

#include "controls/FilledValueInputView.h"

#include <QEvent>
#include <QVBoxLayout>

namespace morvane {

FilledValueControl::FilledValueControl(const Parameters& parameters, QWidget* parent)
    : QWidget(parent), current(parameters), view(new FilledValueInputView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setFixedHeight(36);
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

FilledValueControl::~FilledValueControl() {
    view->finishInteraction();
}

void FilledValueControl::setParameters(const Parameters& parameters) {
    current = parameters;
    refresh();
}

void FilledValueControl::setValue(double value) {
    current.value = value;
    refresh();
}

void FilledValueControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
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
    configuration.valueWidth = 80;
    view->configure(configuration);
}

} // namespace morvane
