/*
 * Turns a project that has been read, together with its loaded source, into a complete
 * RestoredDocument, or throws at the first check that fails. The order within restore matters: the
 * main track and the live features are settled first, because the durations are measured from
 * them; the range, fragments and records are then checked against those durations, and only after
 * that copied and cut to length. Work on single features goes through FeatureTable, and whether a
 * file exists is asked through the function the caller passes in.
 */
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

// Every refusal throws the same case, so a caller learns that the project is invalid but not which
// check failed.
void require(bool condition) {
    if (!condition)
        throw MorvaneError(MorvaneError::Case::invalidProject);
}

} // namespace

bool ProjectRestore::fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

void ProjectRestore::checkBeforeLoading(const EditorProject& project) {
    for (const FeatureTableEntry* entry : FeatureTable::all())
        require(entry->validBeforeSource(project));
    require(project.version >= 1 && project.version <= EditorProject::currentVersion);
    const bool allowsEmptyRange = project.baseTimeline && project.baseTimeline->spans.empty() &&
                                  project.inPoint == 0 && project.outPoint == 0;
    // An infinite OUT would pass the comparisons, so finiteness is asked separately.
    require(std::isfinite(project.inPoint) && std::isfinite(project.outPoint) &&
            project.inPoint >= 0 && (project.inPoint < project.outPoint || allowsEmptyRange));
    std::set<QUuid> ids;
    for (const ClipSegment& segment : project.segments) {
        require(std::isfinite(segment.start) && std::isfinite(segment.end) && segment.start >= 0 &&
                segment.start < segment.end);
        // insert reports false for an id that is already in the set, which refuses a project with
        // two fragments of the same id.
        require(ids.insert(segment.id).second);
    }
}

ProjectRestore::SourceLocation ProjectRestore::locateSource(const EditorProject& project,
                                                            const QString& projectFile,
                                                            const FileExists& exists) {
    // The stored path wins whenever a file exists there, even if another lies beside the project.
    // When neither exists, the path returned is the one beside the project, or the stored one if
    // the project has no relative path.
    QString path = project.sourcePath;
    if (!exists(path) && project.relativeSourcePath)
        path = QFileInfo(projectFile).absolutePath() + u'/' + *project.relativeSourcePath;
    return {path, exists(path)};
}

QString ProjectRestore::resolvedPath(const QString& stored,
                                     const std::optional<std::map<QString, QString>>& map,
                                     const QString& projectFolder, PathRule rule,
                                     const FileExists& exists) {
    // A file that cannot be found again is no error here: the stored path comes back unchanged.
    if (exists(stored) || !map)
        return stored;
    const auto entry = map->find(stored);
    if (entry == map->end())
        return stored;
    const QString joined = projectFolder + u'/' + entry->second;
    // For the folder "/p" and the entry "../m/a.mp4" the candidate is "/m/a.mp4" when standardised
    // and "/p/../m/a.mp4" as written. If the rule demands an existing file and there is none, the
    // record keeps its stored path.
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
        // The spans are checked after their paths are resolved, and against a source duration of 0
        // when there is no media info.
        require(timeline.isValid(info ? info->duration : 0));
        restored.baseTimeline = timeline;
        // When the source has no audio of its own, the stream chosen at loading is replaced by the
        // first track the restored timeline offers, or by none.
        if (info && info->audioTracks.empty()) {
            const auto tracks = DocumentRules::audioTracks(info, restored.baseTimeline);
            restored.audioStreamIndex =
                tracks.empty() ? std::nullopt : std::optional<int>(tracks.front().id);
        }
    }

    // Every feature's records as they load: without rounding residue, the files they refer to
    // found again.
    const auto resolve = [&](FeaturePaths paths, const QString& stored) {
        switch (paths) {
        case FeaturePaths::none:
            break;
        case FeaturePaths::media:
            return mediaPath(stored);
        case FeaturePaths::audio:
            return audioPath(stored);
        case FeaturePaths::recording:
            // The recording is looked up in the media map, where relativeMediaPaths puts it, but
            // follows its own rule for the result.
            return resolvedPath(stored, project.relativeMediaPaths, folder, webcamPath, exists);
        }
        return stored;
    };
    ProjectFeatureState& features = restored.features;
    // This has to run before the durations below, which read the opened `features.videoMedia`.
    for (const FeatureTableEntry* entry : FeatureTable::all())
        entry->open(features, project, resolve);

    const double frameTolerance = DocumentRules::frameDuration(info);
    // Overlays may outlast the main track. With a main track of 10 seconds, enabled media up to 12
    // and frames of 0.04, an OUT of 12.03 is accepted here and cut to 12 further down.
    const double duration = std::max(DocumentRules::baseDuration(restored.baseTimeline, info),
                                     DocumentRules::latestEnabledMediaEnd(features.videoMedia));
    require(project.outPoint <= duration + frameTolerance);

    double fragmentMediaEnd = 0;
    for (const ClipSegment& segment : project.segments)
        fragmentMediaEnd =
            std::max(fragmentMediaEnd, DocumentRules::latestEnabledMediaEnd(segment.videoMedia));
    // The limit spans the whole document, while each fragment's end is checked against the main
    // track and its own media only. With a main track of 10 seconds and one fragment whose media
    // ends at 15, the limit is 15, yet a fragment without media may not end later than 10 plus one
    // frame.
    const double limit = std::max(duration, fragmentMediaEnd);
    const double mainTrackDuration = DocumentRules::baseDuration(restored.baseTimeline, info);
    for (const ClipSegment& segment : project.segments) {
        const double fragmentLimit =
            std::max(mainTrackDuration, DocumentRules::latestEnabledMediaEnd(segment.videoMedia));
        require(segment.end <= fragmentLimit + frameTolerance);
    }

    // Every feature's records, of the live selection and of each fragment, as they were read.
    for (const FeatureTableEntry* entry : FeatureTable::all()) {
        // The checks get the ranges as stored, before the ends are cut below, and therefore the
        // frame tolerance with them.
        require(entry->loadsLive(
            project, {project.inPoint, project.outPoint, limit, frameTolerance, &info}));
        for (const ClipSegment& segment : project.segments)
            require(
                entry->loads(segment, {segment.start, segment.end, limit, frameTolerance, &info}));
    }

    // The range and the fragments.
    restored.inPoint = project.inPoint;
    restored.outPoint = std::min(project.outPoint, duration);
    std::vector<ClipSegment> segments;
    segments.reserve(project.segments.size());
    // Each fragment is a copy, so the project keeps its values. The same `resolve` serves here as
    // for the live selection, so both find their files by the same rules.
    for (ClipSegment segment : project.segments) {
        segment.end = std::min(segment.end, limit);
        for (const FeatureTableEntry* entry : FeatureTable::all())
            entry->restore(segment, resolve);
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
    // This asks about the restored range, so IN and OUT must be set before it.
    const bool hasAddedAudio =
        std::any_of(FeatureTable::all().begin(), FeatureTable::all().end(),
                    [&](const FeatureTableEntry* entry) {
                        return entry->audible() &&
                               entry->actsInLive(project, restored.inPoint, restored.outPoint);
                    });
    // Exporting only audio needs something to hear: a selected stream that is among the available
    // tracks, or an audible feature acting in the live range. Without either, the stored flag is
    // dropped.
    restored.audioOnly = project.audioOnly.value_or(false) && (hasSelectedTrack || hasAddedAudio);
    restored.exportMode = project.exportMode;
    // A setting missing from the project takes the same default as a new RestoredDocument.
    restored.fragmentExportMode = project.fragmentExportMode.value_or(FragmentExportMode::separate);
    restored.normalizeJoinedAudio = project.normalizeJoinedAudio.value_or(false);

    return restored;
}

} // namespace morvane
