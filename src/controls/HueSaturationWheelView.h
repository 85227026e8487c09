#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

namespace morvane {

// The hue and saturation disc of the colour picker: red to the right of the centre, the hue
// growing clockwise, saturation from the centre (0) to the rim (1). A press or drag picks the
// point under the pointer; a point outside the disc picks full saturation in its direction.
class HueSaturationWheelView : public QWidget {
    Q_OBJECT

public:
    explicit HueSaturationWheelView(QWidget* parent = nullptr);

    void setHueSaturation(double hue, double saturation);
    double hue() const { return currentHue; }
    double saturation() const { return currentSaturation; }

    // The 256 × 256 disc (brightness 1, transparent outside), built once and shared.
    static const QImage& image();

    std::function<void(double hue, double saturation)> changed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void choose(const QPointF& point);

    double currentHue = 0;
    double currentSaturation = 0;
};

} // namespace morvane
