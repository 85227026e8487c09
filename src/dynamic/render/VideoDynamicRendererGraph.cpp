// The export side of VideoDynamicRenderer: the PNG files of an overlay and the dynamic stage of
// the filter graph.
#include "dynamic/render/VideoDynamicRenderer.h"

#include "platform/FilterGraphText.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QImageWriter>

#include <cmath>

namespace morvane::VideoDynamicRenderer {
namespace {

using Error = RenderError::Case;

QString real(double value) {
    return QString::fromStdString(NumberText::general17(value));
}

QString integer(qint64 value) {
    return QString::number(value);
}

// The glyph index of decimal digit `p` of the whole number `x`.
QString digit(const QString& x, int p) {
    // The 1 added at the end turns a digit into its glyph index, since index 0 is the space. For x
    // = 1234 and p = 2: floor(12.34) = 12, mod 10 is 2, so the index is 3.
    return QStringLiteral("(mod(floor((") + x + QStringLiteral(")/") + real(std::pow(10.0, p)) +
           QStringLiteral("),10)+1)");
}

// The number of decimal digits of the whole number `x` (at most 10^12), at least 1.
QString digitCount(const QString& x) {
    // Adds 1 for each power of ten that x reaches: 1234 passes 10, 100 and 1000, which gives 4,
    // while 0 passes none and gives 1.
    QString count = QStringLiteral("(1");
    for (int p = 1; p <= 12; ++p)
        count += QStringLiteral("+gte(") + x + u',' + real(std::pow(10.0, p)) + u')';
    return count + u')';
}

void writePNG(const QImage& picture, const QString& path) {
    QImageWriter writer(path, "png");
    // PNG keeps straight alpha.
    if (picture.isNull() || !writer.write(picture.convertToFormat(QImage::Format_RGBA8888)))
        throw RenderError(Error::invalidGeometry);
}

// Returns the input label for the overlay. A missing entry and a malformed label throw alike, so
// neither gets into the graph text.
QString labelOf(const std::map<QUuid, QString>& labels, const QUuid& id) {
    const auto found = labels.find(id);
    if (found == labels.end() || !FilterGraphText::isValidLabel(found->second))
        throw RenderError(Error::invalidGeometry);
    return found->second;
}

// A transparent RGBA canvas of width × height made from a picture stream once per frame: scaled
// down first, so that only the small canvas is converted.
QString clearCanvas(qint64 width, qint64 height) {
    // The colours are thrown away, so nearest-neighbour scaling is enough. The mixer sets all four
    // channels to zero, and setsar=1 undoes the pixel aspect ratio that scaling to another shape
    // would leave behind.
    return QStringLiteral("scale=") + integer(width) + u':' + integer(height) +
           QStringLiteral(":flags=neighbor,format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,"
                          "setsar=1");
}

// The chains of one overlay from picture `in` to picture `out`, its private labels starting
// with `p`.
QString overlayChains(const VideoDynamicOverlay& overlay, const QString& in, const QString& out,
                      const QString& p, const QString& atlasLabel, const QString& plateLabel,
                      const std::optional<QString>& maskLabel, int width, int height, double start,
                      double end, const QString& pictureMatrix) {
    // Gives the same layout that writeAssets() used for the PNG files, as long as the overlay and
    // frame size are the same; the crop positions depend on that.
    const Atlas glyphs = atlas(overlay, width, height);
    const int n = glyphs.slotCount;
    const qint64 cw = glyphs.cellWidth;
    const qint64 ch = glyphs.cellHeight;
    // Must stay the formula of frame(), so that the exported block lies where the preview shows
    // it.
    const qint64 x =
        qint64(std::floor(overlay.centerX * width - glyphs.width() * 0.5 + 0.00000001));
    const qint64 y =
        qint64(std::floor(overlay.centerY * height - glyphs.height() * 0.5 + 0.00000001));
    // The overlay's time range cut to the fragment and shifted to file time, with the end
    // excluded. An overlay of 2…10 in a fragment of 5…8 gives gte(t,0)*lt(t,3).
    const QString enabled =
        QStringLiteral("gte(t,") + real(std::max(overlay.start, start) - start) +
        QStringLiteral(")*lt(t,") + real(std::min(overlay.end, end) - start) + u')';
    // Two overlay modes are used. `laid` joins streams that run along with the picture and is
    // switched on only within the time range; `held` keeps repeating the last frame of a still
    // input, so a PNG of one frame lasts as long as the canvas under it.
    const QString laid = QStringLiteral(":format=auto:eof_action=pass:repeatlast=0:enable='") +
                         enabled + QStringLiteral("'[");
    const QString held = QStringLiteral("overlay=0:0:format=auto:eof_action=repeat:repeatlast=1");

    QStringList chains;
    // One copy stays the picture; the other two only provide frames and timestamps for the plate
    // canvas and the atlas canvas.
    chains << u'[' + in + QStringLiteral("]split=3[") + p + QStringLiteral("keep][") + p +
                  QStringLiteral("pc][") + p + QStringLiteral("ac]");
    chains << u'[' + p + QStringLiteral("pc]") + clearCanvas(glyphs.width(), glyphs.height()) +
                  u'[' + p + QStringLiteral("clear]");
    chains << u'[' + p + QStringLiteral("clear][") + plateLabel + u']' + held + u'[' + p +
                  QStringLiteral("s0]");
    // Laying the atlas over a canvas made from the picture gives it a frame for each picture
    // frame, so the crop expressions below see the picture's time t.
    chains << u'[' + p + QStringLiteral("ac]") + clearCanvas(glyphs.image.width(), ch) + u'[' + p +
                  QStringLiteral("empty]");
    // Each slot crops its own copy, because a filter output can be consumed only once.
    QString cells = u'[' + p + QStringLiteral("empty][") + atlasLabel + u']' + held +
                    QStringLiteral(",split=") + integer(n);
    for (int i = 0; i < n; ++i)
        cells += u'[' + p + u'a' + integer(i) + u']';
    chains << cells;
    for (int i = 0; i < n; ++i) {
        const QString slot = integer(i);
        // Moves a window of one cell along the atlas: glyph index 3 with cells of 27 starts at x =
        // 81. The quotes keep the commas of the expression from ending the filter, and exact=1
        // keeps the position from being rounded for chroma subsampling.
        chains << u'[' + p + u'a' + slot + QStringLiteral("]crop=") + integer(cw) + u':' +
                      integer(ch) + QStringLiteral(":x='(") + glyphExpression(overlay, i, start) +
                      QStringLiteral(")*") + integer(cw) + QStringLiteral("':y=0:exact=1[") + p +
                      u'g' + slot + u']';
        // The slots are stacked one after another: s0 is the plate, s1 the plate with slot 0, and
        // so on; the last result is called "group".
        const QString next = i + 1 < n ? p + u's' + integer(i + 1) : p + QStringLiteral("group");
        // The offsets are those bitmap() uses, inset plus i cells across and verticalInset down.
        chains << u'[' + p + u's' + slot + QStringLiteral("][") + p + u'g' + slot +
                      QStringLiteral("]overlay=x=") + integer(glyphs.inset + i * cw) +
                      QStringLiteral(":y=") + integer(glyphs.verticalInset) + laid + next + u']';
    }
    const QString opacity = real(overlay.style.blockOpacity);
    const QString at =
        QStringLiteral("overlay=x=") + integer(x) + QStringLiteral(":y=") + integer(y);
    // Without glass, the opacity scales the alpha of the assembled block, so plate and digits fade
    // together as they do in bitmap().
    if (!maskLabel) {
        // The block goes into YCbCr in the picture's matrix (ffmpeg would take BT.601) and is laid
        // over at full chroma resolution: over 4:2:0 the overlay would round x and y down to even.
        chains << u'[' + p + QStringLiteral("group]colorchannelmixer=aa=") + opacity +
                      QStringLiteral(",scale=out_color_matrix=") + pictureMatrix +
                      QStringLiteral(":out_range=tv,format=yuva444p[") + p +
                      QStringLiteral("opacity]");
        chains << u'[' + p + QStringLiteral("keep][") + p + QStringLiteral("opacity]") + at +
                      QStringLiteral(":format=yuv444:eof_action=pass:repeatlast=0:enable='") +
                      enabled + QStringLiteral("'[") + out + u']';
        return chains.join(u';');
    }
    // The radius scales with the frame like the other sizes: 12 on a 1080-pixel side becomes 18.
    // The lower bound keeps sigma above zero when the radius is 0.
    const QString sigma = real(
        std::max(overlay.style.backgroundBlurRadius * std::min(width, height) / 720.0, 0.000001));
    // The glass path needs the picture three times: untouched, to be blurred, and as the frame
    // source of the mask.
    chains << u'[' + p + QStringLiteral("keep]split=3[") + p + QStringLiteral("original][") + p +
                  QStringLiteral("blurbase][") + p + QStringLiteral("maskclock]");
    chains << u'[' + p + QStringLiteral("blurbase]format=gbrp,gblur=sigma=") + sigma +
                  QStringLiteral(":steps=3[") + p + QStringLiteral("blurred]");
    // The block is laid over the fully blurred picture at full strength. Its opacity enters
    // through the mask, so that glass and digits fade together into the original.
    chains << u'[' + p + QStringLiteral("blurred][") + p + QStringLiteral("group]") + at + laid +
                  p + QStringLiteral("glass]");
    // Blackens the picture copy but keeps its size and timing; black in the mask means that the
    // original shows.
    chains << u'[' + p + QStringLiteral("maskclock]format=rgba,colorchannelmixer=rr=0:gg=0:bb=0[") +
                  p + QStringLiteral("blackmask]");
    // Adds the white plate shape at the block's position during the time range only; outside it
    // the mask stays black and the picture is unchanged. The lut scales white by the block
    // opacity, so 0.5 mixes glass and original half and half.
    chains << u'[' + p + QStringLiteral("blackmask][") + *maskLabel + u']' + at +
                  QStringLiteral(":format=auto:eof_action=repeat:repeatlast=1:enable='") + enabled +
                  QStringLiteral("',format=gray,lut=y='val*") + opacity + QStringLiteral("'[") + p +
                  QStringLiteral("mask]");
    // The merge combines its inputs plane by plane, so both pictures are brought to the same RGB
    // format first.
    chains << u'[' + p + QStringLiteral("original]format=gbrp[") + p +
                  QStringLiteral("originalrgb]");
    chains << u'[' + p + QStringLiteral("glass]format=gbrp[") + p + QStringLiteral("glassrgb]");
    // Back to YCbCr in the picture's matrix, at full chroma resolution until the encoder's own
    // conversion.
    chains << u'[' + p + QStringLiteral("originalrgb][") + p + QStringLiteral("glassrgb][") + p +
                  QStringLiteral("mask]maskedmerge,scale=out_color_matrix=") + pictureMatrix +
                  QStringLiteral(":out_range=tv,format=yuv444p[") + out + u']';
    return chains.join(u';');
}

} // namespace

Assets assetPaths(const VideoDynamicOverlay& overlay, const QString& directory) {
    // The id in the name keeps the files of different overlays in one folder apart.
    const QString stem =
        QDir(directory).filePath(QStringLiteral("dynamic-") + Uuid::text(overlay.id));
    return {stem + QStringLiteral("-atlas.png"), stem + QStringLiteral("-plate.png"),
            stem + QStringLiteral("-mask.png")};
}

Assets writeAssets(const VideoDynamicOverlay& overlay, int width, int height,
                   const QString& directory) {
    // Drawn before the folder is made, so an overlay that cannot be drawn leaves nothing on disk.
    const Atlas glyphs = atlas(overlay, width, height);
    if (!QDir().mkpath(directory))
        throw FileSystemError(directory, QStringLiteral("the folder cannot be created"));
    Assets assets = assetPaths(overlay, directory);
    writePNG(glyphs.image, assets.atlasURL);
    writePNG(glyphs.plate, assets.plateURL);
    // The path is cleared when no mask is written, so a set maskURL means that the file was
    // written.
    if (hasGlassPlate(overlay))
        writePNG(glyphs.mask, *assets.maskURL);
    else
        assets.maskURL.reset();
    return assets;
}

// Units count the smallest shown step: with a decimalScale() of 10, 3.3 is 33 units. The rounding
// differs by kind.
QString unitsExpression(const VideoDynamicOverlay& overlay, double start) {
    const QString t = QStringLiteral("(t+") + real(start) + u')';
    const QString cs = real(overlay.resolvedClockStart());
    const QString d = real(overlay.clockDuration());
    const QString k = integer(overlay.decimalScale());
    switch (overlay.kind) {
    case VideoDynamicKind::stopwatch:
        // Rounds down, so a step shows once it is complete: 3.37 s at scale 10 gives 33. The small
        // addend absorbs floating-point error: 2.3 − 2 comes out just under 0.3 and would
        // otherwise show 2 instead of 3.
        return QStringLiteral("floor(clip(") + t + u'-' + cs + QStringLiteral(",0,") + d +
               QStringLiteral(")*") + k + QStringLiteral("+0.0000001)");
    case VideoDynamicKind::countdown:
        // Rounds up, so zero appears only at the end: 6.63 s left at scale 10 gives 67. Here the
        // small term is subtracted, because an error just above a whole number would add a step.
        return QStringLiteral("ceil(clip(") + real(overlay.resolvedClockEnd()) + u'-' + t +
               QStringLiteral(",0,") + d + QStringLiteral(")*") + k + QStringLiteral("-0.0000001)");
    case VideoDynamicKind::counter:
        // Moves linearly from the first value to the second and holds at both ends. From 10 to 20
        // over 4 s, one second in gives 12.5, which is 125 units at scale 10.
        return QStringLiteral("round((") + real(overlay.fromValue) + QStringLiteral("+(") +
               real(overlay.toValue - overlay.fromValue) + QStringLiteral(")*clip((") + t + u'-' +
               cs + QStringLiteral(")/") + d + QStringLiteral(",0,1))*") + k + u')';
    }
    return {};
}

QString glyphExpression(const VideoDynamicOverlay& overlay, int slot, double start) {
    const QString units = unitsExpression(overlay, start);
    const int d = overlay.decimals;
    // Slots count from the left, but digits have fixed places from the right, so `r` is the
    // distance from the last slot.
    const int r = overlay.slotCount() - 1 - slot;
    // With 2 decimals and 1234 units, r = 0 shows 4, r = 1 shows 3, r = 2 is the point and r = 3
    // starts the whole part, 12.
    if (d > 0 && r < d)
        return digit(QStringLiteral("abs(") + units + u')', r);
    if (d > 0 && r == d)
        return QStringLiteral("13");
    // The place within the whole part, 0 for its last character; the decimals and the point are
    // skipped.
    const int q = d > 0 ? r - (d + 1) : r;
    const QString whole = QStringLiteral("floor(abs(") + units + QStringLiteral(")/") +
                          integer(overlay.decimalScale()) + u')';
    if (overlay.kind == VideoDynamicKind::counter) {
        const QString count = digitCount(whole);
        // A place below the digit count shows its digit, the place just left of the number shows a
        // minus for a negative value, and the rest stay blank. For −1234 units with 2 decimals, q
        // = 0 and 1 show 2 and 1, q = 2 the minus and q = 3 nothing. The sign is read from the
        // units, so −0.05 keeps its minus although its whole part is 0.
        return QStringLiteral("if(lt(") + integer(q) + u',' + count + QStringLiteral("),") +
               digit(whole, q) + QStringLiteral(",if(eq(") + integer(q) + u',' + count +
               QStringLiteral(")*lt(") + units + QStringLiteral(",0),12,0))");
    }
    // Clock places from the right: seconds, colon, minutes, colon, hours. A whole part of 3725
    // shows 5, 0, colon, 2, 0, colon, 1, which reads 1:02:05. Leading zeros are drawn, unlike in
    // the counter.
    switch (q + 1) {
    case 1:
        return digit(whole, 0);
    case 2:
        // The tens of seconds wrap at 6 instead of 10, as do the tens of minutes below.
        return QStringLiteral("(mod(floor((") + whole + QStringLiteral(")/10),6)+1)");
    case 3:
    case 6:
        return QStringLiteral("11");
    case 4:
        return QStringLiteral("(mod(floor((") + whole + QStringLiteral(")/60),10)+1)");
    case 5:
        return QStringLiteral("(mod(floor((") + whole + QStringLiteral(")/600),6)+1)");
    default:
        // The hours begin at q = 6, so that place is their digit 0, and they do not wrap at 24.
        return digit(QStringLiteral("floor((") + whole + QStringLiteral(")/3600)"), q - 6);
    }
}

QString filterGraph(const QString& inputLabel, const QString& outputLabel,
                    std::span<const VideoDynamicOverlay> overlays,
                    const std::map<QUuid, QString>& atlasLabels,
                    const std::map<QUuid, QString>& plateLabels, int width, int height,
                    double start, double end, const std::map<QUuid, QString>& maskLabels,
                    const QString& pictureMatrix) {
    // Equal labels would make the stage read its own output, so they are refused along with
    // invalid overlays and an empty or reversed time range.
    if (!FilterGraphText::isValidLabel(inputLabel) || !FilterGraphText::isValidLabel(outputLabel) ||
        inputLabel == outputLabel || !VideoDynamicOverlay::valid(overlays) ||
        !std::isfinite(start) || !std::isfinite(end) || !(start < end))
        throw RenderError(Error::invalidGeometry);
    // Points into the caller's list, which is only needed during this call. The list order is
    // kept, so later overlays lie on top.
    std::vector<const VideoDynamicOverlay*> kept;
    for (const VideoDynamicOverlay& overlay : overlays)
        if (overlay.intersects(start, end))
            kept.push_back(&overlay);
    // The null filter passes the picture through, so the output label exists even when nothing is
    // drawn.
    if (kept.empty())
        return u'[' + inputLabel + QStringLiteral("]null[") + outputLabel + u']';
    QStringList chains;
    // Private labels carry the output label, so stages with different outputs can share one graph.
    const QString base = QStringLiteral("vd_") + outputLabel + QStringLiteral("_base");
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const VideoDynamicOverlay& overlay = *kept[k];
        // Links the overlays in a row: with three and the output "x", the picture goes from the
        // input to vd_x_base1, then vd_x_base2, then x.
        const QString in = k == 0 ? inputLabel : base + integer(qint64(k));
        const QString out = k + 1 == kept.size() ? outputLabel : base + integer(qint64(k + 1));
        const QString p = QStringLiteral("vd_") + outputLabel + u'_' + integer(qint64(k)) + u'_';
        // A mask label is looked up for glass plates only; other overlays need no entry in
        // maskLabels.
        const std::optional<QString> mask =
            hasGlassPlate(overlay) ? std::optional(labelOf(maskLabels, overlay.id)) : std::nullopt;
        chains << overlayChains(overlay, in, out, p, labelOf(atlasLabels, overlay.id),
                                labelOf(plateLabels, overlay.id), mask, width, height, start, end,
                                pictureMatrix);
    }
    return chains.join(u';');
}

} // namespace morvane::VideoDynamicRenderer
