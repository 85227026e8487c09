#pragma once

#include <QImage>
#include <QWidget>

namespace morvane {

// The exact still of the paused frame over the player's picture: the image fitted into the view
// on black. Hidden until a still is shown; never takes mouse input.
class EffectStillImageView : public QWidget {
    Q_OBJECT
public:
    explicit EffectStillImageView(QWidget* parent = nullptr);

    void setImage(QImage image);
    const QImage& image() const { return still; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage still;
};

} // namespace morvane
