#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QWidget;
struct xcb_connection_t;

namespace morvane::av {

// Puts pictures on an X11 window straight from their buffers, where those are shareable memory
// (PictureMemory::allocateShareable): the X server reads each picture where the converter wrote
// it, with no copy into the window's store and no wait for the server to finish reading the last
// one. Each buffer is handed to the server once; a picture is held until the server tells that it
// has read it, so that its buffer is not written again before. The GUI thread only.
class X11SharedPictures : public QAbstractNativeEventFilter {
public:
    // For the top-level widget `window`; null where the program does not run on X11, or the
    // server is not on this machine or cannot map memory handed over as a file descriptor, or
    // the window's pixels are not 32-bit ones of the pictures' order.
    static std::unique_ptr<X11SharedPictures> forWindow(QWidget* window);
    ~X11SharedPictures() override;
    X11SharedPictures(const X11SharedPictures&) = delete;
    X11SharedPictures& operator=(const X11SharedPictures&) = delete;

    // Puts `picture` (premultiplied ARGB32 or RGB32, opaque) with its top-left pixel at
    // `origin` + `at`, only where it lies in `shown` (placed at `origin`), all in the window's
    // device pixels. False, and nothing sent, when its buffer is not shareable or the server has
    // not read enough of the pictures put before.
    bool put(const QImage& picture, QPoint origin, QPoint at, const QRegion& shown);
    // Lets the server go of every buffer that it is not reading, as when pictures stop coming:
    // the server would keep the memory of a buffer handed to it for as long as it holds it.
    // The next picture hands its buffer over again.
    void letGoOfBuffers();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Segment {
        std::uint64_t serial;
        std::uint32_t id;
    };
    struct Flight {
        std::uint32_t segment;
        QImage picture;
    };

    X11SharedPictures(xcb_connection_t* connection, std::uint32_t window, std::uint8_t depth,
                      std::uint8_t completionEvent);
    // The server's segment for the shareable block of this serial and descriptor, handed over
    // now if it was not; 0 when the server refused it.
    std::uint32_t segmentFor(std::uint64_t serial, int descriptor);
    // Lets the server go of the buffers it is not reading: of all of them, or of those released
    // since.
    void detach(bool all);

    // The server reads no more of these at once: beyond them the picture goes through the
    // window's store.
    static constexpr std::size_t maximumFlights = 4;

    xcb_connection_t* connection;
    std::uint32_t target;
    std::uint32_t context = 0;
    std::uint8_t depth;
    std::uint8_t completionEvent;
    bool refused = false;
    // The clip that the drawing context has.
    QPoint clipOrigin;
    QRegion clip;
    bool clipped = false;
    std::vector<Segment> segments;
    std::deque<Flight> flights;
};

} // namespace morvane::av
