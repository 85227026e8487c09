/*
 * Connects a camera recording's settings with the pieces in a media list that carry its id. For
 * reading, pieceAddresses() and visitPieces() pick those pieces out in order of start, and gaps()
 * and reveals() gather their results along the way. For writing, overlay() builds a new piece from
 * the settings, while restyling() and applying() return altered copies; all three leave the
 * outline to applyShape(). These methods change neither the track nor the list, so callers must
 * put the results into the list themselves. The JSON functions at the end store and load the
 * settings alone.
 */
#include "webcam/WebcamTrack.h"

#include "media/VideoMediaOverlay.h"
#include "platform/JsonReader.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace morvane {

namespace {

// The camera window centred in the frame: 80 % of the frame height, or 80 % of its width when
// that is smaller. fmin and fmax return the other operand when one is not a number.
void applyEnlargedLayout(VideoMediaOverlay& piece, double canvasAspect) {
    piece.mode = VideoMediaMode::pip;
    piece.centerX = 0.5;
    piece.centerY = 0.5;
    // Width is a share of the frame's width, so the height limit is converted through the two
    // aspect ratios. A piece of aspect 1 on a 16:9 canvas gets 0.8 / 1.778 = 0.45; on a 9:16
    // canvas the formula gives 1.42 and the cap makes it 0.8. The tiny floor keeps a canvas aspect
    // of zero or NaN from spoiling the division. Both callers run applyShape() first, so that
    // aspectRatio() is read from a piece whose shape is settled.
    piece.width = std::fmin(piece.aspectRatio() * 0.8 / std::fmax(canvasAspect, 0.000001), 0.8);
}

// Lets std::unordered_map use Qt's own hash for ids.
struct UuidHash {
    std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
};

// Calls visit(piece) for each piece of `track` among `overlays`, in the order of pieces().
// Stored lists are kept in order, so the pieces are mostly visited in one pass as they are
// found, each piece's memory read once (the views run on every redraw of the lanes); when a
// piece starts before the one visited last, restart() runs and the visit begins again over the
// sorted pieces.
template <class Visit, class Restart>
void visitPieces(const WebcamTrack& track, const std::vector<VideoMediaOverlay>& overlays,
                 Visit visit, Restart restart) {
    // `visit` may build up state, so `restart` has to reset all of it; otherwise the pieces seen
    // before the restart count twice. Starts of 0, 5 and 3 lead to visits of 0 and 5, a restart,
    // then 0, 3 and 5.
    const VideoMediaOverlay* last = nullptr;
    for (const VideoMediaOverlay& overlay : overlays) {
        if (overlay.webcamGroupID != track.id)
            continue;
        // The comparison is strict: equal starts keep their list order, just as the stable sort in
        // pieceAddresses() would leave them.
        if (last && overlay.start < last->start) {
            restart();
            for (const VideoMediaOverlay* piece : track.pieceAddresses(overlays))
                visit(*piece);
            return;
        }
        visit(overlay);
        last = &overlay;
    }
}

} // namespace

// Optional settings are checked only when present; an absent one is valid.
bool WebcamTrack::isValid() const {
    // The limit counts UTF-8 bytes, not characters: a Cyrillic letter takes two.
    if (sourcePath.isEmpty() || sourcePath.toUtf8().size() > maximumSourcePathBytes ||
        sourcePath.contains(QChar(u'\0')))
        return false;
    // The finiteness test is needed because NaN would slip through both comparisons.
    if (!std::isfinite(sourceDuration) || sourceDuration <= 0 ||
        sourceDuration > maximumSourceDuration)
        return false;
    if (sourceWidth < 1 || sourceWidth > maximumSourceSide || sourceHeight < 1 ||
        sourceHeight > maximumSourceSide)
        return false;
    if (audioStreamIndex && *audioStreamIndex < 0)
        return false;
    if (insetGeometry && !insetGeometry->isValid())
        return false;
    if (sourceZoom && !(std::isfinite(*sourceZoom) && *sourceZoom >= 1 && *sourceZoom <= 4))
        return false;
    if (sourceCrop && !sourceCrop->isValid())
        return false;
    return !backgroundRemoval || backgroundRemoval->isValid();
}

// "/video/cam.take.mov" gives "cam.take", ".mov" stays ".mov", and a name with no dot is returned
// whole.
QString WebcamTrack::name() const {
    const QString fileName = sourcePath.section(QChar(u'/'), -1);
    const qsizetype dot = fileName.lastIndexOf(QChar(u'.'));
    // A leading dot names a hidden file, not an extension.
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Returns copies, which stay valid when the list changes, unlike the result of pieceAddresses().
std::vector<VideoMediaOverlay>
WebcamTrack::pieces(const std::vector<VideoMediaOverlay>& overlays) const {
    std::vector<VideoMediaOverlay> found;
    for (const VideoMediaOverlay* piece : pieceAddresses(overlays))
        found.push_back(*piece);
    return found;
}

// The pointers lead into `overlays` and hold only while that list lives and is not changed.
// Overlays without a group id never match.
std::vector<const VideoMediaOverlay*>
WebcamTrack::pieceAddresses(const std::vector<VideoMediaOverlay>& overlays) const {
    std::vector<const VideoMediaOverlay*> found;
    for (const VideoMediaOverlay& overlay : overlays)
        if (overlay.webcamGroupID == id)
            found.push_back(&overlay);
    const auto earlier = [](const VideoMediaOverlay* a, const VideoMediaOverlay* b) {
        return a->start < b->start;
    };
    // Stored lists are kept in order: sorting is then only a check.
    if (!std::is_sorted(found.begin(), found.end(), earlier))
        std::stable_sort(found.begin(), found.end(), earlier);
    return found;
}

// `cursor` marks how far the timeline is covered so far. With a duration of 10 and pieces 0–4 and
// 6–9 the gaps are 4–6 and 9–10. A disabled piece covers nothing, so its stretch counts as a gap.
std::vector<AudioReplacementRange> WebcamTrack::gaps(const std::vector<VideoMediaOverlay>& overlays,
                                                     double duration) const {
    // Uncovered stretches shorter than this are rounding between pieces, not gaps.
    constexpr double shortest = 0.001;
    std::vector<AudioReplacementRange> found;
    // Also protects the clamps below, which need an upper bound no lower than 0.
    if (!std::isfinite(duration) || duration <= 0)
        return found;
    double cursor = 0;
    visitPieces(
        *this, overlays,
        [&](const VideoMediaOverlay& piece) {
            if (!piece.enabled)
                return;
            const double s = std::clamp(piece.start, 0.0, duration);
            const double e = std::clamp(piece.end, 0.0, duration);
            if (cursor + shortest < s)
                found.push_back({cursor, s});
            // Takes the maximum because a piece may lie inside an earlier, longer one: after 0–8,
            // a piece 2–5 must not pull the cursor back to 5.
            cursor = std::max(cursor, e);
        },
        [&] {
            found.clear();
            cursor = 0;
        });
    // With no enabled pieces this reports the whole duration as one gap, unless it is no longer
    // than the threshold.
    if (cursor < duration - shortest)
        found.push_back({cursor, duration});
    return found;
}

// Joins the parts of a reveal that was divided among pieces, matching them by id. If pieces 0–3
// and 3–6 both carry a reveal of 2–5, they contribute 2–3 and 3–5, and the result is a single 2–5.
std::vector<WebcamReveal>
WebcamTrack::reveals(const std::vector<VideoMediaOverlay>& overlays) const {
    std::vector<WebcamReveal> gathered;
    // A reveal's place in `gathered`.
    std::unordered_map<QUuid, std::size_t, UuidHash> byID;
    // An index, not a pointer, since push_back may move the entries.
    std::size_t last = 0;
    visitPieces(
        *this, overlays,
        [&](const VideoMediaOverlay& piece) {
            if (!piece.webcamReveals)
                return;
            for (const WebcamReveal& carried : *piece.webcamReveals) {
                // Only the part inside the piece counts; a reveal that lies wholly outside, or
                // merely touches the piece's bound, is skipped.
                const double start = std::max(carried.start, piece.start);
                const double end = std::min(carried.end, piece.end);
                if (!(start < end))
                    continue;
                // Neighbouring pieces mostly carry the same reveal: the last entry is tried
                // first.
                if (gathered.empty() || gathered[last].id != carried.id) {
                    const auto [found, added] = byID.try_emplace(carried.id, gathered.size());
                    if (added) {
                        last = gathered.size();
                        // shifted() returns an optional that is dereferenced unchecked here, so
                        // the overlap test above has to come first.
                        gathered.push_back(*carried.shifted(0, piece.start, piece.end));
                        continue;
                    }
                    last = found->second;
                }
                // Only the bounds grow; everything else in the entry stays as the first piece
                // carried it. The joined range also bridges any hole between the pieces.
                WebcamReveal& merged = gathered[last];
                merged.start = std::min(merged.start, start);
                merged.end = std::max(merged.end, end);
            }
        },
        [&] {
            // `byID` holds places in `gathered`, so the two must be cleared together; a leftover
            // entry would point past the end of the emptied list.
            gathered.clear();
            byID.clear();
            last = 0;
        });
    const auto earlier = [](const WebcamReveal& a, const WebcamReveal& b) {
        return a.start < b.start;
    };
    // Pieces come in order, and so mostly do the reveals they carry.
    if (!std::is_sorted(gathered.begin(), gathered.end(), earlier))
        std::stable_sort(gathered.begin(), gathered.end(), earlier);
    return gathered;
}

// The bounds and the offset are taken as given, without checks. The inset is stored twice: as the
// current position and in `webcamInset`, from which applying() restores it after another
// presentation.
VideoMediaOverlay WebcamTrack::overlay(double start, double end, double sourceOffset) const {
    const WebcamInsetGeometry inset = insetGeometry.value_or(defaultInset);
    VideoMediaOverlay piece;
    piece.id = QUuid::createUuid();
    piece.name = QStringLiteral("Вебкамера · ") + name();
    piece.sourcePath = sourcePath;
    piece.kind = VideoMediaKind::video;
    piece.sourceDuration = sourceDuration;
    piece.sourceWidth = sourceWidth;
    piece.sourceHeight = sourceHeight;
    piece.sourceOffset = sourceOffset;
    piece.start = start;
    piece.end = end;
    piece.mode = VideoMediaMode::pip;
    piece.centerX = inset.x;
    piece.centerY = inset.y;
    piece.width = inset.width;
    piece.sourceCrop = sourceCrop;
    piece.fit = SmartFitMode::fill;
    piece.sourceZoom = sourceZoom.value_or(1);
    piece.shadow = 0.5;
    piece.entrance = VideoMediaEntrance::none;
    piece.entranceDuration = 0.35;
    piece.enabled = true;
    // With screencast sound chosen the piece is muted, and WebcamAudioService leaves muted pieces
    // out.
    piece.muted = audioSource != WebcamAudioSource::camera;
    piece.backgroundRemoval = backgroundRemoval;
    piece.webcamGroupID = id;
    piece.webcamPresentation = WebcamPresentation::inset;
    piece.webcamInset = inset;
    piece.webcamImageHidden = imageHidden;
    // Must follow the assignment of `webcamPresentation`, which applyShape() consults.
    applyShape(piece);
    return piece;
}

// A full-frame piece has neither a forced aspect nor rounded corners, whatever the track's shape.
void WebcamTrack::applyShape(VideoMediaOverlay& piece) const {
    if (piece.webcamPresentation == WebcamPresentation::fullFrame) {
        piece.aspectRatioOverride.reset();
        piece.cornerRadius = 0;
        return;
    }
    switch (shape) {
    case WebcamShape::circle:
        // A square with a corner radius of half its side is a circle. The rectangle case has to
        // reset this override, or a piece that was once a circle would stay square.
        piece.aspectRatioOverride = 1.0;
        piece.cornerRadius = 0.5;
        break;
    case WebcamShape::rectangle:
        piece.aspectRatioOverride.reset();
        piece.cornerRadius = 0.04;
        break;
    }
}

// Puts the track's current shape on an existing piece. An inset piece keeps its position and
// width, while an expanded one is laid out anew, because its width depends on the aspect ratio.
VideoMediaOverlay WebcamTrack::restyling(const VideoMediaOverlay& piece,
                                         double canvasAspect) const {
    VideoMediaOverlay copy = piece;
    applyShape(copy);
    if (copy.webcamPresentation == WebcamPresentation::expanded)
        applyEnlargedLayout(copy, canvasAspect);
    return copy;
}

VideoMediaOverlay WebcamTrack::applying(WebcamPresentation presentation,
                                        const VideoMediaOverlay& piece, double canvasAspect) const {
    VideoMediaOverlay copy = piece;
    // Saves the position only when leaving the inset state, and a piece with no presentation
    // counts as inset. Going from inset to expanded to full frame and back thus returns to the
    // original place, since the enlarged layout never overwrites the saved one.
    if (!piece.webcamPresentation || *piece.webcamPresentation == WebcamPresentation::inset)
        copy.webcamInset = WebcamInsetGeometry{piece.centerX, piece.centerY, piece.width};
    // Set before applyShape(), which treats full frame differently from the rest.
    copy.webcamPresentation = presentation;
    applyShape(copy);
    switch (presentation) {
    case WebcamPresentation::inset:
        copy.mode = VideoMediaMode::pip;
        // Without a saved inset the piece keeps its present centre and width.
        if (copy.webcamInset) {
            copy.centerX = copy.webcamInset->x;
            copy.centerY = copy.webcamInset->y;
            copy.width = copy.webcamInset->width;
        }
        break;
    case WebcamPresentation::expanded:
        applyEnlargedLayout(copy, canvasAspect);
        break;
    case WebcamPresentation::fullFrame:
        // Centre and width are left as they were; only the mode changes.
        copy.mode = VideoMediaMode::fullFrame;
        break;
    }
    return copy;
}

void to_json(Json& j, const WebcamTrack& track) {
    j = Json{{"id", track.id},
             {"sourcePath", track.sourcePath},
             {"sourceDuration", track.sourceDuration},
             {"sourceWidth", track.sourceWidth},
             {"sourceHeight", track.sourceHeight},
             {"sourceIdentity", track.sourceIdentity},
             {"shape", track.shape},
             {"audioSource", track.audioSource}};
    putOptional(j, "audioStreamIndex", track.audioStreamIndex);
    putOptional(j, "insetGeometry", track.insetGeometry);
    putOptional(j, "sourceZoom", track.sourceZoom);
    putOptional(j, "imageHidden", track.imageHidden);
    putOptional(j, "sourceCrop", track.sourceCrop);
    putOptional(j, "backgroundRemoval", track.backgroundRemoval);
}

// Reads the same keys that to_json() writes, so a renamed key has to change in both. Ranges are
// not checked here; that is isValid()'s task. Fields are filled one by one, so an exception
// halfway leaves the track partly overwritten.
void from_json(const Json& j, WebcamTrack& track) {
    const ObjectReader r(j);
    track.id = r.required<QUuid>("id");
    track.sourcePath = r.required<QString>("sourcePath");
    track.sourceDuration = r.required<double>("sourceDuration");
    track.sourceWidth = r.required<std::int64_t>("sourceWidth");
    track.sourceHeight = r.required<std::int64_t>("sourceHeight");
    track.audioStreamIndex = r.optional<std::int64_t>("audioStreamIndex");
    track.sourceIdentity = r.required<QString>("sourceIdentity");
    track.shape = r.required<WebcamShape>("shape");
    track.audioSource = r.required<WebcamAudioSource>("audioSource");
    track.insetGeometry = r.optional<WebcamInsetGeometry>("insetGeometry");
    track.sourceZoom = r.optional<double>("sourceZoom");
    track.imageHidden = r.optional<bool>("imageHidden");
    track.sourceCrop = r.optional<SubjectBox>("sourceCrop");
    track.backgroundRemoval = r.optional<VideoMediaBackgroundRemoval>("backgroundRemoval");
}

} // namespace morvane
