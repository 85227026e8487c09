/*
 * Lays out a header line above a waveform area and redraws both from the model. The area is a
 * plain widget whose painting, resizing and mouse input are handled in `eventFilter`; the state
 * panel is its child and so lies over the waveform. Each model change runs `refresh`, which sets
 * the panel, hands the waveform to the plot and asks for a repaint. The plot resamples on its own
 * and asks for another repaint once its samples change.
 */
#include "audioextract/views/AudioExtractionWaveformLane.h"

#include "audioextract/editing/AudioExtractionModel.h"
#include "audioextract/views/AudioExtractionRangeStrip.h"
#include "audioextract/views/AudioExtractionWaveformPlot.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double cornerRadius = 7;

} // namespace

AudioExtractionWaveformLane::Marks AudioExtractionWaveformLane::marks(double width, double duration,
                                                                      double start, double end,
                                                                      double currentTime) {
    // The lane's marks lie where the range strip's do.
    const AudioExtractionRangeStrip::Geometry at =
        AudioExtractionRangeStrip::geometry(width, {duration, start, end, currentTime});
    // The end line is 1 wide, so it starts 1 before the range's end: an end at 300 puts it at 299,
    // which keeps it visible at the right edge. An end at 0 gives 0, not -1.
    return {at.width, at.start, at.end, std::max(at.end - 1, 0.0), at.playhead};
}

AudioExtractionWaveformLane::AudioExtractionWaveformLane(AudioExtractionModel& extraction,
                                                         QWidget* parent)
    : QWidget(parent), model(extraction), waveformPlot(new AudioExtractionWaveformPlot(this)) {
    // The fixed height is shared out as 70 for the area and 6 for the spacing, which leaves 20 for
    // the header line. Changing one of these means changing the others.
    setFixedHeight(height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, 0, inset, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    auto* title = new QLabel(QStringLiteral("Аудиоволна"), this);
    title->setFont(ExportViewStyle::font(11, QFont::Medium));
    title->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    header->addWidget(title);
    spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 6);
    header->addWidget(spinner);
    building = ExportViewStyle::note(QStringLiteral("Строим…"), 10, this);
    // A wrapped text would need more height than the header line has.
    building->setWordWrap(false);
    header->addWidget(building);
    header->addStretch(1);
    auto* hint =
        ExportViewStyle::note(QStringLiteral("Нажмите на волну, чтобы перейти к звуку"), 10, this);
    hint->setWordWrap(false);
    header->addWidget(hint);
    column->addLayout(header, 1);

    plotArea = new QWidget(this);
    plotArea->setObjectName(QStringLiteral("audioExtraction.waveform"));
    plotArea->setAccessibleName(QStringLiteral("Аудиоволна выбранной дорожки"));
    plotArea->setFixedHeight(areaHeight);
    // Without the filter the area would stay blank and ignore clicks.
    plotArea->installEventFilter(this);
    column->addWidget(plotArea);

    // The state panel covers the whole area on the background colour.
    auto* areaLayout = new QVBoxLayout(plotArea);
    // A margin of 1 leaves the area's outline visible around the panel.
    areaLayout->setContentsMargins(1, 1, 1, 1);
    panel = new QWidget(plotArea);
    // The panel must fill itself, or the waveform would show through behind the message.
    panel->setAutoFillBackground(true);
    QPalette fill = panel->palette();
    fill.setColor(QPalette::Window, EditorTheme::background());
    panel->setPalette(fill);
    areaLayout->addWidget(panel);
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(12, 0, 12, 0);
    panelRow->setSpacing(10);
    panelSymbol = new QLabel(panel);
    panelSymbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.circle"),
                                               QSizeF(13, 13), EditorTheme::secondary(), 2));
    panelRow->addWidget(panelSymbol);
    panelMessage = ExportViewStyle::note(QString(), 11, panel);
    // Room for two lines: with a line spacing of 14 that is 30. A longer error is cut off here,
    // and `refresh` puts its full text in the tooltip.
    panelMessage->setMaximumHeight(2 * panelMessage->fontMetrics().lineSpacing() + 2);
    panelRow->addWidget(panelMessage, 1);
    panelRow->addSpacing(8);
    retry = new QPushButton(QStringLiteral("Повторить"), panel);
    retry->setObjectName(QStringLiteral("audioExtraction.waveform.retry"));
    retry->setFont(ExportViewStyle::font(11));
    connect(retry, &QPushButton::clicked, this, [this] { model.retryWaveform(); });
    panelRow->addWidget(retry);

    // Samples can arrive with no model change, so the plot needs its own way to a repaint.
    // `update` is overloaded, and this picks the form without arguments.
    connect(waveformPlot, &AudioExtractionWaveformPlot::samplesChanged, plotArea,
            qOverload<>(&QWidget::update));
    model.subscribe({Topic::document, Topic::jobs, Topic::transport}, this, [this] { refresh(); });
    refresh();
}

void AudioExtractionWaveformLane::refresh() {
    const AudioExtractionWaveformState& waveforms = model.waveforms();
    const bool loading = waveforms.isLoadingWaveform;
    const std::optional<QString>& failure = waveforms.waveformError.get();
    spinner->setVisible(loading);
    building->setVisible(loading);
    // Disabling the area also disables the retry button inside it.
    plotArea->setEnabled(!model.isWorking());
    panel->setVisible(failure.has_value() || loading);
    panelSymbol->setVisible(failure.has_value());
    retry->setVisible(failure.has_value());
    // An error takes precedence over the loading text if both are set. With neither, the loading
    // text is still written, but the panel is hidden.
    if (failure) {
        panelMessage->setText(*failure);
        panelMessage->setToolTip(*failure);
        panelMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        panelMessage->setText(QStringLiteral("Подготовка аудиоволны выбранной дорожки…"));
        panelMessage->setToolTip(QString());
        panelMessage->setAlignment(Qt::AlignCenter);
    }
    // Called on transport changes too, so also while the playhead moves; the plot returns at once
    // when waveform, duration and column count are unchanged.
    waveformPlot->show(waveforms.waveform.get(), model.duration(), plotArea->width());
    plotArea->update();
}

bool AudioExtractionWaveformLane::seeks() const {
    const AudioExtractionWaveformState& waveforms = model.waveforms();
    return waveforms.waveform->has_value() && !waveforms.isLoadingWaveform;
}

// Turns a position in the area into a time. With 60 seconds over a width of 600, 150 gives 15
// seconds; a drag past the edges is held at 0 or 60. The lower limit on the width prevents a
// division by zero.
void AudioExtractionWaveformLane::seekAt(double x) {
    const double width = std::max(double(plotArea->width()), 1.0);
    const double length = std::max(model.duration(), 0.001);
    model.seek(length * std::clamp(x, 0.0, width) / width);
}

bool AudioExtractionWaveformLane::eventFilter(QObject* watched, QEvent* event) {
    if (watched != plotArea)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        paintArea();
        // The event ends here, so the widget's own painting does not run after ours.
        return true;
    case QEvent::Resize:
        // A new width can mean a different number of columns.
        waveformPlot->show(model.waveforms().waveform.get(), model.duration(), plotArea->width());
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // `buttons` lists what is held down, so one test serves both press and drag. The enabled
        // state is checked here because a filter sees mouse events before a disabled widget
        // discards them.
        if (!(mouse->buttons() & Qt::LeftButton) || !plotArea->isEnabled() || !seeks())
            return false;
        seekAt(mouse->position().x());
        return true;
    }
    default:
        return false;
    }
}

// The order of the layers matters: the shade comes after the waveform to dim it outside the range,
// and the start, end and playhead lines come after the shade to stay bright.
void AudioExtractionWaveformLane::paintArea() {
    QPainter painter(plotArea);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(plotArea->rect());
    const double h = bounds.height();
    QPainterPath outline;
    outline.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.setClipPath(outline);

    const Marks at =
        marks(bounds.width(), model.duration(), model.start, model.end, model.currentTime);
    const QColor& accent = EditorTheme::accent();
    painter.fillRect(bounds, EditorTheme::background());
    painter.fillRect(QRectF(at.start, 0, std::max(at.end - at.start, 0.0), h),
                     EditorTheme::withOpacity(accent, 0.07));
    waveformPlot->paint(painter, bounds);
    // The opacity comes to 148 of 255.
    const QColor shade(0, 0, 0, int(std::lround(0.58 * 255)));
    painter.fillRect(QRectF(0, 0, std::max(at.start, 0.0), h), shade);
    painter.fillRect(QRectF(at.end, 0, std::max(at.width - at.end, 0.0), h), shade);
    painter.fillRect(QRectF(at.start, 0, 1, h), EditorTheme::withOpacity(accent, 0.8));
    painter.fillRect(QRectF(at.endLine, 0, 1, h),
                     EditorTheme::withOpacity(EditorTheme::systemOrange(), 0.8));
    painter.fillRect(QRectF(at.playhead, 0, 2, h), Qt::white);

    painter.setClipping(false);
    painter.setPen(QPen(EditorTheme::line(), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a unit inwards, the 1 wide stroke lies wholly inside the area instead of losing its
    // outer half.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace morvane
