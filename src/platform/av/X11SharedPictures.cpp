/*
 * Has the X server draw pictures on a window directly from the shared memory they lie in, through
 * the MIT-SHM extension. `forWindow` makes an object only after the connection, the extension and
 * the window's pixel layout have passed its checks. `put` finds or attaches the segment of the
 * picture's block, sets the clip when it changed, sends the request and records a flight, whose
 * QImage keeps the pixels alive. The completion event caught in `nativeEventFilter` ends that
 * flight, and `detach` gives back segments that no flight uses.
 */
#include "platform/av/X11SharedPictures.h"

#include "platform/av/PictureMemory.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace morvane::av {
namespace {

// xcb allocates its replies with malloc, so they go back through free and not delete.
template <typename Reply> struct ReplyDeleter {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, ReplyDeleter<Reply>>;

// Whether the server's pixels of `depth` are 32-bit words in the byte order of this machine's
// images, with red, green and blue where premultiplied ARGB32 has them.
bool takesImagePixels(xcb_connection_t* connection, std::uint8_t depth, xcb_visualid_t visual) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // The server reads the shared bytes as they lie and nothing converts them on the way, so the
    // two byte orders have to agree.
    if (lsbFirst != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN))
        return false;
    bool wordPixels = false;
    // Depth counts the bits that carry colour, not the bits stored: pixels of depth 24 may be
    // packed into 3 bytes, so the format's own bits per pixel and row padding decide.
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format))
        if (format.data->depth == depth)
            wordPixels = format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    if (!wordPixels)
        return false;
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto depths = xcb_screen_allowed_depths_iterator(screen.data); depths.rem;
             xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == visual)
                    return visuals.data->red_mask == 0xff0000 &&
                           visuals.data->green_mask == 0xff00 && visuals.data->blue_mask == 0xff;
    return false;
}

} // namespace

std::unique_ptr<X11SharedPictures> X11SharedPictures::forWindow(QWidget* window) {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return nullptr;
    // Descriptors pass only over a local socket: a server reached over the network cannot map
    // this machine's memory.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                    &length) != 0 ||
        address.ss_family != AF_UNIX)
        return nullptr;
    // This reply belongs to xcb's own cache, so unlike the replies below it is not freed.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present)
        return nullptr;
    // Memory handed over as a file descriptor came with version 1.2.
    const ReplyPtr<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 2))
        return nullptr;
    // `winId` makes the native window if the widget has none yet, so there is an id to ask about.
    const auto id = xcb_window_t(window->winId());
    // With a null error pointer a failed request just gives a null reply, which the check below
    // turns into a refusal.
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr));
    if (!geometry || !attributes || (geometry->depth != 24 && geometry->depth != 32) ||
        !takesImagePixels(connection, geometry->depth, attributes->visual))
        return nullptr;
    // The server assigns the extension's event codes when it starts, so the completion's code is
    // known only as an offset from `first_event`.
    return std::unique_ptr<X11SharedPictures>(new X11SharedPictures(
        connection, id, geometry->depth, std::uint8_t(shm->first_event + XCB_SHM_COMPLETION)));
}

X11SharedPictures::X11SharedPictures(xcb_connection_t* connection, std::uint32_t window,
                                     std::uint8_t depth, std::uint8_t completionEvent)
    : connection(connection), target(window), depth(depth), completionEvent(completionEvent) {
    // A graphics context serves drawables of the depth it was made for, here the window's own.
    // With graphics exposures off, drawing with it brings no exposure events.
    context = xcb_generate_id(connection);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection, context, target, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // Flights end only through this filter: without it `put` would turn every picture down after
    // the fourth.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11SharedPictures::~X11SharedPictures() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    // The server carries out requests in the order sent, so a detach cannot overtake a put that is
    // still queued.
    for (const Segment& segment : segments)
        xcb_shm_detach(connection, segment.id);
    xcb_free_gc(connection, context);
    // The pictures on their way are let go only once the server has read them: one request
    // answered after theirs.
    if (!flights.empty())
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    else
        xcb_flush(connection);
}

// Every check stands before the put request, so after false nothing of the picture was drawn and
// the caller can show it another way.
bool X11SharedPictures::put(const QImage& picture, QPoint origin, QPoint at, const QRegion& shown) {
    // `refused` stays set for the object's life, while a full list of flights is passing: the next
    // completion event makes room again.
    if (refused || flights.size() >= maximumFlights)
        return false;
    if (picture.format() != QImage::Format_ARGB32_Premultiplied &&
        picture.format() != QImage::Format_RGB32)
        return false;
    const qsizetype stride = picture.bytesPerLine();
    constexpr int largest = std::numeric_limits<std::uint16_t>::max();
    const QRect placed = QRect(at, picture.size()).translated(origin);
    // The protocol carries positions as signed and sizes as unsigned 16-bit numbers. This
    // rectangle spans -32768 to 32766 both ways, so a picture 800 wide placed at x 32000 would end
    // at 32799 and is refused. An empty `shown` is refused too, since QRect::contains is false for
    // a null rectangle.
    const QRect window(std::numeric_limits<std::int16_t>::min(),
                       std::numeric_limits<std::int16_t>::min(), largest, largest);
    if (stride % 4 != 0 || stride / 4 > largest || !window.contains(placed) ||
        !window.contains(shown.boundingRect().translated(origin)))
        return false;
    // `constBits` leaves the image shared; `bits` could copy the pixels to other memory, outside
    // the block.
    const std::optional<PictureMemory::SharedBlock> block =
        PictureMemory::sharedBlock(picture.constBits());
    // The server reads whole rows from the offset on, so the last one must still end inside the
    // block.
    if (!block || block->offset + std::size_t(picture.sizeInBytes()) > block->bytes)
        return false;
    // Segments whose blocks were released since the last picture go here, before a new one may be
    // added.
    detach(false);
    const std::uint32_t segment = segmentFor(block->serial, block->descriptor);
    if (segment == 0)
        return false;
    // The clip is sent only when it changes. `clipped` is needed because a new context has no clip
    // at all, which the initial `clipOrigin` and `clip` cannot express.
    if (!clipped || origin != clipOrigin || shown != clip) {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& part : shown)
            rectangles.push_back({std::int16_t(part.x()), std::int16_t(part.y()),
                                  std::uint16_t(part.width()), std::uint16_t(part.height())});
        // The rectangles stay relative to the origin passed here. QRegion gives them sorted by
        // rows and then columns, as the ordering constant promises the server.
        xcb_set_clip_rectangles(connection, XCB_CLIP_ORDERING_YX_BANDED, context,
                                std::int16_t(origin.x()), std::int16_t(origin.y()),
                                std::uint32_t(rectangles.size()), rectangles.data());
        clipOrigin = origin;
        clip = shown;
        clipped = true;
    }
    // The source width is the stride in pixels, so that row padding is skipped: a picture 1920
    // wide with rows of 7936 bytes is sent as 1984 wide, of which 1920 are drawn. The 1 before the
    // segment asks for the completion event that ends the flight.
    xcb_shm_put_image(connection, target, context, std::uint16_t(stride / 4),
                      std::uint16_t(picture.height()), 0, 0, std::uint16_t(picture.width()),
                      std::uint16_t(picture.height()), std::int16_t(placed.x()),
                      std::int16_t(placed.y()), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment,
                      std::uint32_t(block->offset));
    xcb_flush(connection);
    // The QImage copy shares the pixels, and holding it keeps their buffer in use. Completions are
    // handled on this same thread, so none can arrive before the flight is recorded.
    flights.push_back({segment, picture});
    return true;
}

// Blocks are told apart by serial, since the system may give a closed descriptor's number to
// another file.
std::uint32_t X11SharedPictures::segmentFor(std::uint64_t serial, int descriptor) {
    const auto found =
        std::find_if(segments.begin(), segments.end(),
                     [serial](const Segment& each) { return each.serial == serial; });
    if (found != segments.end())
        return found->id;
    // The server takes the descriptor it is sent; the block keeps its own.
    const int handed = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    // Running out of descriptors may pass, so `refused` stays unset and the next picture tries
    // again.
    if (handed < 0)
        return 0;
    const std::uint32_t id = xcb_generate_id(connection);
    // Answered before the segment is used: a refusal would leave the window without pictures.
    if (xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, handed, 1))) {
        std::free(error);
        // From here on `put` returns false at once, without another round trip to the server.
        refused = true;
        return 0;
    }
    segments.push_back({serial, id});
    return id;
}

// Segments still in flight stay attached and are left to a later `detach`. The flush sends the
// requests now, as no picture may follow to carry them.
void X11SharedPictures::letGoOfBuffers() {
    detach(true);
    xcb_flush(connection);
}

// With one segment in flight, one whose block was released and one whose block is still held,
// false detaches only the second, true the second and third.
void X11SharedPictures::detach(bool all) {
    std::erase_if(segments, [this, all](const Segment& segment) {
        const bool used =
            std::any_of(flights.begin(), flights.end(),
                        [&segment](const Flight& flight) { return flight.segment == segment.id; });
        if (used || (!all && PictureMemory::holdsSharedBlock(segment.serial)))
            return false;
        xcb_shm_detach(connection, segment.id);
        return true;
    });
}

bool X11SharedPictures::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: code 65 would arrive as 193, and the mask
    // makes it 65 again.
    if ((event->response_type & 0x7f) != completionEvent)
        return false;
    const auto* completion = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
    // One segment may have several flights, as when the same picture is put twice. New flights go
    // to the back, so the first match is the oldest, which the server read first.
    const auto read =
        std::find_if(flights.begin(), flights.end(), [completion](const Flight& flight) {
            return flight.segment == completion->shmseg;
        });
    // The completion may belong to another user of the connection, such as a second object of this
    // class, so it is passed on.
    if (read == flights.end())
        return false;
    flights.erase(read);
    return true;
}

} // namespace morvane::av
