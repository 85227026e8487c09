#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace morvane::av {

class Player;

// Shows the player's pictures fitted into the widget on black. It tells the player its size in
// device pixels, so that pictures come made at the size they are shown and painting only copies
// them; it tells the player when it painted one of them. Views that draw on the picture or take
// mouse input over it are child widgets of the surface: `addOverlay` keeps them the size of the
// surface, and `videoRect` tells where the picture lies.
class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent = nullptr);
    ~VideoSurface() override;

    void setPlayer(Player* player);
    Player* player() const { return source; }

    // The part of the widget the picture fills (empty without a picture).
    QRect videoRect() const;
    // Reparents the view onto the surface, above the picture, covering the whole surface.
    void addOverlay(QWidget* overlay);

signals:
    void videoRectChanged(QRect rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void pictureChanged();
    void tellDisplaySize();
    // The widget's size in device pixels.
    QSize deviceSize() const;
    // Takes up the device pixels per point of the screen the widget is on.
    void readRatio();
    // Where the picture lies, in device pixels.
    QRect deviceVideoRect() const;

    QPointer<Player> source;
    QMetaObject::Connection connection;
    QRect lastRect;
    // The device pixels per point, kept because asking the widget for them costs more than the
    // rest of a picture's update; read again on a resize and a show, and checked at each paint.
    double ratio = 1;
    // The picture's fitted place, kept for the sizes of the picture and of the widget it was
    // found for: while playing, every picture asks for it twice and only its content changes.
    mutable QSize fittedPicture;
    mutable QSize fittedBox;
    mutable QRect fitted;
};

} // namespace morvane::av
