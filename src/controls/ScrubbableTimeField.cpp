/*
 * Shows one time in a bar and turns drags, typing and assistive actions into commits to the owner.
 * `current` holds what the owner last gave and a commit does not change it, so the new time
 * appears only once the owner passes it back through setParameters(). refresh() rebuilds the bar's
 * whole configuration from `current`, `stacked` and the enabled state. arrange() decides `stacked`
 * from the width and the label, and sets the field's height.
 */
#include "controls/ScrubbableTimeField.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueInputView.h"
#include "core/TimecodeFormatter.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

// The bar's height, and the room between the label above it and the bar.
constexpr int barHeight = 34;
constexpr int labelSpacing = 3;

} // namespace

ScrubbableTimeField::ScrubbableTimeField(const Parameters& parameters, QWidget* parent)
    : QWidget(parent), current(parameters), view(new FilledValueInputView(this)),
      above(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(labelSpacing);
    above->setObjectName(QStringLiteral("timeField.label"));
    above->setWordWrap(true);
    // Above the bar the label keeps the look it has inside it.
    above->setFont(view->titleFont());
    above->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    // An ignored width keeps a long label from widening the field; it wraps to the width it gets.
    above->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    above->hide();
    layout->addWidget(above);
    view->setFixedHeight(barHeight);
    layout->addWidget(view);
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view->editing = [this](bool began) {
        if (onEditingChanged) {
            onEditingChanged(began);
        }
    };
    // The value goes out without being stored in `current`; an owner that ignores it leaves the
    // field's own time as it was.
    view->changed = [this](double value) {
        if (onCommit) {
            onCommit(value);
        }
    };
    refresh();
}

ScrubbableTimeField::~ScrubbableTimeField() {
    // The view is a child, deleted by the QWidget base only after `onEditingChanged` and
    // `onCommit` are destroyed, so an interaction has to end here, while its callbacks can still
    // run.
    view->finishInteraction();
}

void ScrubbableTimeField::setParameters(const Parameters& parameters) {
    // Compared before `current` is overwritten. arrange() comes after refresh() because it
    // measures the height of the text that refresh() puts into `above`.
    const bool relabelled = parameters.label != current.label;
    current = parameters;
    refresh();
    if (relabelled)
        arrange();
}

void ScrubbableTimeField::setOnTextCommit(std::function<void(const QString&)> commit) {
    onTextCommit = std::move(commit);
    refresh();
}

QString ScrubbableTimeField::iconFor(const QString& label) {
    const QString lowered = label.toLower();
    if (lowered == QStringLiteral("конец") || lowered == QStringLiteral("out")) {
        return QStringLiteral("arrow.right.to.line");
    }
    if (lowered == QStringLiteral("из файла")) {
        return QStringLiteral("waveform");
    }
    return QStringLiteral("arrow.left.to.line");
}

void ScrubbableTimeField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The enabled state is copied into the bar's configuration, so a change of it needs a new one.
    if (event->type() == QEvent::EnabledChange) {
        refresh();
    }
}

void ScrubbableTimeField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // arrange() changes the height itself; reacting to the width alone keeps that resize from
    // calling it again.
    if (event->size().width() != event->oldSize().width())
        arrange();
}

void ScrubbableTimeField::arrange() {
    // Before a layout has given the field a width, the label stays beside the time.
    const bool narrow = testAttribute(Qt::WA_Resized) && width() > 0 && !current.label.isEmpty() &&
                        !view->titleFits(width());
    // The bar is configured again only when the label changes place, since `iconOnly` follows
    // `stacked`.
    if (narrow != stacked) {
        stacked = narrow;
        refresh();
    }
    above->setVisible(stacked);
    if (!stacked) {
        setFixedHeight(barHeight);
        return;
    }
    // The wrapped height depends on the width, so it is worked out anew each time: a label 28 high
    // makes the field 34 + 3 + 28 = 65.
    const int labelHeight = above->heightForWidth(width());
    above->setFixedHeight(labelHeight);
    setFixedHeight(barHeight + labelSpacing + labelHeight);
}

void ScrubbableTimeField::refresh() {
    FilledValueInputView::Configuration configuration;
    configuration.title = current.label;
    // Above the bar the label is the label; the bar keeps its name for tooltips and assistance.
    configuration.iconOnly = stacked;
    configuration.value = current.value;
    configuration.lower = current.lower;
    configuration.upper = current.upper;
    // A zero or negative step would leave dragging, which takes its rate from this value, without
    // a usable one; the floor is one unit of the third decimal.
    configuration.step = std::max(current.step, 0.001);
    configuration.symbol = iconFor(current.label);
    configuration.scale = 1;
    configuration.decimals = 3;
    configuration.enabled = isEnabled();
    configuration.formatter = [](double seconds) { return TimecodeFormatter::string(seconds); };
    configuration.parser = [](const QString& text) { return TimecodeFormatter::seconds(text); };
    // The configuration is new each time, so clearing the handler and refreshing also removes it
    // from the bar.
    if (onTextCommit) {
        configuration.rawTextCommit = onTextCommit;
    }
    configuration.valueWidth = 118;
    configuration.showsFill = false;
    configuration.quantizeTyped = false;
    configuration.scrubPerPoint = configuration.step;
    view->configure(configuration);
    above->setText(current.label);
    setAccessibleName(current.label + QStringLiteral(": изменить время перетаскиванием"));
    setAccessibleDescription(TimecodeFormatter::string(current.value));
}

double ScrubbableTimeField::clampedToBounds(double value) const {
    // Raised to the lower bound, then lowered to the upper one: reversed bounds give the upper.
    value = std::max(value, current.lower);
    return std::min(value, current.upper);
}

// Steps from `current.value`, so two calls with no new value from the owner between them commit
// the same time. At 10 with a step of 0.5 and an upper bound of 10.2, a step up commits 10.2.
void ScrubbableTimeField::accessibilityStep(double direction) {
    if (onEditingChanged) {
        onEditingChanged(true);
    }
    if (onCommit) {
        onCommit(clampedToBounds(current.value + direction * current.step));
    }
    if (onEditingChanged) {
        onEditingChanged(false);
    }
}

void ScrubbableTimeField::accessibilityIncrement() {
    accessibilityStep(1);
}

void ScrubbableTimeField::accessibilityDecrement() {
    accessibilityStep(-1);
}

void ScrubbableTimeField::accessibilitySetText(const QString& text) {
    // A raw text handler replaces the whole path below: no parsing, no clamping and no editing
    // bracket.
    if (onTextCommit) {
        onTextCommit(text);
        return;
    }
    const std::optional<double> seconds = TimecodeFormatter::seconds(text);
    // A NaN would pass through clampedToBounds() unchanged, as its comparisons are all false, so
    // it is stopped before editing is announced.
    if (!seconds || !std::isfinite(*seconds)) {
        return;
    }
    if (onEditingChanged) {
        onEditingChanged(true);
    }
    if (onCommit) {
        onCommit(clampedToBounds(*seconds));
    }
    if (onEditingChanged) {
        onEditingChanged(false);
    }
}

} // namespace morvane
