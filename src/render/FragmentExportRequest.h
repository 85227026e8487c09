#pragma once

#include "audio/VideoAudioPreparedClip.h"
#include "document/EffectRecords.h"
#include "platform/CowOptional.h"
#include "render/FragmentMediaAudio.h"
#include "tools/ExportMode.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

struct VerticalReframe;

class FragmentExportStage;

// The stages an export runs, in the order of EffectStage: the program's list is
// standardExportStages().
using FragmentExportStageList = std::vector<std::shared_ptr<const FragmentExportStage>>;

// One fragment of a recording with every effect, to be written as one file. Times are seconds
// on the display clock, the clock of every effect list. The effect records are the fragment's
// own (speed effects, which this engine does not draw, are not read).
struct FragmentExportRequest : EffectRecords {
    // The ffmpeg program. ffprobe, where a step needs it, is located by ToolLocator.
    QString executable;
    // The stages that draw the picture; a fragment with records that no stage of the list draws
    // is refused.
    FragmentExportStageList stages;
    // Makes the sound of the media overlays; without it a fragment whose overlays sound is
    // refused.
    FragmentMediaAudio mediaAudio;
    QString input;
    QString output;
    double startTime = 0;
    double duration = 0;
    // Where the fragment starts in the source file; none: startTime.
    std::optional<double> sourceStartTime;
    ExportMode mode = ExportMode::lossless;
    std::int64_t videoStreamIndex = 0;
    bool audioOnly = false;
    bool originalAudioMuted = false;
    // The chosen audio stream (absolute index); an audio-only export needs it.
    std::optional<std::int64_t> audioStreamIndex;
    std::optional<std::vector<VideoAudioPreparedClip>> preparedAudioClips;
    std::optional<double> sourceDuration;
    std::optional<QString> audioReference;
    std::optional<std::int64_t> audioReferenceStreamIndex;
    std::vector<VideoAudioClip> sidechainClips;
    std::map<std::int64_t, QString> originalReferences;
    std::optional<std::set<std::int64_t>> sidechainOriginalStreamIndices;
    // Files the output must not replace.
    QStringList protectedAudioSources;
    QStringList protectedMediaSources;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    // The canvas the effect stages draw on; the layout is fitted into it.
    std::optional<QSizeF> effectsCanvas;
    // The plan tracked zooms are checked against; none: verticalReframe.
    CowOptional<VerticalReframe> autoZoomPlan;
    // The common picture size and rate of the parts of a joined export.
    std::optional<QSizeF> joinedCanvas;
    double joinedFrameRate = 30;
    // The file is an intermediate whose sound is 32-bit float PCM (so its container is .mkv
    // or .mov).
    bool intermediateAudio = false;
    bool preserveVideoTimestamps = false;
    // The input is a still picture repeated at a rate of its own: its frames are brought to
    // joinedFrameRate even where frame times are otherwise kept.
    bool stillPicture = false;
    bool renderAudioTimeline = false;
    // The own sound of video overlays is mixed as added clips.
    bool includeMediaAudio = true;
    // The video encoder and its options for a re-encoded picture; none: libx264, preset fast,
    // CRF 18, yuv420p.
    std::optional<QStringList> videoEncoding;
    // Progress in 0…1, exactly 1 once the file is in place.
    std::function<void(double)> onProgress;
};

} // namespace morvane
