/*
 * Turns symbol names into tinted pixmaps. pixmap() does the work for label(), paint() and
 * setButtonIcon(): it looks the name up in a sorted static table, renders the SVG at the needed
 * device pixel size, recolours it and keeps the result in QPixmapCache. An unknown name or an
 * unreadable resource gives a null pixmap, which paint() passes over. The SVG resources are
 * registered on the first pixmap() call, so callers need no setup, while table() and contains()
 * work from the table alone.
 */
#include "controls/SymbolIcons.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstring>

// Resources of a static library are registered by hand; this must run outside any namespace.
static void registerControlResources() {
    // The macro declares a function named after the resource file; declared inside a namespace,
    // that name would not link.
    Q_INIT_RESOURCE(controls);
}

namespace morvane::SymbolIcons {

namespace {

// Sorted by symbol name, so that lookups can search it.
constexpr Entry entries[] = {
    {"arrow.clockwise", ":/icons/arrow.clockwise.svg"},
    {"arrow.counterclockwise", ":/icons/arrow.counterclockwise.svg"},
    {"arrow.down", ":/icons/arrow.down.svg"},
    {"arrow.down.right.and.arrow.up.left", ":/icons/arrow.down.right.and.arrow.up.left.svg"},
    {"arrow.down.to.line", ":/icons/arrow.down.to.line.svg"},
    {"arrow.left.and.right", ":/icons/arrow.left.and.right.svg"},
    {"arrow.left.and.right.square", ":/icons/arrow.left.and.right.square.svg"},
    {"arrow.left.to.line", ":/icons/arrow.left.to.line.svg"},
    {"arrow.right.circle", ":/icons/arrow.right.circle.svg"},
    {"arrow.right.to.line", ":/icons/arrow.right.to.line.svg"},
    {"arrow.up", ":/icons/arrow.up.svg"},
    {"arrow.up.and.down", ":/icons/arrow.up.and.down.svg"},
    {"arrow.up.and.down.and.arrow.left.and.right",
     ":/icons/arrow.up.and.down.and.arrow.left.and.right.svg"},
    {"arrow.up.and.down.square", ":/icons/arrow.up.and.down.square.svg"},
    {"arrow.up.arrow.down", ":/icons/arrow.up.arrow.down.svg"},
    {"arrow.up.left.and.arrow.down.right", ":/icons/arrow.up.left.and.arrow.down.right.svg"},
    {"arrow.up.left.and.down.right.magnifyingglass",
     ":/icons/arrow.up.left.and.down.right.magnifyingglass.svg"},
    {"arrow.up.to.line", ":/icons/arrow.up.to.line.svg"},
    {"arrow.uturn.backward", ":/icons/arrow.uturn.backward.svg"},
    {"arrow.uturn.forward", ":/icons/arrow.uturn.forward.svg"},
    {"backward.end", ":/icons/backward.end.svg"},
    {"backward.fill", ":/icons/backward.fill.svg"},
    {"backward.frame", ":/icons/backward.frame.svg"},
    {"bold", ":/icons/bold.svg"},
    {"bolt", ":/icons/bolt.svg"},
    {"bolt.fill", ":/icons/bolt.fill.svg"},
    {"camera", ":/icons/camera.svg"},
    {"captions.bubble", ":/icons/captions.bubble.svg"},
    {"checkmark", ":/icons/checkmark.svg"},
    {"checkmark.circle", ":/icons/checkmark.circle.svg"},
    {"checkmark.circle.fill", ":/icons/checkmark.circle.fill.svg"},
    {"checkmark.shield", ":/icons/checkmark.shield.svg"},
    {"chevron.down", ":/icons/chevron.down.svg"},
    {"chevron.right", ":/icons/chevron.right.svg"},
    {"chevron.up", ":/icons/chevron.up.svg"},
    {"chevron.up.chevron.down", ":/icons/chevron.up.chevron.down.svg"},
    {"circle", ":/icons/circle.svg"},
    {"circle.dashed", ":/icons/circle.dashed.svg"},
    {"circle.lefthalf.filled", ":/icons/circle.lefthalf.filled.svg"},
    {"clock", ":/icons/clock.svg"},
    {"clock.arrow.circlepath", ":/icons/clock.arrow.circlepath.svg"},
    {"crop", ":/icons/crop.svg"},
    {"desktopcomputer", ":/icons/desktopcomputer.svg"},
    {"desktopcomputer.and.arrow.down", ":/icons/desktopcomputer.and.arrow.down.svg"},
    {"diamond", ":/icons/diamond.svg"},
    {"diamond.fill", ":/icons/diamond.fill.svg"},
    {"drop.halffull", ":/icons/drop.halffull.svg"},
    {"ellipsis", ":/icons/ellipsis.svg"},
    {"eraser", ":/icons/eraser.svg"},
    {"exclamationmark", ":/icons/exclamationmark.svg"},
    {"exclamationmark.circle", ":/icons/exclamationmark.circle.svg"},
    {"exclamationmark.circle.fill", ":/icons/exclamationmark.circle.fill.svg"},
    {"exclamationmark.triangle", ":/icons/exclamationmark.triangle.svg"},
    {"exclamationmark.viewfinder", ":/icons/exclamationmark.viewfinder.svg"},
    {"eye", ":/icons/eye.svg"},
    {"film", ":/icons/film.svg"},
    {"film.stack", ":/icons/film.stack.svg"},
    {"folder", ":/icons/folder.svg"},
    {"folder.badge.gearshape", ":/icons/folder.badge.gearshape.svg"},
    {"forward.end", ":/icons/forward.end.svg"},
    {"forward.frame", ":/icons/forward.frame.svg"},
    {"gearshape", ":/icons/gearshape.svg"},
    {"gobackward", ":/icons/gobackward.svg"},
    {"gobackward.5", ":/icons/gobackward.5.svg"},
    {"goforward", ":/icons/goforward.svg"},
    {"goforward.5", ":/icons/goforward.5.svg"},
    {"hand.draw", ":/icons/hand.draw.svg"},
    {"hare", ":/icons/hare.svg"},
    {"info.circle", ":/icons/info.circle.svg"},
    {"italic", ":/icons/italic.svg"},
    {"keyboard", ":/icons/keyboard.svg"},
    {"lasso", ":/icons/lasso.svg"},
    {"line.3.horizontal", ":/icons/line.3.horizontal.svg"},
    {"line.3.horizontal.decrease", ":/icons/line.3.horizontal.decrease.svg"},
    {"link", ":/icons/link.svg"},
    {"lock", ":/icons/lock.svg"},
    {"minus.magnifyingglass", ":/icons/minus.magnifyingglass.svg"},
    {"move.3d", ":/icons/move.3d.svg"},
    {"number", ":/icons/number.svg"},
    {"paintbrush", ":/icons/paintbrush.svg"},
    {"paintbrush.pointed", ":/icons/paintbrush.pointed.svg"},
    {"pause.circle", ":/icons/pause.circle.svg"},
    {"pause.fill", ":/icons/pause.fill.svg"},
    {"pencil", ":/icons/pencil.svg"},
    {"person.2.viewfinder", ":/icons/person.2.viewfinder.svg"},
    {"person.crop.rectangle", ":/icons/person.crop.rectangle.svg"},
    {"person.crop.rectangle.badge.plus", ":/icons/person.crop.rectangle.badge.plus.svg"},
    {"person.fill.viewfinder", ":/icons/person.fill.viewfinder.svg"},
    {"photo", ":/icons/photo.svg"},
    {"photo.on.rectangle", ":/icons/photo.on.rectangle.svg"},
    {"pip", ":/icons/pip.svg"},
    {"play.circle", ":/icons/play.circle.svg"},
    {"play.circle.fill", ":/icons/play.circle.fill.svg"},
    {"play.fill", ":/icons/play.fill.svg"},
    {"play.rectangle.on.rectangle", ":/icons/play.rectangle.on.rectangle.svg"},
    {"play.slash", ":/icons/play.slash.svg"},
    {"playhead", ":/icons/playhead.svg"},
    {"plus", ":/icons/plus.svg"},
    {"plus.magnifyingglass", ":/icons/plus.magnifyingglass.svg"},
    {"point.topleft.down.to.point.bottomright.curvepath",
     ":/icons/point.topleft.down.to.point.bottomright.curvepath.svg"},
    {"rectangle", ":/icons/rectangle.svg"},
    {"rectangle.3.group", ":/icons/rectangle.3.group.svg"},
    {"rectangle.bottomhalf.filled", ":/icons/rectangle.bottomhalf.filled.svg"},
    {"rectangle.bottomthird.inset.filled", ":/icons/rectangle.bottomthird.inset.filled.svg"},
    {"rectangle.inset.filled", ":/icons/rectangle.inset.filled.svg"},
    {"rectangle.on.rectangle", ":/icons/rectangle.on.rectangle.svg"},
    {"rectangle.portrait", ":/icons/rectangle.portrait.svg"},
    {"rectangle.roundedtop", ":/icons/rectangle.roundedtop.svg"},
    {"rectangle.split.1x2", ":/icons/rectangle.split.1x2.svg"},
    {"rectangle.stack.badge.plus", ":/icons/rectangle.stack.badge.plus.svg"},
    {"rectangle.tophalf.filled", ":/icons/rectangle.tophalf.filled.svg"},
    {"rectangle.topthird.inset.filled", ":/icons/rectangle.topthird.inset.filled.svg"},
    {"repeat", ":/icons/repeat.svg"},
    {"rotate.right", ":/icons/rotate.right.svg"},
    {"scissors", ":/icons/scissors.svg"},
    {"scope", ":/icons/scope.svg"},
    {"selection.pin.in.out", ":/icons/selection.pin.in.out.svg"},
    {"speaker.slash", ":/icons/speaker.slash.svg"},
    {"speaker.wave.1", ":/icons/speaker.wave.1.svg"},
    {"speaker.wave.1.fill", ":/icons/speaker.wave.1.fill.svg"},
    {"speaker.wave.2", ":/icons/speaker.wave.2.svg"},
    {"speedometer", ":/icons/speedometer.svg"},
    {"square.and.arrow.down", ":/icons/square.and.arrow.down.svg"},
    {"square.dashed.inset.filled", ":/icons/square.dashed.inset.filled.svg"},
    {"square.fill", ":/icons/square.fill.svg"},
    {"square.stack", ":/icons/square.stack.svg"},
    {"stopwatch", ":/icons/stopwatch.svg"},
    {"strikethrough", ":/icons/strikethrough.svg"},
    {"sun.max", ":/icons/sun.max.svg"},
    {"text.badge.minus", ":/icons/text.badge.minus.svg"},
    {"text.bubble", ":/icons/text.bubble.svg"},
    {"textformat", ":/icons/textformat.svg"},
    {"textformat.size", ":/icons/textformat.size.svg"},
    {"timer", ":/icons/timer.svg"},
    {"tortoise", ":/icons/tortoise.svg"},
    {"trash", ":/icons/trash.svg"},
    {"underline", ":/icons/underline.svg"},
    {"viewfinder", ":/icons/viewfinder.svg"},
    {"waveform", ":/icons/waveform.svg"},
    {"waveform.badge.minus", ":/icons/waveform.badge.minus.svg"},
    {"waveform.badge.plus", ":/icons/waveform.badge.plus.svg"},
    {"waveform.path", ":/icons/waveform.path.svg"},
    {"web.camera", ":/icons/web.camera.svg"},
    {"xmark", ":/icons/xmark.svg"},
};

// Binary search by UTF-8 bytes. Byte order counts here: '.' sorts before letters, so "play.slash"
// stands before "playhead". An entry placed out of order may not be found, or may hide others.
const Entry* find(const QString& symbol) {
    const QByteArray key = symbol.toUtf8();
    const auto it = std::lower_bound(std::begin(entries), std::end(entries), key,
                                     [](const Entry& entry, const QByteArray& wanted) {
                                         return std::strcmp(entry.symbol, wanted.constData()) < 0;
                                     });
    // lower_bound gives the first entry not less than the key, which need not be a match: "bolts"
    // lands on "camera" and "zoom" on the end, and both give null.
    if (it == std::end(entries) || key != it->symbol) {
        return nullptr;
    }
    return it;
}

} // namespace

// The span views static storage, so it stays valid for the program's whole run and lists the
// symbols in sorted order.
std::span<const Entry> table() {
    return entries;
}

bool contains(const QString& symbol) {
    return find(symbol) != nullptr;
}

// The picture is fixed when the label is made, at the parent's pixel ratio of that moment, so
// `parent` must not be null.
QLabel* label(const QString& symbol, double size, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setAttribute(Qt::WA_TransparentForMouseEvents);
    made->setPixmap(pixmap(symbol, QSizeF(size, size), color, parent->devicePixelRatioF()));
    return made;
}

QPixmap pixmap(const QString& symbol, QSizeF size, const QColor& color, qreal devicePixelRatio) {
    // The static initialiser runs once, on the first call, and must come before QSvgRenderer opens
    // a ":/icons/" path; unregistered, the path would not be found.
    static const bool registered = (registerControlResources(), true);
    (void)registered;
    const Entry* entry = find(symbol);
    // Rounded up so that a fractional size is not short of pixels: 13.5 at ratio 1.5 is 20.25 and
    // becomes 21. The lower bound of 1 keeps a zero size from making a null image.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(size.height() * devicePixelRatio))));
    if (entry == nullptr) {
        return {};
    }
    // Bars, rows and buttons draw the same few icons on every repaint: each size and colour is
    // rendered from its SVG once and then taken from the application's pixmap cache.
    const QString key = QStringLiteral("morvane.symbol %1 %2x%3 %4 %5")
                            .arg(symbol)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color.rgba())
                            .arg(devicePixelRatio);
    // The key carries the ratio besides the pixel size, since size 10 at ratio 2 and size 20 at
    // ratio 1 both need 20 pixels but must report different logical sizes. The colour part
    // includes alpha.
    if (QPixmap cached; QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QSvgRenderer renderer(QString::fromLatin1(entry->resource));
    // A failed load is not cached, so the next call tries again.
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and stray alpha would pass for part of the shape in the
    // tinting below.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing is fitted to the whole image without keeping its proportions, so a size
        // unlike the SVG's shape stretches the icon.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // The shapes are drawn in white; keep their coverage and give them the asked colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the fill by the alpha already there: half-covered edge pixels get
        // the colour at half strength, uncovered ones stay clear, and a colour with alpha 0.5
        // gives 0.25 at such an edge.
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    // Set before the insert, so that cached copies carry the ratio too. 21 pixels at ratio 1.5
    // then count as 14 logical units.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color) {
    const qreal side = std::min(rect.width(), rect.height());
    // Stops early, because pixmap() would still render one pixel for an empty rectangle.
    if (side <= 0) {
        return;
    }
    // The ratio comes from the device being painted on, so a widget on a dense screen and an
    // offscreen image each get a matching icon; a painter without a device counts as 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QPixmap icon = pixmap(symbol, QSizeF(side, side), color, ratio);
    if (icon.isNull()) {
        return;
    }
    // In a rectangle 30 by 20 at the origin, side is 20 and the target starts at (5, 0).
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The source rectangle is in the pixmap's own pixels and the target in logical units, so a
    // 21-pixel icon still fills exactly 13.5 units.
    painter.drawPixmap(target, icon, QRectF(icon.rect()));
}

// Keeps a description of the icon last set in a dynamic property of the button and compares it
// first. The icon should be changed only through here: setIcon() called directly leaves the
// property as it was, and the next equal request would be skipped.
void setButtonIcon(QAbstractButton& button, const QString& symbol, QSizeF size,
                   const QColor& color) {
    // The ratio is part of the description, so a button moved to a screen with another ratio gets
    // a new icon at the next call.
    const qreal ratio = button.devicePixelRatioF();
    const QString shown = QStringLiteral("%1 %2x%3 %4 %5")
                              .arg(symbol)
                              .arg(size.width())
                              .arg(size.height())
                              .arg(color.rgba())
                              .arg(ratio);
    static const char* const shownProperty = "morvaneSymbolIcon";
    if (button.property(shownProperty).toString() == shown)
        return;
    button.setProperty(shownProperty, shown);
    // An unknown symbol gives a null pixmap and so clears the icon.
    button.setIcon(QIcon(pixmap(symbol, size, color, ratio)));
    // Icon sizes are whole numbers: 13.5 is rounded to 14.
    button.setIconSize(size.toSize());
}

} // namespace morvane::SymbolIcons
