/*
 * Builds a captioned pair of numeric bars on one plate and links them to a single owner. The state
 * is one `Parameters` copy, `current`: the bars write their new values into it and then tell the
 * owner, while setParameters() replaces it whole. refresh() carries it the other way, into the
 * caption and both bars, so it must run after each replacement.
 */
#include "controls/PairedIconValueControl.h"

#include "controls/EditorTheme.h"
#include "controls/IconValueControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace morvane {

namespace {

// The faint rounded plate under the two bars.
class PairPlate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(plate, QColor::fromRgbF(1, 1, 1, 0.025f));
    }
};

} // namespace

PairedIconValueControl::PairedIconValueControl(const Parameters& parameters, QWidget* parent)
    : QWidget(parent), current(parameters) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* label = new QLabel(this);
    QFont captionFont = label->font();
    captionFont.setPixelSize(10);
    label->setFont(captionFont);
    QPalette captionPalette = label->palette();
    captionPalette.setColor(QPalette::WindowText, EditorTheme::secondary());
    label->setPalette(captionPalette);
    captionLabel = label;
    layout->addWidget(label);

    auto* plate = new PairPlate(this);
    auto* row = new QHBoxLayout(plate);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(4);
    // Both bars start from default parameters; the refresh() that ends the constructor gives them
    // their real values.
    firstInput = new IconValueControl({}, plate);
    secondInput = new IconValueControl({}, plate);
    row->addWidget(firstInput);
    row->addWidget(secondInput);
    layout->addWidget(plate);

    // The callback is looked up when a gesture happens, so the owner may set it after construction
    // or leave it empty.
    const auto editing = [this](bool began) {
        if (onEditingChanged) {
            onEditingChanged(began);
        }
    };
    firstInput->onEditingChanged = editing;
    secondInput->onEditingChanged = editing;
    // The value is stored before the owner hears of it, so parameters() read inside the callback
    // already returns the new one, and a later refresh() does not bring back the old.
    firstInput->onChange = [this](double value) {
        current.first = value;
        if (onFirstChange) {
            onFirstChange(value);
        }
    };
    secondInput->onChange = [this](double value) {
        current.second = value;
        if (onSecondChange) {
            onSecondChange(value);
        }
    };
    setAccessibleName(current.title);
    refresh();
}

void PairedIconValueControl::setParameters(const Parameters& parameters) {
    current = parameters;
    refresh();
}

void PairedIconValueControl::refresh() {
    // The cast holds because the constructor puts a QLabel into `captionLabel` and nothing assigns
    // it again.
    static_cast<QLabel*>(captionLabel)->setText(current.title);
    // A hidden caption takes no room in the layout, so an untitled pair is just the plate.
    captionLabel->setVisible(!current.title.isEmpty());
    setAccessibleName(current.title);
    firstInput->setParameters({current.firstTitle, current.firstSymbol, current.first,
                               current.firstLower, current.firstUpper, current.step, current.unit,
                               current.scale, current.decimals});
    secondInput->setParameters({current.secondTitle, current.secondSymbol, current.second,
                                current.secondLower, current.secondUpper, current.step,
                                current.unit, current.scale, current.decimals});
}

} // namespace morvane
