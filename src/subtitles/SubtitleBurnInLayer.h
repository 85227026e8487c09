#pragma once

#include "platform/CancellationToken.h"
#include "subtitles/SubtitleDisplayContent.h"
#include "subtitles/SubtitleRenderer.h"
#include "subtitles/SubtitleTrack.h"
#include "subtitles/SubtitleTypographyFrame.h"
#include "tools/TrackingFrameStamp.h"

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

// The subtitles of a range as a layer ffmpeg can burn in: one transparent PNG per stretch of
// time in which the picture does not change ("cue_<i>_<j>.png", i the line's index in the whole
// track, j the stretch within the line), "blank.png" between lines, and the concat list
// "subtitles.ffconcat" that plays them for their durations (opened with "-safe 0"). Every
// picture holds only the region of the frame that any of them draws on (the band the lines
// occupy, and every place styled word blocks are drawn), laid over the frame at that region's
// corner; pixels outside it stay untouched, as they would under a transparent whole-frame
// picture.
namespace SubtitleBurnInLayer {

// One stretch of the layer: the picture's file name, how long it shows and, for a line's
// stretch, what the line shows then (drawn with the track's style), or for a line with styled
// word blocks the blocks it shows.
struct Stretch {
    QString fileName;
    double duration = 0;
    std::optional<SubtitleDisplayContent> content;
    std::optional<SubtitleTypographyFrame> typography;

    bool operator==(const Stretch&) const = default;
};

// How lines with styled word blocks are measured and drawn: by the text renderer, which the
// caller hands in (SubtitleTypographyRenderer::painter()). `image` gives the part `region` of
// the W × H picture of a frame (a picture of the region's size), or a null picture when it
// cannot be drawn; `area` the pixels of the W × H frame that picture may cover (the whole
// frame when that cannot be told beforehand).
struct TypographyPainter {
    SubtitleRenderer::BlockSize blockSize;
    std::function<QImage(const SubtitleTypographyFrame& frame, int width, int height,
                         const QRect& region)>
        image;
    std::function<QRect(const SubtitleTypographyFrame& frame, int width, int height)> area;
};

// What cutting lines with styled word blocks needs: the frame size, how blocks are measured
// and, when the output's frames are known, their stamps.
struct TypographyLayout {
    int width = 0;
    int height = 0;
    SubtitleRenderer::BlockSize blockSize;
    std::optional<std::vector<TrackingFrameStamp>> frameTimes;
};

// The stretches of start…end. A line is cut wherever its picture can change: at every word
// start (word mode: also every word end) when words are highlighted or shown one by one, and
// in word mode at eight samples of each word's springy entry and exit. Without changes a line is
// one picture. A line with styled word blocks is cut at its blocks' starts and ends, every 1/30 s
// of their entries and of its closing fade, and at its subject's mask samples; with frame stamps
// instead at every stamp's switching point (midway to the previous frame, never before the
// line's visible start), stamps closer than 1e-6 s sharing the picture of the later one. A
// stretch of such a line that shows no block is "blank.png". Durations add up to end − start
// for lines that do not overlap. Throws MorvaneError foregroundMaskNotReady for a line whose
// blocks stand behind a subject its mask does not cover, and FragmentExportError
// burnedInSubtitles for a line with blocks when no layout is given.
std::vector<Stretch> stretches(const SubtitleTrack& track, double start, double end,
                               const std::optional<TypographyLayout>& typography = std::nullopt);

// The times a line with styled word blocks may change its picture within a…b: a, the block
// starts and ends, 1/30 s steps of entries and of the closing fade, the subject's mask samples,
// each kept 0.001 s after the one before and before b, then b.
std::vector<double> typographyBoundaries(std::span<const VideoTextOverlay> overlays,
                                         const SubtitleCue& cue, double a, double b);

// A written layer: its list, and where its pictures lie in the W × H frame (even corner and
// size where the frame allows, so chroma blocks of 4:2:0 video fall as for whole frames).
struct Layer {
    QString list;
    QRect region;

    bool operator==(const Layer&) const = default;
};

// Writes the layer of start…end for a W × H frame into `directory` (which must exist). Pictures
// that would be identical (same text, highlight and pose) are drawn once and shared by their
// stretches; a stretch that shows nothing shares "blank.png". Planning and drawing run on
// workers, the drawing on as many as the machine has cores; `token` is checked before each line
// and each picture. With the output's exact frame times the pictures are read at 1000000 frames
// per second, else 1000. The list is written last, in one step. Throws SubtitleError for a bad
// size or style ("Не удалось подготовить изображение субтитров.", before anything is written)
// or a failed PNG encoding ("Не удалось сохранить слой субтитров."), SubtitleError "Не удалось
// сохранить оформление субтитров." for a picture of styled word blocks that cannot be drawn or
// encoded, MorvaneError foregroundMaskNotReady (before any picture of a line is drawn) for
// blocks behind a subject whose mask does not cover them, FragmentExportError
// burnedInSubtitles for a line with styled word blocks when no painter is given,
// FileSystemError for a failed write and CancelledError; every worker has stopped when it
// throws or returns.
QCoro::Task<Layer> overlay(SubtitleTrack track, double start, double end, int width, int height,
                           QString directory,
                           std::optional<std::vector<TrackingFrameStamp>> frameTimes,
                           CancellationTokenPtr token,
                           std::optional<TypographyPainter> typography = std::nullopt);

} // namespace SubtitleBurnInLayer

} // namespace morvane
