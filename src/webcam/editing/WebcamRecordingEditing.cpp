#include "webcam/editing/WebcamRecordingEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorViewModel.h"
#include "editor/TimelineSelection.h"
#include "reframe/VerticalReframe.h"
#include "webcam/WebcamTrack.h"

#include <QHash>

#include <unordered_map>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using Kind = TimelineSelection::Kind;

// The frame the pieces of a fragment without a 9:16 plan are laid out in, when the source's
// size is not known.
constexpr double defaultCanvasAspect = 16.0 / 9.0;

struct UuidHash {
    std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
};

// Whether the list holds webcam pieces of more than one group.
bool mixesGroups(const CowVector<VideoMediaOverlay>& media) {
    std::optional<QUuid> group;
    for (const VideoMediaOverlay& overlay : media) {
        if (!overlay.webcamGroupID)
            continue;
        if (group && *group != *overlay.webcamGroupID)
            return true;
        group = overlay.webcamGroupID;
    }
    return false;
}

} // namespace

WebcamRecordingEditing::WebcamRecordingEditing(EditorContext& editorContext)
    : webcamNotice(&editorContext.notifications, Topic::jobs),
      isImportingWebcam(&editorContext.notifications, Topic::jobs, false), context(editorContext) {
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isImportingWebcam"),
                         [this] { return isImportingWebcam.get(); });
}

double WebcamRecordingEditing::canvasAspect(const ClipSegment& fragment, double sourceAspect) {
    if (!fragment.verticalReframe)
        return sourceAspect;
    const VerticalReframe& plan = *fragment.verticalReframe;
    return double(plan.outputWidth) / double(std::max<std::int64_t>(plan.outputHeight(), 1));
}

double WebcamRecordingEditing::sourceAspect(const std::optional<MediaInfo>& info) {
    return info ? double(info->width) / std::max(info->height, 1) : defaultCanvasAspect;
}

// ---------------------------------------------------------------------------------------------
// Views

const std::vector<VideoMediaOverlay>& WebcamRecordingEditing::liveMedia() const {
    return model().selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
}

std::vector<VideoMediaOverlay> WebcamRecordingEditing::webcamPieces() const {
    const std::optional<WebcamTrack>& track = model().webcamTrack.get();
    return track ? track->pieces(liveMedia()) : std::vector<VideoMediaOverlay>{};
}

std::vector<WebcamReveal> WebcamRecordingEditing::webcamReveals() const {
    std::vector<WebcamReveal> reveals;
    const std::optional<WebcamTrack>& track = model().webcamTrack.get();
    if (!track)
        return reveals;
    // A reveal's place in `reveals`.
    std::unordered_map<QUuid, std::size_t, UuidHash> byID;
    std::size_t last = 0;
    for (const VideoMediaOverlay* piece : track->pieceAddresses(liveMedia())) {
        if (!piece->webcamReveals)
            continue;
        for (const WebcamReveal& carried : *piece->webcamReveals) {
            const double start = std::max(carried.start, piece->start);
            const double end = std::min(carried.end, piece->end);
            if (!(start < end))
                continue;
            // Neighbouring pieces mostly carry the same reveal: the last entry is tried first.
            if (reveals.empty() || reveals[last].id != carried.id) {
                const auto [found, added] = byID.try_emplace(carried.id, reveals.size());
                if (added) {
                    last = reveals.size();
                    reveals.push_back(*carried.shifted(0, piece->start, piece->end));
                    continue;
                }
                last = found->second;
            }
            WebcamReveal& merged = reveals[last];
            merged.start = std::min(merged.start, start);
            merged.end = std::max(merged.end, end);
        }
    }
    const auto earlier = [](const WebcamReveal& a, const WebcamReveal& b) {
        return a.start < b.start;
    };
    // Pieces come in order, and so mostly do the reveals they carry.
    if (!std::is_sorted(reveals.begin(), reveals.end(), earlier))
        std::stable_sort(reveals.begin(), reveals.end(), earlier);
    return reveals;
}

std::optional<WebcamReveal> WebcamRecordingEditing::selectedWebcamReveal() const {
    const std::optional<QUuid> id = selectedWebcamRevealID();
    if (!id)
        return std::nullopt;
    for (WebcamReveal& reveal : webcamReveals())
        if (reveal.id == *id)
            return std::move(reveal);
    return std::nullopt;
}

std::vector<AudioReplacementRange> WebcamRecordingEditing::webcamGaps() const {
    const std::optional<WebcamTrack>& track = model().webcamTrack.get();
    return track ? track->gaps(liveMedia(), model().duration())
                 : std::vector<AudioReplacementRange>{};
}

// ---------------------------------------------------------------------------------------------
// Commands

std::optional<QUuid> WebcamRecordingEditing::selectedWebcamRevealID() const {
    return model().selectedTimelineID(Kind::webcamReveal);
}

void WebcamRecordingEditing::setSelectedWebcamRevealID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(id, Kind::webcamReveal);
}

void WebcamRecordingEditing::setWebcamProgress(double fraction) {
    model().reportProgress(std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0));
}

void WebcamRecordingEditing::storeFragmentMedia(std::size_t index,
                                                std::vector<VideoMediaOverlay> media) {
    std::vector<ClipSegment> list = model().segments->vector();
    list[index].videoMedia = std::move(media);
    model().storeSegments(std::move(list));
    model().savedFragmentMediaChanged();
}

void WebcamRecordingEditing::updateWebcamSavedMedia(const Transform& transform) {
    updateWebcamSavedMedia(CanvasTransform(
        [&](const VideoMediaOverlay& overlay, double) { return transform(overlay); }));
}

void WebcamRecordingEditing::updateWebcamSavedMedia(const CanvasTransform& transform) {
    // Read once, before the first fragment.
    const double source = sourceAspect(model().mediaInfo.get());
    const std::size_t count = model().segments->size();
    for (std::size_t index = 0; index < count && index < model().segments->size(); ++index) {
        const ClipSegment& fragment = model().segments.get()[index];
        const double aspect = canvasAspect(fragment, source);
        std::vector<VideoMediaOverlay> media;
        for (const VideoMediaOverlay& overlay : fragment.videoMedia)
            if (std::optional<VideoMediaOverlay> mapped = transform(overlay, aspect))
                media.push_back(std::move(*mapped));
        storeFragmentMedia(index, std::move(media));
    }
}

void WebcamRecordingEditing::installWebcamSavedPieces(
    const std::vector<VideoMediaOverlay>& pieces) {
    const std::size_t count = model().segments->size();
    for (std::size_t index = 0; index < count && index < model().segments->size(); ++index) {
        const double start = model().segments.get()[index].start;
        const double end = model().segments.get()[index].end;
        std::vector<VideoMediaOverlay> media;
        for (const VideoMediaOverlay& overlay : model().segments.get()[index].videoMedia)
            if (!overlay.webcamGroupID)
                media.push_back(overlay);
        storeFragmentMedia(index, media);
        for (const VideoMediaOverlay& piece : pieces)
            if (std::optional<VideoMediaOverlay> trimmed = piece.trimmed(start, end))
                media.push_back(std::move(*trimmed));
        storeFragmentMedia(index, std::move(media));
    }
}

// ---------------------------------------------------------------------------------------------
// The model's hooks

void WebcamRecordingEditing::clearDocument() {
    webcamNotice = std::nullopt;
    isImportingWebcam = false;
    state.analysisID = QUuid::createUuid();
}

void WebcamRecordingEditing::resetSelection() {
    webcamNotice = std::nullopt;
}

QStringList WebcamRecordingEditing::checkInvariants() const {
    QStringList broken;
    const std::optional<WebcamTrack>& track = model().webcamTrack.get();
    std::vector<const CowVector<VideoMediaOverlay>*> lists{
        &model().selectionValue(FeatureTable::entry<VideoMediaOverlay>())};
    for (const ClipSegment& fragment : model().segments.get())
        lists.push_back(&fragment.videoMedia);
    for (const CowVector<VideoMediaOverlay>* media : lists) {
        if (mixesGroups(*media))
            broken.append(
                QStringLiteral("each media list holds pieces of at most one webcam group"));
        if (track && std::any_of(media->begin(), media->end(), [&](const VideoMediaOverlay& o) {
                return o.webcamGroupID && *o.webcamGroupID != track->id;
            }))
            broken.append(QStringLiteral("the webcam pieces belong to the project's recording"));
    }
    broken.removeDuplicates();
    return broken;
}

} // namespace morvane
