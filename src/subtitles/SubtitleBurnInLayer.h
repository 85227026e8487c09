#pragma once

#include "platform/CancellationToken.h"
#include "subtitles/SubtitleDisplayContent.h"
#include "subtitles/SubtitleTrack.h"
#include "tools/TrackingFrameStamp.h"

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace morvane {

// The subtitles of a range as a layer ffmpeg can burn in: one transparent PNG per stretch of
// time in which the picture does not change ("cue_<i>_<j>.png", i the line's index in the whole
// track, j the stretch within the line), "blank.png" between lines, and the concat list
// "subtitles.ffconcat" that plays them for their durations (opened with "-safe 0"). Every
// picture holds only the region of the frame that any of them draws on (the band the lines
// occupy), laid over the frame at that region's corner; pixels outside it stay untouched, as
// they would under a transparent whole-frame picture.
namespace SubtitleBurnInLayer {

// One stretch of the layer: the picture's file name, how long it shows and, for a line's
// stretch, what the line shows then (drawn with the track's style).
struct Stretch {
    QString fileName;
    double duration = 0;
    std::optional<SubtitleDisplayContent> content;

    bool operator==(const Stretch&) const = default;
};

// The stretches of start…end. A line is cut wherever its picture can change: at every word
// start (word mode: also every word end) when words are highlighted or shown one by one, and
// in word mode at eight samples of each word's springy entry and exit. Without changes a line is
// one picture. Durations add up to end − start for lines that do not overlap.
std::vector<Stretch> stretches(const SubtitleTrack& track, double start, double end);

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
// or a failed PNG encoding ("Не удалось сохранить слой субтитров."), FragmentExportError
// burnedInSubtitles for a line in the range that carries styled word blocks (not drawn by this
// build), FileSystemError for a failed write and CancelledError; every worker has stopped when
// it throws or returns.
QCoro::Task<Layer> overlay(SubtitleTrack track, double start, double end, int width, int height,
                           QString directory,
                           std::optional<std::vector<TrackingFrameStamp>> frameTimes,
                           CancellationTokenPtr token);

} // namespace SubtitleBurnInLayer

} // namespace morvane
