#pragma once

#include "core/MediaInfo.h"
#include "document/EditorProject.h"
#include "document/ProjectFeatureState.h"
#include "timeline/BaseTimeline.h"
#include "tools/ExportMode.h"
#include "tools/FragmentExportMode.h"
#include <QString>
#include <functional>
#include <optional>

namespace morvane {

// What a project file puts into the editor once its source video is loaded: computed in full,
// every check passed, before the editor changes anything.
struct RestoredDocument {
    std::optional<BaseTimeline> baseTimeline;
    std::optional<int> audioStreamIndex;
    double inPoint = 0;
    double outPoint = 0;
    CowVector<ClipSegment> segments;
    bool originalAudioMuted = false;
    bool audioOnly = false;
    ExportMode exportMode = ExportMode::lossless;
    FragmentExportMode fragmentExportMode = FragmentExportMode::separate;
    bool normalizeJoinedAudio = false;
    // The live selection's feature records (without rounding residues, media paths resolved)
    // and the webcam recording.
    ProjectFeatureState features;
    bool operator==(const RestoredDocument&) const = default;
};

// The checks and path rules of opening a project, as pure functions. A refused check throws
// MorvaneError(invalidProject).
namespace ProjectRestore {

using FileExists = std::function<bool(const QString& path)>;
bool fileExists(const QString& path);

// The checks that need only the project: valid speed effects, 1 ≤ version ≤ currentVersion,
// a finite range with IN below OUT (IN = OUT = 0 only with an empty base timeline), fragments
// with finite 0 ≤ start < end and distinct ids.
void checkBeforeLoading(const EditorProject& project);

// The source video: the stored path, else the file beside the project named by
// `relativeSourcePath`. `found` tells whether a file exists at `path`.
struct SourceLocation {
    QString path;
    bool found = false;
};
SourceLocation locateSource(const EditorProject& project, const QString& projectFile,
                            const FileExists& exists = fileExists);

// How a stored path of outside media is found again: when no file exists at the stored path and
// the map has an entry for exactly that path, the candidate is the project folder joined with
// the entry's relative path, standardised or as written, and taken always or only when a file
// exists there.
struct PathRule {
    bool standardised = true;
    bool candidateMustExist = false;
};
// Inserted media and the media spans of the main track.
inline constexpr PathRule mediaPaths{true, false};
// Added audio.
inline constexpr PathRule audioPaths{true, true};
// The webcam recording.
inline constexpr PathRule webcamPath{false, false};

QString resolvedPath(const QString& stored, const std::optional<std::map<QString, QString>>& map,
                     const QString& projectFolder, PathRule rule,
                     const FileExists& exists = fileExists);

// The source video as loading it left the editor.
struct LoadedSource {
    std::optional<MediaInfo> mediaInfo;
    std::optional<BaseTimeline> baseTimeline;
    std::optional<int> audioStreamIndex;
};

// Every check against the loaded source, then the restored document.
RestoredDocument restore(const EditorProject& project, const QString& projectFile,
                         const LoadedSource& loaded, const FileExists& exists = fileExists);

} // namespace ProjectRestore

} // namespace morvane
