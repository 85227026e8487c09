#include "document/ProjectRestore.h"

#include "core/MorvaneError.h"
#include "document/DocumentRules.h"
#include "document/FeatureTable.h"
#include "timeline/BaseTimelineEdit.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <set>

namespace morvane {

namespace {

void require(bool condition) {
    if (!condition)
        throw MorvaneError(MorvaneError::Case::invalidProject);
}

template <class T> CowVector<T> withoutRoundingResidue(const CowVector<T>& list) {
    std::vector<T> kept;
    for (const T& item : list)
        if (!BaseTimelineEdit::isRoundingResidue(item.start, item.end))
            kept.push_back(item);
    return CowVector<T>(std::move(kept));
}
template <class T> std::optional<T> withoutRoundingResidue(const std::optional<T>& value) {
    return value;
}

// The records with each `sourcePath` found again by `resolve`.
template <class T, class Resolve>
CowVector<T> withResolvedPaths(const CowVector<T>& list, const Resolve& resolve) {
    if (list.empty())
        return list;
    std::vector<T> items = list.vector();
    for (T& item : items)
        item.sourcePath = resolve(item.sourcePath);
    return CowVector<T>(std::move(items));
}
template <class T, class Resolve>
std::optional<T> withResolvedPaths(std::optional<T> value, const Resolve& resolve) {
    if (value)
        value->sourcePath = resolve(value->sourcePath);
    return value;
}

double latestEnabledMediaEnd(const CowVector<VideoMediaOverlay>& media) {
    double latest = 0;
    for (const VideoMediaOverlay& overlay : media)
        if (overlay.enabled)
            latest = std::max(latest, overlay.end);
    return latest;
}

} // namespace

bool ProjectRestore::fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

void ProjectRestore::checkBeforeLoading(const EditorProject& project) {
    FeatureTable::forEach([&](const auto& entry) {
        if (!entry.validBeforeSource)
            return;
        require(entry.validBeforeSource(FeatureTable::liveValue(project.*entry.project)));
        if (entry.fragment)
            for (const ClipSegment& segment : project.segments)
                require(entry.validBeforeSource(segment.*entry.fragment));
    });
    require(project.version >= 1 && project.version <= EditorProject::currentVersion);
    const bool allowsEmptyRange = project.baseTimeline && project.baseTimeline->spans.empty() &&
                                  project.inPoint == 0 && project.outPoint == 0;
    require(std::isfinite(project.inPoint) && std::isfinite(project.outPoint) &&
            project.inPoint >= 0 && (project.inPoint < project.outPoint || allowsEmptyRange));
    std::set<QUuid> ids;
    for (const ClipSegment& segment : project.segments) {
        require(std::isfinite(segment.start) && std::isfinite(segment.end) && segment.start >= 0 &&
                segment.start < segment.end);
        require(ids.insert(segment.id).second);
    }
}

ProjectRestore::SourceLocation ProjectRestore::locateSource(const EditorProject& project,
                                                            const QString& projectFile,
                                                            const FileExists& exists) {
    QString path = project.sourcePath;
    if (!exists(path) && project.relativeSourcePath)
        path = QFileInfo(projectFile).absolutePath() + u'/' + *project.relativeSourcePath;
    return {path, exists(path)};
}

QString ProjectRestore::resolvedPath(const QString& stored,
                                     const std::optional<std::map<QString, QString>>& map,
                                     const QString& projectFolder, PathRule rule,
                                     const FileExists& exists) {
    if (exists(stored) || !map)
        return stored;
    const auto entry = map->find(stored);
    if (entry == map->end())
        return stored;
    const QString joined = projectFolder + u'/' + entry->second;
    const QString candidate = rule.standardised ? QDir::cleanPath(joined) : joined;
    return !rule.candidateMustExist || exists(candidate) ? candidate : stored;
}

RestoredDocument ProjectRestore::restore(const EditorProject& project, const QString& projectFile,
                                         const LoadedSource& loaded, const FileExists& exists) {
    const QString folder = QFileInfo(projectFile).absolutePath();
    const auto mediaPath = [&](const QString& stored) {
        return resolvedPath(stored, project.relativeMediaPaths, folder, mediaPaths, exists);
    };
    const auto audioPath = [&](const QString& stored) {
        return resolvedPath(stored, project.relativeAudioPaths, folder, audioPaths, exists);
    };
    const std::optional<MediaInfo>& info = loaded.mediaInfo;
    RestoredDocument restored;

    // The main track.
    restored.baseTimeline = loaded.baseTimeline;
    restored.audioStreamIndex = loaded.audioStreamIndex;
    if (project.baseTimeline) {
        BaseTimeline timeline = *project.baseTimeline;
        std::vector<BaseTimelineSpan>& spans = timeline.spans.mutate();
        for (BaseTimelineSpan& span : spans)
            if (span.source)
                span.source->path = mediaPath(span.source->path);
        require(timeline.isValid(info ? info->duration : 0));
        restored.baseTimeline = timeline;
        if (info && info->audioTracks.empty()) {
            const auto tracks = DocumentRules::audioTracks(info, restored.baseTimeline);
            restored.audioStreamIndex =
                tracks.empty() ? std::nullopt : std::optional<int>(tracks.front().id);
        }
    }

    // Every feature's records as they load: without rounding residue, the files they refer to
    // found again.
    const auto restoredRecords = [&](const auto& entry, const auto& value) {
        const auto kept = withoutRoundingResidue(value);
        if constexpr (FeatureTable::refersToFile<typename std::decay_t<decltype(entry)>::Record>) {
            switch (entry.paths) {
            case FeaturePaths::none:
                break;
            case FeaturePaths::media:
                return withResolvedPaths(kept, mediaPath);
            case FeaturePaths::audio:
                return withResolvedPaths(kept, audioPath);
            case FeaturePaths::recording:
                return withResolvedPaths(kept, [&](const QString& stored) {
                    return resolvedPath(stored, project.relativeMediaPaths, folder, webcamPath,
                                        exists);
                });
            }
        }
        return kept;
    };
    ProjectFeatureState& features = restored.features;
    FeatureTable::forEach([&](const auto& entry) {
        features.*entry.live =
            restoredRecords(entry, FeatureTable::liveValue(project.*entry.project));
    });

    const double frameTolerance = DocumentRules::frameDuration(info);
    const double duration = std::max(DocumentRules::baseDuration(restored.baseTimeline, info),
                                     latestEnabledMediaEnd(features.videoMedia));
    require(project.outPoint <= duration + frameTolerance);

    double fragmentMediaEnd = 0;
    for (const ClipSegment& segment : project.segments)
        fragmentMediaEnd = std::max(fragmentMediaEnd, latestEnabledMediaEnd(segment.videoMedia));
    const double limit = std::max(duration, fragmentMediaEnd);
    const double mainTrackDuration = DocumentRules::baseDuration(restored.baseTimeline, info);
    for (const ClipSegment& segment : project.segments) {
        const double fragmentLimit =
            std::max(mainTrackDuration, latestEnabledMediaEnd(segment.videoMedia));
        require(segment.end <= fragmentLimit + frameTolerance);
    }

    // Every feature's records, of the live selection and of each fragment, as they were read.
    FeatureTable::forEach([&](const auto& entry) {
        require(entry.loads(FeatureTable::liveValue(project.*entry.project),
                            {project.inPoint, project.outPoint, limit, frameTolerance, &info}));
        if (entry.fragment)
            for (const ClipSegment& segment : project.segments)
                require(entry.loads(segment.*entry.fragment,
                                    {segment.start, segment.end, limit, frameTolerance, &info}));
    });

    // The range and the fragments.
    restored.inPoint = project.inPoint;
    restored.outPoint = std::min(project.outPoint, duration);
    std::vector<ClipSegment> segments;
    segments.reserve(project.segments.size());
    for (ClipSegment segment : project.segments) {
        segment.end = std::min(segment.end, limit);
        FeatureTable::forEachInFragment([&](const auto& entry) {
            segment.*entry.fragment = restoredRecords(entry, segment.*entry.fragment);
        });
        segments.push_back(std::move(segment));
    }
    restored.segments = CowVector<ClipSegment>(std::move(segments));

    // The flags of the live selection and the export settings.
    restored.originalAudioMuted = project.originalAudioMuted.value_or(false);
    const auto tracks = DocumentRules::audioTracks(info, restored.baseTimeline);
    const bool hasSelectedTrack =
        restored.audioStreamIndex &&
        std::any_of(tracks.begin(), tracks.end(), [&](const AudioTrack& track) {
            return track.id == *restored.audioStreamIndex;
        });
    bool hasAddedAudio = false;
    FeatureTable::forEach([&](const auto& entry) {
        hasAddedAudio =
            hasAddedAudio ||
            (entry.audible &&
             FeatureTable::actsIn(entry, FeatureTable::liveValue(project.*entry.project),
                                  restored.inPoint, restored.outPoint));
    });
    restored.audioOnly = project.audioOnly.value_or(false) && (hasSelectedTrack || hasAddedAudio);
    restored.exportMode = project.exportMode;
    restored.fragmentExportMode = project.fragmentExportMode.value_or(FragmentExportMode::separate);
    restored.normalizeJoinedAudio = project.normalizeJoinedAudio.value_or(false);

    return restored;
}

} // namespace morvane
