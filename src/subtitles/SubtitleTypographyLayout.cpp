/*
 * Lays out the styled blocks of one subtitle line in centred rows and picks what is shown at a
 * given moment. typographyOverlays works in two passes: it measures the blocks and breaks them
 * into rows, then places them once the height of all rows is known. typographyFrame takes such
 * overlays with their cue and filters them by time, adding the closing fade. validateForeground
 * stands apart and throws when a subject is needed but its mask does not cover the time. Layout
 * runs in pixels, while centres leave as fractions of the picture.
 */
#include "core/MorvaneError.h"
#include "subtitles/SubtitleRenderer.h"

#include <algorithm>
#include <cmath>

namespace morvane::SubtitleRenderer {

// A name that is not known here gives white, not an error.
VideoRGBA typographyColor(const QString& name) {
    if (name == u"yellow")
        return {1, 0.88, 0.18, 1};
    if (name == u"mint")
        return {0.43, 0.85, 0.73, 1};
    return VideoRGBA::white;
}

namespace {

// The look of a block of font size `size` units.
VideoTextStyle blockStyle(const SubtitleStyle& style, double size, const VideoRGBA& color) {
    VideoTextStyle result;
    result.fontName = std::nullopt;
    result.fontSize = size;
    result.bold = true;
    result.italic = false;
    result.underline = false;
    result.strikethrough = false;
    result.textColor = color;
    result.backgroundEnabled = style.background;
    result.backgroundOpacity = 0.7;
    result.backgroundColor = VideoRGBA::black;
    // Padding and corner radius grow with the font: size 40 with a background gets a padding of
    // 7.2 and a radius of 6.
    result.setPadding(style.background ? 0.18 * size : 0);
    result.cornerRadius = 0.15 * size;
    result.backgroundMode = VideoTextBackgroundMode::color;
    result.backgroundBlurRadius = 12;
    result.blockOpacity = 1;
    return result;
}

// A laid-out block waiting for its row's place.
struct Placed {
    // Points into the cue's own block list, so it holds only while the cue stays unchanged, as it
    // does during the layout.
    const SubtitleBlock* block = nullptr;
    VideoTextOverlay overlay;
    double width = 0;
    double height = 0;
};

} // namespace

std::vector<VideoTextOverlay>
typographyOverlays(const SubtitleCue& cue, const SubtitleStyle& style, int width, int height,
                   const std::optional<VideoForegroundMask>& foreground,
                   const BlockSize& blockSize) {
    if (!cue.typography || width < 1 || height < 1)
        return {};
    const CowVector<SubtitleWord> words = cue.displayWords();
    const auto count = std::int64_t(words.size());
    const double W = width;
    const double H = height;
    // Text-overlay sizes count in units of min(W, H) ÷ 720 pixels.
    const double k = std::min(W, H) / 720;
    // style.size is a percentage of the picture's width, turned into units and capped at 400. At
    // 1920 × 1080, k is 1.5, so size 5 is 96 pixels or 64 units.
    const double baseSize = std::min(style.size * W / 100 / k, 400.0);
    const VideoRGBA baseColor = typographyColor(style.color);
    const double gap = std::max(k * baseSize * 0.25, 2.0);
    const double widest = style.widthFraction * 0.9 * W;

    std::vector<std::vector<Placed>> rows(1);
    double used = 0;
    for (const SubtitleBlock& block : cue.typography->blocks) {
        // Blocks that reach outside the current words are left out of the layout; the loop below
        // would otherwise read past the word list.
        if (block.words.lower < 0 || block.words.isEmpty() || block.words.upper > count)
            continue;
        QStringList texts;
        for (std::int64_t w = block.words.lower; w < block.words.upper; ++w)
            texts << words[std::size_t(w)].text;
        // A block's own size is already in units, so it is neither scaled nor capped as baseSize
        // is.
        const double size = block.fontSize.value_or(baseSize);
        Placed placed;
        placed.block = &block;
        VideoTextOverlay& overlay = placed.overlay;
        overlay.id = block.id;
        overlay.start = cue.start;
        overlay.end = cue.end;
        overlay.text = texts.join(u' ');
        overlay.enabled = true;
        // Placeholder centre for measuring; the second pass sets the real one, along with the show
        // times and the entrance.
        overlay.centerX = 0.5;
        overlay.centerY = 0.5;
        overlay.width = block.width.value_or(style.widthFraction * 0.9);
        overlay.style = blockStyle(style, size, block.color.value_or(baseColor));
        overlay.enterAnimation = VideoTextEnterAnimation::none;
        overlay.exitAnimation = VideoTextEnterAnimation::none;
        const QSize measured = blockSize ? blockSize(overlay, width, height) : QSize();
        placed.width = measured.width();
        placed.height = measured.height();
        // A row's first block is accepted even when it is wider than the limit, so no row stays
        // empty before it. With a limit of 1000, a gap of 24 and 900 used, a block of 80 makes
        // 1004 and opens a new row.
        if (!rows.back().empty() && gap + used + placed.width > widest) {
            rows.emplace_back();
            used = 0;
        } else if (used > 0) {
            used += gap;
        }
        used += placed.width;
        rows.back().push_back(std::move(placed));
    }

    std::vector<double> rowHeights;
    double total = 0;
    for (const std::vector<Placed>& row : rows) {
        double tallest = 0;
        for (const Placed& placed : row)
            tallest = std::max(tallest, placed.height);
        rowHeights.push_back(tallest);
        total += tallest;
    }
    total += gap * double(rows.size() - 1);
    // style.position is where the lowest row ends, in percent of the height: 90 at 1080 with rows
    // 150 high in total gives 972 − 150 = 822. Rows too tall for that start at 0 and run further
    // down.
    double top = std::max(style.position * H / 100 - total, 0.0);

    std::vector<VideoTextOverlay> result;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<Placed>& row = rows[r];
        double sum = 0;
        for (const Placed& placed : row)
            sum += placed.width;
        double x = (W - (gap * (double(row.size()) - 1) + sum)) / 2;
        for (const Placed& placed : row) {
            const SubtitleBlock& block = *placed.block;
            VideoTextOverlay overlay = placed.overlay;
            const SubtitleTimeRange interval = block.interval(cue, words);
            overlay.start = interval.lower;
            overlay.end = interval.upper;
            // A block's own centre wins over its place in the row, but its slot stays reserved, so
            // moving one block does not shift its neighbours.
            overlay.centerX =
                block.centerX.value_or(std::clamp((x + placed.width / 2) / W, 0.0, 1.0));
            overlay.centerY = block.centerY.value_or(std::min((top + rowHeights[r] / 2) / H, 1.0));
            overlay.enterAnimation = block.animation.value_or(
                style.wordSpring ? VideoTextEnterAnimation::bounce : VideoTextEnterAnimation::none);
            if (block.behindObject)
                overlay.foreground = foreground;
            // A block that shows for no time is dropped from the result, yet x still moves past it
            // and the rest of the row keeps its place.
            if (interval.lower < interval.upper)
                result.push_back(std::move(overlay));
            x += gap + placed.width;
        }
        top += gap + rowHeights[r];
    }
    return result;
}

SubtitleTypographyFrame typographyFrame(std::span<const VideoTextOverlay> overlays,
                                        const SubtitleCue& cue, double time) {
    SubtitleTypographyFrame frame;
    double settled = 0;
    bool anySettled = false;
    bool subject = false;
    for (const VideoTextOverlay& overlay : overlays) {
        if (!overlay.isActive(time))
            continue;
        frame.overlays.push_back(overlay);
        // The moment the overlay has finished entering, which is its start when it has no
        // entrance.
        const double appeared =
            overlay.start + (overlay.enterAnimation != VideoTextEnterAnimation::none
                                 ? VideoTextOverlay::enterDuration
                                 : 0.0);
        settled = anySettled ? std::max(settled, appeared) : appeared;
        anySettled = true;
        subject = subject || overlay.foreground.has_value();
    }
    // Once all active overlays have entered, the frame's time stops at that moment, so later
    // frames differ only by opacity or by which overlays are active. With a subject the real time
    // is kept, because its mask depends on time.
    frame.time = subject ? time : std::min(settled, time);
    // The fade takes a quarter of the line, at most 0.14 s: a line of 0.4 s fades over 0.1 s. A
    // line without length skips the division and stays opaque.
    const double fade = std::min((cue.end - cue.start) * 0.25, 0.14);
    frame.opacity = fade > 0 ? std::clamp((cue.end - time) / fade, 0.0, 1.0) : 1.0;
    return frame;
}

void validateForeground(const SubtitleCue& cue, double start, double end) {
    // No range means that nothing between start and end needs the subject, so a missing mask is
    // accepted.
    const std::optional<SubtitleTimeRange> range = cue.foregroundRange(start, end);
    if (!range)
        return;
    const auto& mask = cue.typography ? cue.typography->foreground : std::nullopt;
    if (!mask || !mask->region.sourceFrameTimes ||
        !mask->covers(range->lower, range->upper, std::nullopt))
        throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
}

} // namespace morvane::SubtitleRenderer
