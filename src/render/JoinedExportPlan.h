#pragma once

#include "tools/ExportMode.h"

#include <QStringList>

#include <cstdint>
#include <span>
#include <vector>

namespace morvane {

struct ClipSegment;

// The checked and normalised description of a joined export: the fragments reduced to the
// effects that touch their ranges (and, for a stream copy, started on a key frame), the
// effective mode, the output size and the files the output must not replace.
struct JoinedExportPlan {
    // The distinct source files of the added clips and of the media overlays of all fragments.
    QStringList protectedAudioSources;
    QStringList protectedMediaSources;
    std::vector<ClipSegment> segments;
    bool audioOnly = false;
    bool normalizeAudio = false;
    ExportMode mode = ExportMode::lossless;
    std::int64_t width = 0;
    std::int64_t height = 0;

    // Checks and plans the fragments. Throws MorvaneError invalidRange (no fragment, a bad
    // range, an invalid effect list), mixedJoinedMedia (audio-only and video fragments mixed)
    // or noKeyframes (a stream-copied video fragment starting before the first key frame).
    static JoinedExportPlan make(std::span<const ClipSegment> segments, ExportMode mode,
                                 std::span<const double> keyframes, std::int64_t sourceWidth,
                                 std::int64_t sourceHeight, bool normalizeAudio);

    // The total length of the output: the sum of the fragments' lengths, each with enabled speed
    // effects on its speed clock.
    double duration() const;

    // Whether a fragment's range has anything the stream copy cannot carry.
    static bool needsRendering(const ClipSegment& segment);
};

} // namespace morvane
