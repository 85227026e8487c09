/*
 * Reduces the editor's sound settings to the fields the waveform depends on, then answers
 * questions from those fields alone. The constructor settles `streamIndex` first, because the
 * webcam route and the bases follow from it. Two comparisons serve two uses: the equality operator
 * covers the overview, and `hasSameDetail` adds what matters only when zoomed in.
 */
#include "waveform/PrimaryTimelineWaveformRequest.h"

#include "tools/SourceIdentity.h"

#include <algorithm>

namespace morvane {

namespace {

bool sounds(const BaseTimelineSpan& span) {
    return !span.isBlack && (!span.source || !span.source->isImage.value_or(false));
}

} // namespace

PrimaryTimelineWaveformRequest::PrimaryTimelineWaveformRequest(
    QString source, BaseTimeline timeline, std::optional<int> streamIndex, double duration,
    const std::vector<VideoMediaOverlay>& media, bool originalMuted,
    std::optional<NativeBase> nativeBase, std::optional<std::set<QUuid>> nativeCameraIDs,
    std::optional<QString> preparedPCM, std::optional<MixedBase> mixedBase)
    : source(std::move(source)), timeline(std::move(timeline)), duration(duration),
      nativeCameraIDs(std::move(nativeCameraIDs)), preparedPCM(std::move(preparedPCM)) {
    // The parameter `timeline` has been moved from by now, so the spans come from the member.
    const auto& spans = this->timeline.spans;
    if (!originalMuted && std::any_of(spans.begin(), spans.end(), sounds))
        this->streamIndex = streamIndex;
    std::copy_if(media.begin(), media.end(), std::back_inserter(camera),
                 VideoAudioPrimaryMixService::Route::isWebcamSound);
    // Needs both steps above: the filtered pieces and whether the main sound is absent.
    route = VideoAudioPrimaryMixService::Route(camera, !this->streamIndex.has_value());
    if (this->streamIndex) {
        // Copied before the move below, which would leave nothing to copy. With one webcam piece
        // sounding, `detailBase` is set and `nativeBase` stays empty.
        detailBase = nativeBase;
        if (route.pieces.empty())
            this->nativeBase = std::move(nativeBase);
        this->mixedBase = std::move(mixedBase);
    }
}

bool PrimaryTimelineWaveformRequest::hasAudioRoute() const {
    return streamIndex.has_value() || !route.pieces.empty();
}

bool PrimaryTimelineWaveformRequest::supportsDetail() const {
    if (preparedPCM)
        return true;
    const auto& spans = timeline.spans;
    // A native base counts only while no span has a source of its own, even a picture; a mixed
    // base has no such condition.
    const bool readable =
        mixedBase.has_value() ||
        (detailBase.has_value() &&
         std::none_of(spans.begin(), spans.end(),
                      [](const BaseTimelineSpan& span) { return span.source.has_value(); }));
    // An unreadable main sound rules detail out even when the webcam pieces could be read. With
    // the source muted both bases are empty, so `readable` is false, but one webcam piece with
    // camera ids given still yields true below.
    if (!readable && streamIndex)
        return false;
    if (!route.pieces.empty())
        return nativeCameraIDs.has_value();
    return readable;
}

bool PrimaryTimelineWaveformRequest::hasSameDetail(
    const std::optional<PrimaryTimelineWaveformRequest>& other) const {
    // `nativeBase` is empty while a webcam piece sounds, so equality alone would miss a changed
    // detail base.
    return other && *this == *other && detailBase == other->detailBase &&
           nativeCameraIDs == other->nativeCameraIDs;
}

std::map<QString, QString> PrimaryTimelineWaveformRequest::physicalProof() const {
    // A set, so a file used by several pieces or spans is identified once.
    std::set<QString> paths;
    for (const auto& piece : route.pieces)
        paths.insert(piece.path);
    if (preparedPCM)
        paths.insert(*preparedPCM);
    if (streamIndex) {
        paths.insert(source);
        if (detailBase)
            paths.insert(detailBase->url);
        for (const auto& span : timeline.spans)
            if (span.source && sounds(span))
                paths.insert(span.source->path);
    }
    std::map<QString, QString> proof;
    for (const QString& path : paths)
        proof.emplace(path, TrackingReprojection::sourceIdentity(path));
    return proof;
}

// The stream indices are compared first, so testing this side's alone is enough at the end.
bool PrimaryTimelineWaveformRequest::operator==(const PrimaryTimelineWaveformRequest& other) const {
    return streamIndex == other.streamIndex && duration == other.duration && route == other.route &&
           nativeBase == other.nativeBase && preparedPCM == other.preparedPCM &&
           mixedBase == other.mixedBase &&
           (!streamIndex || (source == other.source && timeline.hasSameMedia(other.timeline)));
}

} // namespace morvane
