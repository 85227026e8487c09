#include "document/ProjectRestore.h"

#include "core/MorvaneError.h"
#include "document/DocumentRules.h"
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

template <class T> std::vector<T> listOf(const std::optional<CowVector<T>>& list) {
    return list ? list->vector() : std::vector<T>{};
}

template <class T> CowVector<T> listOrEmpty(const std::optional<CowVector<T>>& list) {
    return list.value_or(CowVector<T>{});
}

// The list with each item's `sourcePath` found again by `resolve`.
template <class T, class Resolve>
CowVector<T> withResolvedPaths(const CowVector<T>& list, const Resolve& resolve) {
    if (list.empty())
        return list;
    std::vector<T> items = list.vector();
    for (T& item : items)
        item.sourcePath = resolve(item.sourcePath);
    return CowVector<T>(std::move(items));
}

template <class T> CowVector<T> withoutRoundingResidue(const CowVector<T>& list) {
    std::vector<T> kept;
    for (const T& item : list)
        if (!BaseTimelineEdit::isRoundingResidue(item.start, item.end))
            kept.push_back(item);
    return CowVector<T>(std::move(kept));
}

template <class T> bool endsBy(const std::vector<T>& list, double bound) {
    return std::all_of(list.begin(), list.end(), [&](const T& item) { return item.end <= bound; });
}

double latestEnabledMediaEnd(const CowVector<VideoMediaOverlay>& media) {
    double latest = 0;
    for (const VideoMediaOverlay& overlay : media)
        if (overlay.enabled)
            latest = std::max(latest, overlay.end);
    return latest;
}

// The effect lists of the project or of one fragment, checked as one group.
struct EffectLists {
    std::vector<VideoBlurRegion> blurRegions;
    std::vector<VideoSpeedEffect> speedEffects;
    std::vector<VideoAutoZoom> autoZooms;
    std::vector<VideoAudioClip> audioClips;
    std::vector<VideoTextOverlay> videoTexts;
    std::vector<VideoMediaOverlay> videoMedia;
    std::vector<VideoDynamicOverlay> videoDynamics;
};

void checkEffectLists(const EffectLists& lists, double limit, double frameTolerance) {
    const double bound = limit + frameTolerance;
    require(VideoBlurRegion::valid(lists.blurRegions) && endsBy(lists.blurRegions, bound));
    require(VideoSpeedEffect::valid(lists.speedEffects, true) && endsBy(lists.speedEffects, bound));
    require(VideoAutoZoom::valid(lists.autoZooms) && endsBy(lists.autoZooms, bound));
    require(VideoAudioClip::valid(lists.audioClips) && endsBy(lists.audioClips, limit + 0.001));
    require(VideoTextOverlay::valid(lists.videoTexts) && endsBy(lists.videoTexts, bound));
    require(VideoMediaOverlay::valid(lists.videoMedia) && endsBy(lists.videoMedia, bound));
    require(VideoDynamicOverlay::valid(lists.videoDynamics) && endsBy(lists.videoDynamics, bound));
}

void checkVerticalPlan(const VerticalReframe& plan, double start, double end, double limit,
                       double frameTolerance, const std::optional<MediaInfo>& mediaInfo) {
    require(plan.isValid() && plan.end <= limit + frameTolerance);
    require(mediaInfo && plan.sourceWidth == mediaInfo->width &&
            plan.sourceHeight == mediaInfo->height);
    require(plan.covers(start, end));
}

void checkSubtitles(const SubtitleTrack& track, double limit, double frameTolerance) {
    require(track.isValid() && track.end <= limit + frameTolerance);
}

} // namespace

bool ProjectRestore::fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

void ProjectRestore::checkBeforeLoading(const EditorProject& project) {
    require(VideoSpeedEffect::valid(listOf(project.speedEffects), true));
    for (const ClipSegment& segment : project.segments)
        require(VideoSpeedEffect::valid(segment.speedEffects.vector(), true));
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

    // Ducking, overlays and the webcam recording of the live selection.
    if (project.primaryAudioDucking)
        require(project.primaryAudioDucking->isValidForPrimaryMix());
    for (const ClipSegment& segment : project.segments)
        if (segment.primaryAudioDucking)
            require(segment.primaryAudioDucking->isValidForPrimaryMix());
    require(VideoMediaOverlay::valid(listOf(project.videoMedia)));
    require(VideoDynamicOverlay::valid(listOf(project.videoDynamics)));
    const CowVector<VideoMediaOverlay> selectionMedia = withResolvedPaths(
        withoutRoundingResidue(project.videoMedia.value_or(CowVector<VideoMediaOverlay>{})),
        mediaPath);
    if (project.webcamTrack)
        require(project.webcamTrack->isValid());

    const double frameTolerance = DocumentRules::frameDuration(info);
    const double duration = std::max(DocumentRules::baseDuration(restored.baseTimeline, info),
                                     latestEnabledMediaEnd(selectionMedia));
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

    // Vertical plans, subtitles and the effect lists.
    for (const ClipSegment& segment : project.segments)
        if (segment.verticalReframe)
            checkVerticalPlan(*segment.verticalReframe, segment.start, segment.end, limit,
                              frameTolerance, info);
    if (project.verticalReframe)
        checkVerticalPlan(*project.verticalReframe, project.inPoint, project.outPoint, limit,
                          frameTolerance, info);
    for (const ClipSegment& segment : project.segments)
        if (segment.subtitles)
            checkSubtitles(*segment.subtitles, limit, frameTolerance);
    if (project.subtitles)
        checkSubtitles(*project.subtitles, limit, frameTolerance);
    checkEffectLists({listOf(project.blurRegions), listOf(project.speedEffects),
                      listOf(project.autoZooms), listOf(project.audioClips),
                      listOf(project.videoTexts), listOf(project.videoMedia),
                      listOf(project.videoDynamics)},
                     limit, frameTolerance);
    for (const ClipSegment& segment : project.segments)
        checkEffectLists({segment.blurRegions.vector(), segment.speedEffects.vector(),
                          segment.autoZooms.vector(), segment.audioClips.vector(),
                          segment.videoTexts.vector(), segment.videoMedia.vector(),
                          segment.videoDynamics.vector()},
                         limit, frameTolerance);

    // The range and the fragments.
    restored.inPoint = project.inPoint;
    restored.outPoint = std::min(project.outPoint, duration);
    std::vector<ClipSegment> segments;
    segments.reserve(project.segments.size());
    for (ClipSegment segment : project.segments) {
        segment.end = std::min(segment.end, limit);
        segment.audioClips =
            withResolvedPaths(withoutRoundingResidue(segment.audioClips), audioPath);
        segment.videoMedia =
            withResolvedPaths(withoutRoundingResidue(segment.videoMedia), mediaPath);
        segment.speedEffects = withoutRoundingResidue(segment.speedEffects);
        segment.videoDynamics = withoutRoundingResidue(segment.videoDynamics);
        segment.videoTexts = withoutRoundingResidue(segment.videoTexts);
        segment.autoZooms = withoutRoundingResidue(segment.autoZooms);
        segment.blurRegions = withoutRoundingResidue(segment.blurRegions);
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
    const auto clips = listOf(project.audioClips);
    const bool hasAddedAudio =
        (project.primaryAudioDucking &&
         project.primaryAudioDucking->intersectsEffect(restored.inPoint, restored.outPoint)) ||
        std::any_of(clips.begin(), clips.end(), [&](const VideoAudioClip& clip) {
            return clip.intersects(restored.inPoint, restored.outPoint);
        });
    restored.audioOnly = project.audioOnly.value_or(false) && (hasSelectedTrack || hasAddedAudio);
    restored.exportMode = project.exportMode;
    restored.fragmentExportMode = project.fragmentExportMode.value_or(FragmentExportMode::separate);
    restored.normalizeJoinedAudio = project.normalizeJoinedAudio.value_or(false);

    // The features' records of the live selection and the webcam recording.
    ProjectFeatureState& features = restored.features;
    features.primaryAudioDucking = project.primaryAudioDucking;
    features.verticalReframe = project.verticalReframe;
    features.subtitles = project.subtitles;
    features.blurRegions = withoutRoundingResidue(listOrEmpty(project.blurRegions));
    features.autoZooms = withoutRoundingResidue(listOrEmpty(project.autoZooms));
    features.videoTexts = withoutRoundingResidue(listOrEmpty(project.videoTexts));
    features.audioClips =
        withResolvedPaths(withoutRoundingResidue(listOrEmpty(project.audioClips)), audioPath);
    features.videoMedia = selectionMedia;
    features.videoDynamics = withoutRoundingResidue(listOrEmpty(project.videoDynamics));
    features.speedEffects = withoutRoundingResidue(listOrEmpty(project.speedEffects));
    features.webcamTrack = project.webcamTrack;
    if (features.webcamTrack)
        features.webcamTrack->sourcePath =
            resolvedPath(features.webcamTrack->sourcePath, project.relativeMediaPaths, folder,
                         webcamPath, exists);
    return restored;
}

} // namespace morvane
