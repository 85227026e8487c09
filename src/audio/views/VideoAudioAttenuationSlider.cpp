/*
 * Draws the attenuation slider and converts between its pixels and decibels. Painting places the
 * knob with VideoAudioDuckingGeometry::y(), and db() goes the other way for a pointer position,
 * both over the same inset track. The slider does not change its own level during a drag: the new
 * level has to come in through setAttenuation().
 */
#include "audio/views/VideoAudioAttenuationSlider.h"

#include "audio/VideoAudioDuckingGeometry.h"
#include "controls/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane {

namespace {

// The track's inset from the slider's top and bottom, and its length.
constexpr double inset = 6;
// The slider is 76 high, so the track is 76 - 2 * 6 = 64 pixels long and runs from y = 6 to y =
// 70.
constexpr double track = VideoAudioAttenuationSlider::height - 2 * inset;

} // namespace

VideoAudioAttenuationSlider::VideoAudioAttenuationSlider(QWidget* parent)
    : VideoAudioDragControl(parent) {
    setObjectName(QStringLiteral("videoAudio.attenuationSlider"));
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(1);
    setCursor(Qt::SizeVerCursor);
    setAccessibleName(QStringLiteral("Громкость музыки при срабатывании"));
    setAccessibleDescription(
        QStringLiteral("Вверх — громче, вниз — тише. 0 дБ — без приглушения."));
}

void VideoAudioAttenuationSlider::setAttenuation(double value) {
    attenuation = value;
    update();
}

double VideoAudioAttenuationSlider::db(double y) {
    return VideoAudioDuckingGeometry::db(y - inset, track, lowestDB, 0);
}

QString VideoAudioAttenuationSlider::accessibleValue() const {
    return wholeNumber(attenuation, QStringLiteral("дБ"));
}

void VideoAudioAttenuationSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = width() / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(middle - 2.5, inset, 5, track), 2.5, 2.5);
    painter.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.08f));
    // Seven ticks split the 60 dB into six steps: i = 0 lands at y = 6, i = 3 at 38 and i = 6 at
    // 70. Even ones are wider, and the 0 dB tick is brighter.
    for (int i = 0; i <= 6; ++i) {
        const double tick = i % 2 == 0 ? 22 : 14;
        const double y = track * i / 6 + inset;
        painter.fillRect(QRectF(middle - tick / 2, y - 0.5, tick, 1),
                         QColor::fromRgbF(1, 1, 1, i == 0 ? 0.35f : 0.12f));
    }
    const double knobY = VideoAudioDuckingGeometry::y(attenuation, track, lowestDB, 0) + inset;
    // The knob reaches 6 pixels above and below its level, which equals the inset, so at 0 dB it
    // covers y = 0 to 12 and at the lowest level 64 to 76, without being cut off.
    const QRectF knob(middle - 15, knobY - 6, 30, 12);
    QPainterPath shape;
    shape.addRoundedRect(knob, 4, 4);
    painter.fillPath(shape, EditorTheme::accent());
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
    // The 1-pixel pen is centred on its path, so pulling the outline in by half a pixel keeps it
    // inside the filled knob.
    painter.drawRoundedRect(knob.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
}

} // namespace morvane
