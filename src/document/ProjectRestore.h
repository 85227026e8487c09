#pragma once

#include "document/EditorProject.h"
#include "core/MediaInfo.h"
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

// A stored media path, or the project folder joined with its relative path from `map` when no
// file exists at the stored one and a file exists at the candidate.
QString resolvedPath(const QString& stored, const std::optional<std::map<QString, QString>>& map,
                     const QString& projectFolder, const FileExists& exists = fileExists);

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
