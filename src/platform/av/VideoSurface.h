#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <memory>

class QPainter;

namespace morvane::av {

class Player;
class X11SharedPictures;

// Shows the player's pictures fitted into the widget on black. It tells the player its size in
// device pixels, so that pictures come made at the size they are shown and painting only copies
// them; it tells the player when it painted one of them. Views that draw on the picture or take
// mouse input over it are child widgets of the surface: `addOverlay` keeps them the size of the
// surface, and `videoRect` tells where the picture lies. A foreground (a frame around the
// picture) may be laid over the picture by the surface's own paint, so that a new picture repaints
// no other widget for it. On X11 a picture whose buffer the server can map is put on the window
// straight from it, where nothing is drawn over it, without painting the widget.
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

    // Pictures put on the window straight from their buffers so far, for measures and tests.
    std::int64_t sharedPictures() const { return sharedCount; }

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
    // Puts the current picture on the window without painting, where it can; whether it did.
    bool putsShared();
    // Whether a part of `area` (in the widget's points) is hidden in the window: by a widget
    // above the surface or one of its parents, outside a parent, or in a native child window.
    bool isCoveredInWindow(QRect area) const;
    X11SharedPictures* sharedPicturesFor(QWidget* top);
    // The part of `target` (the picture's place, in device pixels) that no foreground covers.
    const QRegion& sharedPart(QRect target);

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
    // Puts pictures on the window `sharedWindow` while it keeps its native window `sharedId`.
    std::unique_ptr<X11SharedPictures> shared;
    QPointer<QWidget> sharedWindow;
    WId sharedId = 0;
    // `sharedPart`'s answer, for the picture's place and the foreground's parts it was found for.
    QRegion sharedShown;
    QRect sharedShownTarget;
    QRegion sharedShownCovered;
    std::int64_t sharedCount = 0;
    // The window's store has an older picture than the screen after pictures were put: once they
    // stop, the surface is painted, so that the store shows what the screen does when the window
    // is uncovered, and the X server lets go of the pictures' buffers.
    QTimer storeFollow;
};

} // namespace morvane::av
