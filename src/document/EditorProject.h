#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDucking.h"
#include "document/MoreFeatureRecords.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CowVector.h"
#include "platform/Json.h"
#include "speed/VideoSpeedEffect.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"
#include "timeline/BaseTimeline.h"
#include "tools/ExportMode.h"
#include "tools/FragmentExportMode.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "webcam/WebcamTrack.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

struct ClipSegment;

// The project document: the edited source, the IN/OUT range, the fragment list, the live
// selection's flags and effects, the main-track edit, the webcam recording, the export settings
// and the outside media paths relative to the project file's folder.
//
// The reader fills no default for a missing optional member: the editor supplies its own
// starting values when it loads. Any integer is accepted as `version`; which versions can be
// opened is loading's decision (1…currentVersion).
struct EditorProject {
    static constexpr std::int64_t currentVersion = 23;

    std::int64_t version = currentVersion;
    // Absolute file-system path of the source video.
    QString sourcePath;
    // The source's file name, present only when it lies in the project file's folder.
    std::optional<QString> relativeSourcePath;
    double inPoint = 0;
    double outPoint = 0;
    CowVector<ClipSegment> segments;
    ExportMode exportMode = ExportMode::lossless;
    std::optional<FragmentExportMode> fragmentExportMode;
    std::optional<bool> normalizeJoinedAudio;
    std::optional<bool> originalAudioMuted;
    std::optional<VideoAudioDucking> primaryAudioDucking;
    std::optional<bool> audioOnly;
    // The chosen audio stream of the source (`AudioTrack::id`).
    std::optional<int> audioStreamIndex;
    CowOptional<VerticalReframe> verticalReframe;
    std::optional<SubtitleTrack> subtitles;
    std::optional<CowVector<VideoBlurRegion>> blurRegions;
    std::optional<CowVector<VideoAutoZoom>> autoZooms;
    std::optional<CowVector<VideoTextOverlay>> videoTexts;
    std::optional<CowVector<VideoAudioClip>> audioClips;
    std::optional<CowVector<VideoMediaOverlay>> videoMedia;
    std::optional<CowVector<VideoDynamicOverlay>> videoDynamics;
    std::optional<BaseTimeline> baseTimeline;
    // Absolute path as stored in the records → path relative to the project file's folder.
    std::optional<std::map<QString, QString>> relativeMediaPaths;
    std::optional<std::map<QString, QString>> relativeAudioPaths;
    std::optional<WebcamTrack> webcamTrack;
    std::optional<CowVector<VideoSpeedEffect>> speedEffects;
    // The values of the features whose entries keep them by key, as their members above.
    MoreFeatureRecords more;

    bool operator==(const EditorProject&) const;

    // The file's text: UTF-8 JSON, indented, keys sorted at every depth. Throws JsonError when a
    // number of the document is not finite.
    std::string fileText() const;
    // Parses and decodes a file's text; JsonError for malformed text, a missing required member,
    // a member of the wrong type, an unknown mode or a malformed UUID.
    static EditorProject fromFileText(std::string_view text);
};

void to_json(Json& j, const EditorProject& project);
void from_json(const Json& j, EditorProject& project);

} // namespace morvane
