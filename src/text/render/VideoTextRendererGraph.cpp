// The export stage of VideoTextRenderer: the animation expressions and the filter graph.
#include "text/render/VideoTextRenderer.h"

#include "core/MorvaneError.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "platform/FilterGraphText.h"
#include "platform/NumberText.h"
#include "text/TextRenderError.h"
#include "text/render/VideoTextExportNames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::VideoTextRenderer {
namespace {

using Animation = VideoTextEnterAnimation;
using Names = VideoTextExportNames;

// Longest stream label accepted from the caller. The input, output, bitmap and plate mask labels
// are checked against it; a refused one ends in invalidGeometry.
constexpr qsizetype maximumLabelLength = 120;
// How far past an animation window the fade's geq still runs: the factor is exactly 1 outside
// the window, and the margin covers the rounding of the window's written bounds.
constexpr double fadeWindowMargin = 0.001;

QString n(double value) {
    return QString::fromStdString(NumberText::fixed6(value));
}

// A geq factor that depends on the time alone, worked out once per row rather than per pixel:
// geq fills a row from left to right, each slice thread with expressions of its own, so the row's
// first pixel keeps the value in the expression's register 0 for the rest of the row. Every pixel
// is multiplied by the same value as when it works the factor out itself.
QString rowFactor(const QString& factor) {
    // st returns the value it stores, so the first pixel of a row gets the factor as well, not
    // only the pixels that read it back with ld.
    return QStringLiteral("if(eq(X,0),st(0,") + factor + QStringLiteral("),ld(0))");
}

[[noreturn]] void invalid() {
    throw TextRenderError(TextRenderError::Case::invalidGeometry);
}

// The moment the entry animation counts from. animationStart wins over the text's own start when
// it is set, so the animation need not begin when the text appears.
double entryAnchor(const VideoTextOverlay& text) {
    return text.animationStart.value_or(text.start);
}

double exitAnchor(const VideoTextOverlay& text) {
    return text.animationEnd.value_or(text.end);
}

// Runs from 0 at the entry anchor to 1 once enterDuration has passed. The variable counts seconds
// from `start`, so the anchor is shifted by it: with start 10 and anchor 12 the text is
// t+-2.000000, and the progress stays 0 until t is 2.
QString entryProgress(const VideoTextOverlay& text, double start, const QString& variable) {
    return QStringLiteral("clip((") + variable + u'+' + n(start - entryAnchor(text)) +
           QStringLiteral(")/") + n(VideoTextOverlay::enterDuration) + QStringLiteral(",0,1)");
}

// Runs backwards, from 1 before the exit to 0 at the exit anchor, so the same easing and scale
// formulas serve both ends of a text. With start 10 and anchor 15 it reaches 0 at t = 5. It shares
// the entry's duration.
QString exitProgress(const VideoTextOverlay& text, double start, const QString& variable) {
    return QStringLiteral("clip((") + n(exitAnchor(text) - start) + u'-' + variable +
           QStringLiteral(")/") + n(VideoTextOverlay::enterDuration) + QStringLiteral(",0,1)");
}

// Each formula gives exactly 1 at progress 1, so a text at rest has its full size. At progress 0
// scale and bounce start from 0.8 and blurFade from 0.98. The bounce peaks near progress 0.58,
// where the bracket is about 1.1 and the factor 0.8+0.2*1.1 = 1.02.
QString scaleFactor(Animation animation, const QString& progress) {
    switch (animation) {
    case Animation::none:
        return QStringLiteral("1");
    case Animation::scale:
        return QStringLiteral("(0.8+0.2*(") + eased(progress) + QStringLiteral("))");
    case Animation::bounce: {
        const QString q = QStringLiteral("((") + progress + QStringLiteral(")-1)");
        return QStringLiteral("(0.8+0.2*(1+2.70158*") + q + u'*' + q + u'*' + q +
               QStringLiteral("+1.70158*") + q + u'*' + q + QStringLiteral("))");
    }
    case Animation::blurFade:
        return QStringLiteral("(0.98+0.02*(") + eased(progress) + QStringLiteral("))");
    }
    // Reached only by a value outside the enum; the factor 1 leaves the size alone.
    return QStringLiteral("1");
}

// Whether the text layer itself is faded. A glass text is left out because filterGraph fades its
// plate mask, which already covers the text; fading both would apply the opacity twice. On entry
// only blurFade fades, on exit every animation does.
bool fades(const VideoTextOverlay& text) {
    return !Names::hasGlass(text) &&
           (text.enterAnimation == Animation::blurFade || text.exitAnimation != Animation::none);
}

bool stillText(const VideoTextOverlay& text) {
    return text.enterAnimation == Animation::none && text.exitAnimation == Animation::none;
}

// Where the opacity factor differs from 1: before the end of a fading entry and from the start
// of a fading exit, widened by the margin. Empty for a text that does not fade.
QString fadeWindow(const VideoTextOverlay& text, double start) {
    QStringList parts;
    if (text.enterAnimation == Animation::blurFade)
        parts << QStringLiteral("lt(t,") +
                     n(entryAnchor(text) - start + VideoTextOverlay::enterDuration +
                       fadeWindowMargin) +
                     u')';
    if (text.exitAnimation != Animation::none)
        parts << QStringLiteral("gte(t,") +
                     n(exitAnchor(text) - start - VideoTextOverlay::enterDuration -
                       fadeWindowMargin) +
                     u')';
    // The plus works as an "or": enable takes any value other than 0 as on, so the sum of 2 in a
    // short text whose two windows overlap is fine.
    return parts.join(u'+');
}

// The transparent canvas of the bitmap's size, one per video frame. The carrier is cut to the
// bitmap's size before its pixels are cleared, which gives the same frames at a fraction of the
// work; a bitmap larger than the frame is cleared at the frame's size and then sized.
QString clearCanvas(const QString& from, int bw, int bh, int width, int height, const QString& to) {
    const QString cut =
        bw <= width && bh <= height ? QStringLiteral("crop=%1:%2:0:0,").arg(bw).arg(bh) : QString();
    // The mixer sets the gain of all four channels to 0, alpha included, which leaves transparent
    // black. The video's frames and their times remain, and that is what the layers need from the
    // carrier.
    return u'[' + from + u']' + cut +
           QStringLiteral("format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,scale=%1:%2:flags="
                          "neighbor,setsar=1[")
               .arg(bw)
               .arg(bh) +
           to + u']';
}

// Sizes a layer to the whole pixels of the bitmap times the scale, and never below 1, since a size
// of 0 is not a fixed size to the scale filter. The small addend keeps a product that should be
// whole, such as 200*0.98 = 196, from being floored to 195 by a rounding error. A still text has
// no t in its scale, which eval=init requires.
QString scaledLayer(int bw, int bh, const QString& scale, bool still) {
    return QStringLiteral("scale=w='max(1,floor(%1*(").arg(bw) + scale +
           QStringLiteral(")+0.00000001))':h='max(1,floor(%1*(").arg(bh) + scale +
           QStringLiteral(")+0.00000001))':eval=") +
           (still ? QStringLiteral("init") : QStringLiteral("frame")) +
           QStringLiteral(":flags=bilinear,setsar=1");
}

// Finds and checks a label in one step. The reference points into the caller's map, so the map has
// to outlive its use. The code after the check relies on invalid() never returning.
const QString& label(const std::map<QUuid, QString>& labels, const QUuid& id) {
    const auto found = labels.find(id);
    if (found == labels.end() || !FilterGraphText::isValidLabel(found->second, maximumLabelLength))
        invalid();
    return found->second;
}

} // namespace

// Entry and exit factors are multiplied, and each is 1 outside its own animation. In a text too
// short for both, they act together: two scale animations at progress 0 would give 0.8*0.8 = 0.64.
QString scaleExpression(const VideoTextOverlay& text, double start) {
    return scaleFactor(text.enterAnimation, entryProgress(text, start, QStringLiteral("t"))) +
           u'*' + scaleFactor(text.exitAnimation, exitProgress(text, start, QStringLiteral("t")));
}

// The variable is passed in because geq calls the time T, while the other filters' expressions
// here call it t. An entry by scale or bounce is opaque from its first frame, since only blurFade
// fades in; any exit animation fades out.
QString opacityExpression(const VideoTextOverlay& text, double start, const QString& variable) {
    const QString entry = text.enterAnimation == Animation::blurFade
                              ? eased(entryProgress(text, start, variable))
                              : QStringLiteral("1");
    const QString exit = text.exitAnimation != Animation::none
                             ? eased(exitProgress(text, start, variable))
                             : QStringLiteral("1");
    return u'(' + entry + QStringLiteral(")*(") + exit + u')';
}

// Nonzero while a blurFade entry or exit is under way, the plus acting as an "or". Once the
// progress reaches 1 the gblur filters carrying this enable pass their frames through unchanged.
QString blurEnableExpression(const VideoTextOverlay& text, double start) {
    const QString entry = text.enterAnimation == Animation::blurFade
                              ? QStringLiteral("lt(") +
                                    entryProgress(text, start, QStringLiteral("t")) +
                                    QStringLiteral(",1)")
                              : QStringLiteral("0");
    const QString exit = text.exitAnimation == Animation::blurFade
                             ? QStringLiteral("lt(") +
                                   exitProgress(text, start, QStringLiteral("t")) +
                                   QStringLiteral(",1)")
                             : QStringLiteral("0");
    return u'(' + entry + QStringLiteral(")+(") + exit + u')';
}

// Builds a list of filter chains joined by semicolons. Each visible text reads the picture base(i)
// and writes base(i+1), the last one writing the output label. Bad arguments throw
// invalidGeometry; a missing foreground mask throws foregroundMaskNotReady.
QString filterGraph(const QString& inputLabel, const QString& outputLabel,
                    std::span<const VideoTextOverlay> overlays,
                    const std::map<QUuid, QString>& bitmapLabels, int width, int height,
                    double start, double end, const std::optional<QString>& commandPath,
                    const std::map<QUuid, QString>& plateMaskLabels,
                    const std::map<QUuid, QString>& foregroundLabels, QPoint origin) {
    // The finite checks are needed beside start >= end, because every comparison with a NaN is
    // false and would let it through. Equal input and output labels are refused, as the graph
    // would feed itself.
    if (!FilterGraphText::isValidLabel(inputLabel, maximumLabelLength) ||
        !FilterGraphText::isValidLabel(outputLabel, maximumLabelLength) ||
        inputLabel == outputLabel || !VideoTextOverlay::valid(overlays) || !std::isfinite(start) ||
        !std::isfinite(end) || start >= end || width < 1 || height < 1 ||
        width > maximumCanvasSide || height > maximumCanvasSide)
        invalid();
    const std::vector<const VideoTextOverlay*> visible = Names::visibleTexts(overlays, start, end);
    // With no text to draw the graph still has to link its input to its output, so a null filter
    // passes the picture on.
    if (visible.empty())
        return u'[' + inputLabel + QStringLiteral("]null[") + outputLabel + u']';
    // Texts that need commands get their changes over time from the sendcmd file. Without one they
    // would keep the values of the first moment, so the graph is refused.
    if (!commandPath && std::any_of(visible.begin(), visible.end(),
                                    [](const auto* text) { return Names::needsCommands(*text); }))
        invalid();

    const Names names(outputLabel);
    // Blur radii are given for a picture whose shorter side is 720 pixels. At 1080 by 1920 k is
    // 1.5, so a radius of 10 becomes a sigma of 15.
    const double k = std::min(width, height) / 720.0;
    QStringList elements;
    // sendcmd sits at the head of the graph, so a frame passes it before it reaches any of the
    // filters that the commands address.
    elements << u'[' + inputLabel + u']' +
                    (commandPath ? QStringLiteral("sendcmd=f=") +
                                       FilterGraphText::optionValue(*commandPath) + u','
                                 : QString()) +
                    QStringLiteral("null[") + names.base(0) + u']';
    // Every text is drawn on the result of the one before it, so the order of `visible` is the
    // stacking order, the last on top.
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const VideoTextOverlay& text = *visible[i];
        const QString& bitmapLabel = label(bitmapLabels, text.id);
        // Only the size of this picture is used. The pixels come in through the bitmap label, so
        // that input must hold the bitmap of the same text, width and height, or it will not match
        // the canvas laid out for it.
        const QImage picture = bitmap(text, width, height);
        const int bw = picture.width();
        const int bh = picture.height();
        const QString scale = scaleExpression(text, start);
        const QString opacity = opacityExpression(text, start);
        const QString blurEnable = blurEnableExpression(text, start);
        // The centre at the segment's start, as a fraction of the full canvas. The origin shifts
        // it into the picture being drawn on when that is only a part of the canvas. Since
        // overlay_w is the scaled layer's width, a growing text stays centred: width 1080, centre
        // 0.5, origin 0 and a layer 301 wide give floor(540-150.5) = 389.
        const QPointF c = text.center(start, false);
        const QString x = QStringLiteral("floor(") + n(c.x() * width - origin.x()) +
                          QStringLiteral("-overlay_w/2+0.00000001)");
        const QString y = QStringLiteral("floor(") + n(c.y() * height - origin.y()) +
                          QStringLiteral("-overlay_h/2+0.00000001)");
        // The text's range cut to the segment and counted from its start; the product is an "and".
        // A text from 8 to 12 in a segment from 10 to 20 gives gte(t,0)*lt(t,2). The end is left
        // out, so texts that follow one another do not share a frame.
        const QString enable = QStringLiteral("gte(t,") + n(std::max(text.start, start) - start) +
                               QStringLiteral(")*lt(t,") + n(std::min(text.end, end) - start) +
                               u')';
        // The pose at the segment's start supplies the sigma that the animated blurs begin with.
        const VideoTextOverlay::AnimationPose pose = text.animationPose(start);
        const bool glass = Names::hasGlass(text);
        const bool subject = Names::subjectInFront(text);
        // A text that neither animates nor moves is sized and placed once.
        const bool still = stillText(text);
        // Placing once needs both a fixed centre and a fixed layer size, because x and y depend on
        // overlay_w and overlay_h. A text that moves without animating is still sized once but
        // placed on every frame.
        const bool fixedPlace = still && !Names::moves(text);
        const QString q = names.overlay(i);
        const QString output = i + 1 == visible.size() ? outputLabel : names.base(i + 1);
        // A text behind the subject is drawn on a copy of the picture and ends in an intermediate
        // label; the foreground step at the end of the loop then writes the real output.
        const QString source = subject ? q + QStringLiteral("occlusionInput") : names.base(i);
        const QString before = subject ? q + QStringLiteral("beforeOcclusion") : output;
        // Shared by the text and its plate mask. Both layers also go through the same scaling, so
        // the mask lands on the same pixels as the text. When a layer ends, the picture below
        // passes through alone.
        const QString placement = QStringLiteral("=x='") + x + QStringLiteral("':y='") + y +
                                  QStringLiteral("':format=auto:eval=") +
                                  (fixedPlace ? QStringLiteral("init") : QStringLiteral("frame")) +
                                  QStringLiteral(":eof_action=pass:repeatlast=0");

        // A copy without this text is set aside, because the subject's pixels are taken from it
        // again after the text has been drawn.
        if (subject)
            elements << u'[' + names.base(i) + QStringLiteral("]split=2[") + source +
                            QStringLiteral("][") + q + QStringLiteral("occlusionBase]");
        // The text is drawn on "keep", while the carrier becomes the transparent canvas under the
        // bitmap.
        if (!glass) {
            elements << u'[' + source + QStringLiteral("]split=2[") + q + QStringLiteral("keep][") +
                            q + QStringLiteral("carrier]");
        } else {
            const QString& mask = label(plateMaskLabels, text.id);
            // Glass needs the picture five times: untouched for everything outside the plate,
            // blurred for the inside, twice as a carrier for the mask and once for the text.
            elements << u'[' + source + QStringLiteral("]split=5[") + q + QStringLiteral("keep][") +
                            q + QStringLiteral("blur][") + q +
                            QStringLiteral("maskCanvasCarrier][") + q +
                            QStringLiteral("maskLocalCarrier][") + q + QStringLiteral("carrier]");
            // The whole frame is blurred, and the mask later decides where it shows. The enable
            // skips this work while the text is not on screen.
            elements << u'[' + q + QStringLiteral("blur]format=gbrp,gblur=sigma=") +
                            n(k * text.style.backgroundBlurRadius) +
                            QStringLiteral(":steps=3:enable='") + enable + QStringLiteral("'[") +
                            q + QStringLiteral("blurred]");
            // A black canvas of the frame's size for the mask. Black means "keep the untouched
            // picture" in the final merge, so nothing outside the plate changes.
            elements << u'[' + q + QStringLiteral("maskCanvasCarrier]format=gray,lut=y=0[") + q +
                            QStringLiteral("black]");
            elements << clearCanvas(q + QStringLiteral("maskLocalCarrier"), bw, bh, width, height,
                                    q + QStringLiteral("maskClear"));
            elements << u'[' + q + QStringLiteral("maskClear][") + mask +
                            QStringLiteral("]overlay=0:0:format=auto:eof_action=repeat:"
                                           "repeatlast=1,") +
                            scaledLayer(bw, bh, scale, still) + u'[' + q +
                            QStringLiteral("maskLayer]");
            elements << u'[' + q + QStringLiteral("black][") + q +
                            QStringLiteral("maskLayer]overlay@") + names.maskInstance(i) +
                            placement + u'[' + q + QStringLiteral("maskPlaced]");
            // This blur runs after the mask has been scaled, so its sigma is not divided by the
            // scale as the text's is below.
            const QString maskBlur = Names::blurAnimates(text)
                                         ? QStringLiteral(",gblur@") + names.maskBlurInstance(i) +
                                               QStringLiteral("=sigma=") + n(k * pose.blurRadius) +
                                               QStringLiteral(":steps=3:enable='") + blurEnable +
                                               u'\''
                                         : QString();
            // With the full block opacity the factor is exactly 1 outside the fades.
            const QString window =
                text.style.blockOpacity == 1 ? fadeWindow(text, start) : QString();
            // The mask's brightness carries the fade and the block opacity for plate and text
            // together: white 255 at a fade of 0.5 and a block opacity of 0.8 becomes 102. Below
            // full block opacity the geq has no enable, since its factor then matters on every
            // frame. An empty window is written as 0, which keeps the filter off.
            elements << u'[' + q + QStringLiteral("maskPlaced]format=gray") + maskBlur +
                            QStringLiteral(",geq=interpolation=nearest:lum='lum(X,Y)*") +
                            rowFactor(u'(' + opacity + u')') + u'*' + n(text.style.blockOpacity) +
                            u'\'' +
                            (text.style.blockOpacity == 1
                                 ? QStringLiteral(":enable='") +
                                       (window.isEmpty() ? QStringLiteral("0") : window) + u'\''
                                 : QString()) +
                            u'[' + q + QStringLiteral("maskFull]");
        }
        elements << clearCanvas(q + QStringLiteral("carrier"), bw, bh, width, height,
                                q + QStringLiteral("clear"));
        // The bitmap may be a single frame; repeating it over the carrier gives a layer with a
        // frame for every video time.
        elements << u'[' + q + QStringLiteral("clear][") + bitmapLabel +
                        QStringLiteral("]overlay=0:0:format=auto:eof_action=repeat:repeatlast=1[") +
                        q + QStringLiteral("raster]");
        QString layer = q + QStringLiteral("raster");
        if (Names::blurAnimates(text)) {
            // Colours are premultiplied before the blur so the black of transparent pixels does
            // not darken the text's edges, then turned back for the overlay. The layer is scaled
            // after this, so the sigma is divided by the scale: 12/0.98 is about 12.24, which
            // shrinks back to 12.
            elements << u'[' + layer +
                            QStringLiteral("]format=gbrap,premultiply=inplace=1,gblur@") +
                            names.blurInstance(i) + QStringLiteral("=sigma=") +
                            n(k * pose.blurRadius / pose.scale) +
                            QStringLiteral(":steps=3:enable='") + blurEnable +
                            QStringLiteral("',unpremultiply=inplace=1[") + q +
                            QStringLiteral("soft]");
            layer = q + QStringLiteral("soft");
        }
        // Only the alpha is multiplied. fades() is true just when fadeWindow() has at least one
        // part, so the enable is not empty here; a new fading animation has to be added to both.
        if (fades(text)) {
            elements << u'[' + layer +
                            QStringLiteral("]geq=interpolation=nearest:r='r(X,Y)':g='g(X,Y)':"
                                           "b='b(X,Y)':a='alpha(X,Y)*") +
                            rowFactor(u'(' + opacity + u')') + QStringLiteral("':enable='") +
                            fadeWindow(text, start) + QStringLiteral("'[") + q +
                            QStringLiteral("faded]");
            layer = q + QStringLiteral("faded");
        }
        // Scaling comes after the blur and the fade, so those filters work on frames of one size
        // even while the text grows.
        elements << u'[' + layer + u']' + scaledLayer(bw, bh, scale, still) + u'[' + q +
                        QStringLiteral("scaled]");
        // A plain text goes straight onto the picture. A glass text goes onto the blurred frame
        // first, forming a group that the mask then cuts out.
        elements << u'[' + q + (glass ? QStringLiteral("blurred") : QStringLiteral("keep")) +
                        QStringLiteral("][") + q + QStringLiteral("scaled]overlay@") +
                        names.textInstance(i) + placement + QStringLiteral(":enable='") + enable +
                        QStringLiteral("'[") + (glass ? q + QStringLiteral("group") : before) +
                        u']';
        // Takes the group where the mask is white and the untouched picture where it is black.
        // While disabled it passes its first input, so "keep" has to come first.
        if (glass)
            elements << u'[' + q + QStringLiteral("keep][") + q + QStringLiteral("group][") + q +
                            QStringLiteral("maskFull]maskedmerge=enable='") + enable +
                            QStringLiteral("'[") + before + u']';
        if (subject) {
            // A missing mask is reported as not ready rather than as bad geometry. The call below
            // reads *text.foreground, so subjectInFront must hold only for texts that have one.
            const auto found = foregroundLabels.find(text.id);
            if (found == foregroundLabels.end())
                throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
            QString overlaid = before;
            if (glass) {
                overlaid = q + QStringLiteral("foregroundRGB");
                elements << u'[' + before + QStringLiteral("]format=gbrp[") + overlaid + u']';
            }
            const QString restored = VideoForegroundRenderer::compositeGraph(
                q + QStringLiteral("occlusionBase"), overlaid, found->second, output,
                *text.foreground, width, height, std::nullopt);
            // An empty graph would leave the output label without a source, so it counts as a
            // missing mask.
            if (restored.isEmpty())
                throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
            elements << restored;
        }
    }
    return elements.join(u';');
}

// Gives the part of the canvas that the texts can change, or nothing when no such part can be
// relied on or it would be too large. Bad arguments also give nothing, where filterGraph throws.
std::optional<QRect> drawnArea(std::span<const VideoTextOverlay> overlays, int width, int height,
                               double start, double end) {
    if (!VideoTextOverlay::valid(overlays) || !std::isfinite(start) || !std::isfinite(end) ||
        start >= end || width < 1 || height < 1 || width > maximumCanvasSide ||
        height > maximumCanvasSide)
        return std::nullopt;
    const std::vector<const VideoTextOverlay*> visible = Names::visibleTexts(overlays, start, end);
    if (visible.empty())
        return std::nullopt;
    const double k = std::min(width, height) / 720.0;
    const QRect canvas(0, 0, width, height);
    QRect area;
    for (const VideoTextOverlay* text : visible) {
        // The centre is read at the start only, so a moving text could leave the area. A text
        // behind the subject is refused too, because its composite is given the full frame's size.
        if (Names::moves(*text) || Names::subjectInFront(*text))
            return std::nullopt;
        QSize size;
        try {
            size = bitmapSize(*text, width, height);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // The glass blurs the picture behind its plate, and a blur fade spreads the text and
        // the plate's mask: four deviations of both keep every pixel they reach.
        const double blur = Names::blurAnimates(*text)
                                ? std::max(text->animationPose(entryAnchor(*text)).blurRadius,
                                           text->animationPose(exitAnchor(*text)).blurRadius)
                                : 0;
        // The two blurs are added, which is at least as wide as their combined effect. With k 1.5,
        // a glass radius of 10 and a fade blur of 12 the sigma is 33 and the margin below 136
        // pixels.
        const double sigma =
            k * ((Names::hasGlass(*text) ? text->style.backgroundBlurRadius : 0) + blur);
        // No animation draws a bitmap larger than 1.05 times its size (a bounce overshoots to
        // about 1.02 on its entry and on its exit).
        const double margin = 4 + 4 * sigma;
        const double halfWidth = 1.05 * size.width() / 2 + margin;
        const double halfHeight = 1.05 * size.height() / 2 + margin;
        const QPointF c = text->center(start, false);
        // Moves an edge outwards to an even pixel, so rounding never eats into the margin: 101.3
        // becomes 100 for a left or top edge and 102 for a right or bottom one.
        const auto even = [](double value, bool up) {
            return 2 * int(up ? std::ceil(value / 2) : std::floor(value / 2));
        };
        const int left = even(c.x() * width - halfWidth, false);
        const int top = even(c.y() * height - halfHeight, false);
        const int right = even(c.x() * width + halfWidth, true);
        const int bottom = even(c.y() * height + halfHeight, true);
        // QRect takes its bottom right corner as the last pixel inside, hence the -1: edges 100
        // and 300 give a width of 200. What lies outside the canvas is cut off.
        const QRect part = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & canvas;
        // The carriers are cut to the bitmap's size from the part.
        if (part.width() < size.width() || part.height() < size.height())
            return std::nullopt;
        // The area starts as a null rectangle, and uniting with that yields the first part
        // unchanged.
        area |= part;
    }
    // An area above half the frame is given up. At 1080 by 1920 a part of 1080 by 960 is exactly
    // half and still accepted. The products are taken in 64 bits so they cannot overflow an int.
    if (2 * std::int64_t(area.width()) * area.height() > std::int64_t(width) * height)
        return std::nullopt;
    return area;
}

} // namespace morvane::VideoTextRenderer
