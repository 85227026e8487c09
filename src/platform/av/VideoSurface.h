#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

class QPainter;

namespace morvane::av {

class Player;

// Shows the player's pictures fitted into the widget on black. It tells the player its size in
// device pixels, so that pictures come made at the size they are shown and painting only copies
// them; it tells the player when it painted one of them. Views that draw on the picture or take
// mouse input over it are child widgets of the surface: `addOverlay` keeps them the size of the
// surface, and `videoRect` tells where the picture lies. A foreground (a frame around the
// picture) may be laid over the picture by the surface's own paint, so that a new picture repaints
// no other widget for it.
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
    // Whether one of the overlays is shown.
    bool showsOverlay() const;

    // Lays `drawing` (of the widget's size in points) over the picture and the black around it,
    // at the parts of `covered`, under the overlays; a null drawing lays nothing.
    void setForeground(const QPixmap& drawing, const QRegion& covered);

signals:
    void videoRectChanged(QRect rect);
    // An overlay was shown or hidden.
    void overlayShownChanged();
    // The widget came onto a screen of other pixels per point (found at a paint).
    void devicePixelRatioChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void pictureChanged();
    void tellDisplaySize();
    // The widget's size in device pixels.
    QSize deviceSize() const;
    // Takes up the device pixels per point of the screen the widget is on.
    void readRatio();
    // Where the picture lies, in device pixels.
    QRect deviceVideoRect() const;
    void paintForeground(QPainter& painter, const QRegion& region);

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
    QPixmap foreground;
    QRegion foregroundCovered;
};

} // namespace morvane::av
