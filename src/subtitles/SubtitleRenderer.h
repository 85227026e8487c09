#pragma once

#include "subtitles/SubtitleBoxGeometry.h"
#include "subtitles/SubtitleStyle.h"
#include "subtitles/SubtitleTextRange.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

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

} // namespace SubtitleRenderer

} // namespace morvane
