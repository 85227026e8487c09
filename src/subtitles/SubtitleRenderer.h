#pragma once

#include "subtitles/SubtitleBoxGeometry.h"
#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleStyle.h"
#include "subtitles/SubtitleTextRange.h"
#include "subtitles/SubtitleTypographyFrame.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoForegroundMask.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

// Draws the plain subtitle picture of one moment: the text a cue shows, as one centred,
// word-wrapped block of DejaVu Sans Bold with the style's colour, outline, backdrop, highlighted
// word and word pop, on a transparent picture the size of the output frame. Preview, export
// and tests all measure with that one compiled-in font. Safe on any thread (it keeps no state
// beyond the font, loaded once).
namespace SubtitleRenderer {

// The picture size for a W × H frame drawn at most `maximumDimension` pixels on its longer
// side (halves rounded away from zero, at least 1 × 1); W × H without a limit or below it.
QSize rasterSize(int width, int height, std::optional<int> maximumDimension = std::nullopt);

// The text colour of a colour name, and the colour its highlighted word takes: yellow, or mint
// on yellow text. Unknown names are white.
QColor textColor(const QString& name);
QColor highlightColor(const QString& name);

// The bold type at `pointSize` pixels (on a 72 dpi picture one point is one pixel).
QFont font(double pointSize);

// The laid-out size of `text` in a W-wide picture: its widest line, and the height of its lines
// with their leading.
QSizeF textSize(const QString& text, const SubtitleStyle& style, int width);

// Where `text` lies in a W × H picture: its type size, box, plate, outline offsets and pose.
SubtitleBoxGeometry geometry(const QString& text, const SubtitleStyle& style, int width, int height,
                             std::optional<double> animationElapsed = std::nullopt,
                             std::optional<double> animationRemaining = std::nullopt);

// The picture (premultiplied RGBA, 72 dpi) of `text` at the raster size; the drawing itself
// works in W × H units. An empty text gives a transparent picture. A highlighted range counts
// only with `highlightWords` and when it lies inside the text. Throws SubtitleError "Не удалось
// подготовить изображение субтитров." for W or H outside 1…8192 or an invalid style.
QImage bitmap(const QString& text, const SubtitleStyle& style, int width, int height,
              std::optional<SubtitleTextRange> highlightedRange = std::nullopt,
              std::optional<double> animationElapsed = std::nullopt,
              std::optional<double> animationRemaining = std::nullopt,
              std::optional<int> maximumDimension = std::nullopt);

// The part `region` of the full-size `bitmap` (without a maximum dimension), drawn alone: the
// same pixels as cutting them out of the whole picture, for a fraction of the work. Throws as
// `bitmap` does, also for a region that is empty or leaves the W × H picture.
QImage regionBitmap(const QString& text, const SubtitleStyle& style, int width, int height,
                    const QRect& region,
                    std::optional<SubtitleTextRange> highlightedRange = std::nullopt,
                    std::optional<double> animationElapsed = std::nullopt,
                    std::optional<double> animationRemaining = std::nullopt);

// PNG data of a picture with straight alpha, unfiltered and deflated for speed. Throws
// SubtitleError "Не удалось сохранить слой субтитров." when it cannot be encoded.
QByteArray encodedPng(const QImage& picture);

// PNG data of `bitmap` at full size.
QByteArray png(const QString& text, const SubtitleStyle& style, int width, int height,
               std::optional<SubtitleTextRange> highlightedRange = std::nullopt,
               std::optional<double> animationElapsed = std::nullopt,
               std::optional<double> animationRemaining = std::nullopt);

// Styled word blocks. A line with typography is drawn as one text overlay per block; the
// overlays are measured and drawn by the text renderer, which the callers hand in (see
// SubtitleTypographyRenderer), so that this layout stays plain arithmetic on their sizes.

// The untransformed pixel size of a text overlay drawn on a W × H frame at its start.
using BlockSize = std::function<QSize(const VideoTextOverlay& block, int width, int height)>;

// The text colour of a colour name as a text-overlay colour (unknown names are white).
VideoRGBA typographyColor(const QString& name);

// One overlay per drawn block of `cue`, bearing the block's id, laid out in centred rows from
// `position` upwards (render pixels, origin top left): blocks are measured at the line's
// start, rows hold at most `widthFraction` × 0.9 × W with gaps of max(k × F × 0.25, 2)
// pixels, and each block keeps its own centre, width, size, colour and entry animation when
// it has them. A block whose words fall outside the line is left out; one whose show interval
// is empty keeps its place in its row but is not returned. Blocks behind the subject carry
// `foreground`. Empty without typography or for W or H below 1.
std::vector<VideoTextOverlay>
typographyOverlays(const SubtitleCue& cue, const SubtitleStyle& style, int width, int height,
                   const std::optional<VideoForegroundMask>& foreground,
                   const BlockSize& blockSize);

// The blocks of `overlays` shown at `time`, the time they are drawn at (held once every shown
// block has finished appearing, unless one stands behind the moving subject) and the opacity of
// the line's closing fade over its last min(duration × 0.25, 0.14) seconds.
SubtitleTypographyFrame typographyFrame(std::span<const VideoTextOverlay> overlays,
                                        const SubtitleCue& cue, double time);

// Throws MorvaneError foregroundMaskNotReady when some block of `cue` is shown behind the
// subject within start…end and the line's subject mask is missing, has no source frame times
// or does not cover that part. Passes when no block stands behind the subject there.
void validateForeground(const SubtitleCue& cue, double start, double end);

} // namespace SubtitleRenderer

} // namespace morvane
