#pragma once

#include <QColor>
#include <QWidget>

namespace morvane {

// A rounded, filled panel of the ducking card (the plot card, the placeholder of a missing
// level plot, the attenuation column and the response controls); its children lie on top.
class VideoAudioDuckingSurface : public QWidget {
    Q_OBJECT
public:
    VideoAudioDuckingSurface(const QColor& fill, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill;
    double radius;
};

} // namespace morvane
