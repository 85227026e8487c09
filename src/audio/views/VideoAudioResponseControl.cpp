/*
 * Joins a title, a curve and a number field that show and edit one time value. Drags, steps and
 * typing all end in `change`, which reports seconds and stores nothing; the display moves when the
 * owner answers with `setValues`. Positions on the curve are handled as fractions of the scale
 * between `lower` and `upper`, converted both ways by Geometry. `initialFraction` doubles as the
 * sign that a drag is running.
 */
#include "audio/views/VideoAudioResponseControl.h"

#include "audio/VideoAudioDuckingGeometry.h"
#include "audio/views/VideoAudioDuckingNumber.h"
#include "audio/views/VideoAudioResponseGraph.h"
#include "controls/ExportViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace Geometry = VideoAudioDuckingGeometry;

namespace {

// The title's margins on either side, together.
constexpr int titleInset = 10;

} // namespace

VideoAudioResponseControl::VideoAudioResponseControl(bool isAttack, QWidget* parent)
    : VideoAudioDuckingSurface(QColor::fromRgbF(1, 1, 1, 0.035f), 7, parent), attack(isAttack) {
    setObjectName(attack ? QStringLiteral("videoAudio.attack")
                         : QStringLiteral("videoAudio.release"));
    name = attack ? QStringLiteral("Срабатывание") : QStringLiteral("Возврат");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 9, 5, 9);
    column->setSpacing(6);
    title = new QLabel(name, this);
    title->setFont(ExportViewStyle::font(10, QFont::Medium));
    title->setAlignment(Qt::AlignCenter);
    // The label's own width is ignored in the layout, so a long title cannot widen the control;
    // `minimumSizeHint` supplies the width instead.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(title);
    canvas = new VideoAudioResponseGraph(this);
    canvas->setAccessibleName(name);
    canvas->onDragged = [this](const VideoAudioDragControl::Drag& drag) {
        dragged(drag.translation.x());
    };
    canvas->onDragEnded = [this] { dragEnded(); };
    canvas->onStep = [this](int direction) { stepped(direction); };
    column->addWidget(canvas);
    milliseconds =
        new VideoAudioDuckingNumber(lower() * 1000, upper() * 1000, QStringLiteral("мс"), this);
    milliseconds->setLabel(name);
    milliseconds->onChange = [this](double typed) { change(typed / 1000); };
    milliseconds->onEditingChanged = [this](bool began) {
        if (onNumberEditingChanged)
            onNumberEditingChanged(began);
    };
    column->addWidget(milliseconds);
    setValues(time, attenuation);
}

double VideoAudioResponseControl::lower() const {
    return attack ? 0.001 : 0.01;
}

double VideoAudioResponseControl::upper() const {
    return attack ? 5 : 10;
}

void VideoAudioResponseControl::setValues(double seconds, double attenuationDB) {
    time = seconds;
    attenuation = attenuationDB;
    // Decibels to linear gain: -12 dB gives 10^(-0.6), about 0.25. The attack curve then falls
    // from 1 to 0.25 and the release curve rises from 0.25 to 1.
    const double duck = std::pow(10, attenuationDB / 20);
    canvas->setCurve({lower(), upper(), seconds, attack ? 1 : duck, attack ? duck : 1});
    milliseconds->setValue(seconds * 1000);
}

void VideoAudioResponseControl::dragged(double translation) {
    // The first movement opens the edit; later ones are added to this same starting fraction, so
    // `setValues` changing `time` meanwhile does not make the drag drift.
    if (!initialFraction) {
        initialFraction = Geometry::fraction(time, lower(), upper());
        editing(true);
    }
    const double track = canvas->trackWidth();
    // On a 200 pixel track a 50 pixel drag adds 0.25. A track under one pixel is not divided by,
    // which keeps zero and negative widths out of the quotient.
    const double fraction = *initialFraction + (track >= 1 ? translation / track : translation);
    change(Geometry::time(fraction, lower(), upper()));
}

void VideoAudioResponseControl::dragEnded() {
    // An end without a preceding movement is dropped, so `onEditingChanged` gets no false without
    // its true.
    if (!initialFraction)
        return;
    initialFraction.reset();
    editing(false);
}

void VideoAudioResponseControl::stepped(int direction) {
    editing(true);
    const double fraction = Geometry::fraction(time, lower(), upper()) + 0.025 * direction;
    change(Geometry::time(fraction, lower(), upper()));
    editing(false);
}

void VideoAudioResponseControl::change(double seconds) {
    if (onChange)
        onChange(seconds);
}

void VideoAudioResponseControl::editing(bool began) {
    if (onEditingChanged)
        onEditingChanged(began);
}

QSize VideoAudioResponseControl::minimumSizeHint() const {
    const QSize base = VideoAudioDuckingSurface::minimumSizeHint();
    const int title =
        QFontMetrics(ExportViewStyle::font(9, QFont::Medium)).horizontalAdvance(name) + titleInset;
    return {std::max(base.width(), title), base.height()};
}

void VideoAudioResponseControl::resizeEvent(QResizeEvent* event) {
    VideoAudioDuckingSurface::resizeEvent(event);
    // The title shrinks to 0.9 of its size when it does not fit, and is cut short with "…" only
    // when a layout gives the control less than its minimum.
    const int room = width() - titleInset;
    // Starts from size 10 at every resize, so a shrunken title grows back once there is room.
    QFont font = ExportViewStyle::font(10, QFont::Medium);
    if (QFontMetrics(font).horizontalAdvance(name) > room)
        font = ExportViewStyle::font(9, QFont::Medium);
    title->setFont(font);
    title->setText(QFontMetrics(font).elidedText(name, Qt::ElideRight, room));
}

} // namespace morvane
