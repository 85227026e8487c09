/*
 * Runs a background removal in two cancellable jobs. The first works out which stretch of the
 * source is in use and loads a picture to mark the subject on; the second turns the marked box
 * into a mask and commits it to the overlay, or to the pieces of a webcam recording. Both share
 * one job slot and one job ID, and a new ID makes earlier work stale. Because the editor can
 * change while a job waits, a setup or result is accepted only while the ID and the captured state
 * still match.
 */
#include "foreground/editing/BackgroundRemovalEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/FlowJob.h"
#include "foreground/editing/ForegroundEditing.h"
#include "media/VideoMediaPictureLoader.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "timeline/ClockIdentity.h"
#include "tools/SourceIdentity.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {

// What a preparation captures when it starts.
struct BackgroundRemovalEditing::Preparation {
    QUuid job;
    VideoMediaOverlay overlay;
    std::vector<VideoMediaOverlay> pieces;
    std::optional<QString> source;
    std::optional<QUuid> segment;
    // Source seconds, not timeline seconds: the range that takes in what the pieces show. A
    // picture uses 0 to 1.
    double spanStart;
    double spanEnd;
    double seed;
};

// Collects the selection's matching overlays first, then, for a webcam piece, those in the stored
// segments. A piece found in both places is listed twice. The order counts:
// backgroundRemovalMatches compares the whole list, and ties in backgroundRemovalReferenceTime go
// to the earlier entry.
std::vector<VideoMediaOverlay>
BackgroundRemovalEditing::backgroundRemovalPieces(const VideoMediaOverlay& overlay) const {
    std::vector<VideoMediaOverlay> pieces;
    const auto take = [&](const CowVector<VideoMediaOverlay>& list) {
        for (const VideoMediaOverlay& candidate : list)
            if (belongsToRemoval(candidate, overlay))
                pieces.push_back(candidate);
    };
    take(media.selectionVideoMedia());
    // An ordinary overlay is served alone; a webcam piece shares its recording's removal with
    // the stored pieces of every fragment too.
    if (overlay.webcamGroupID)
        for (const ClipSegment& segment : model().segments.get())
            take(segment.videoMedia);
    return pieces;
}

// Used both to gather the pieces and to commit, so the removal is written by the same rule that
// chose them. With a group ID on the target, the overlay's own ID plays no part.
bool BackgroundRemovalEditing::belongsToRemoval(const VideoMediaOverlay& candidate,
                                                const VideoMediaOverlay& target) {
    if (target.webcamGroupID)
        return candidate.webcamGroupID == target.webcamGroupID;
    return candidate.id == target.id;
}

// Maps the timeline time `at` to a source time. A piece under `at` wins; failing that, the stored
// reference if it is still in range; failing that, the nearer end of the nearest piece. A piece at
// 10 to 20 s with source offset 5 gives 7 for 12, since 5 + (12 - 10) = 7.
double BackgroundRemovalEditing::backgroundRemovalReferenceTime(
    const VideoMediaOverlay& overlay, std::span<const VideoMediaOverlay> pieces, double at) {
    if (overlay.kind == VideoMediaKind::image)
        return 0;
    const std::span<const VideoMediaOverlay> candidates =
        overlay.webcamGroupID ? pieces : std::span<const VideoMediaOverlay>(&overlay, 1);
    const auto under =
        std::find_if(candidates.begin(), candidates.end(), [&](const VideoMediaOverlay& piece) {
            return piece.enabled && piece.start <= at && at < piece.end;
        });
    if (under == candidates.end() && overlay.backgroundRemoval &&
        overlay.backgroundRemoval->referenceTime) {
        // These bounds stay only for a webcam piece whose list of pieces is empty; otherwise they
        // are worked out from the candidates.
        double lowest = 0;
        double highest = overlay.sourceDuration;
        if (!candidates.empty()) {
            lowest = std::numeric_limits<double>::infinity();
            highest = -std::numeric_limits<double>::infinity();
            for (const VideoMediaOverlay& piece : candidates) {
                lowest = std::min(lowest, piece.sourceOffset);
                highest = std::max(highest, piece.sourceOffset + piece.duration());
            }
        }
        const double reference = *overlay.backgroundRemoval->referenceTime;
        // The upper end is excluded: with source 5 to 15 in use, a reference of 15 is passed over
        // and the nearest piece decides.
        if (reference >= lowest && reference < highest)
            return reference;
    }
    const VideoMediaOverlay* chosen = &overlay;
    if (under != candidates.end()) {
        chosen = &*under;
    } else if (!candidates.empty()) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const VideoMediaOverlay& piece : candidates) {
            const double distance = std::min(std::abs(at - piece.start), std::abs(at - piece.end));
            if (distance < nearest) {
                nearest = distance;
                chosen = &piece;
            }
        }
    }
    // Stops a millisecond short, because a piece does not include its end. A ten-second piece
    // starting at 10 with source offset 5, asked for 25, gives 5 + 9.999 = 14.999. A piece shorter
    // than a millisecond gives its source offset.
    const double room = chosen->duration() - 0.001;
    const double offset = room < 0 ? 0 : std::min(std::max(at - chosen->start, 0.0), room);
    return chosen->sourceOffset + offset;
}

// Starts the first job. A busy editor or an unknown ID leaves the present setup alone, since both
// are checked before cancelBackgroundRemoval; a refused span or size comes after it and leaves
// only the notice.
void BackgroundRemovalEditing::prepareBackgroundRemoval(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const VideoMediaOverlay* found = selectionMedia(id);
    if (!found)
        return;
    // A copy, because the job needs this overlay after the list behind the pointer may have been
    // replaced.
    const VideoMediaOverlay overlay = *found;
    cancelBackgroundRemoval();
    std::vector<VideoMediaOverlay> pieces = backgroundRemovalPieces(overlay);

    double start = 0;
    double end = 1;
    if (overlay.kind != VideoMediaKind::image) {
        start = overlay.sourceOffset;
        end = overlay.sourceOffset + overlay.duration();
        if (!pieces.empty()) {
            // Starts inverted so that the first piece sets both ends. Pieces showing source 2 to 6
            // and 10 to 12 give 2 to 12, the gap included, and the longestSpan check measures that
            // whole width.
            start = std::numeric_limits<double>::infinity();
            end = -std::numeric_limits<double>::infinity();
            for (const VideoMediaOverlay& piece : pieces) {
                start = std::min(start, piece.sourceOffset);
                end = std::max(end, piece.sourceOffset + piece.duration());
            }
        }
    }
    // NaN fails every comparison and is refused with the rest.
    if (!(start < end) || !(end - start <= longestSpan) || overlay.sourceWidth < smallestWidth ||
        overlay.sourceHeight < smallestHeight) {
        backgroundRemovalNotice = limitNotice;
        return;
    }

    Preparation preparation{QUuid::createUuid(),
                            overlay,
                            std::move(pieces),
                            editor.sourceURL.get(),
                            editor.selectedSegmentID.get(),
                            start,
                            end,
                            0};
    backgroundRemovalJobID = preparation.job;
    // Reads preparation.pieces because the local vector has been moved from.
    preparation.seed =
        backgroundRemovalReferenceTime(overlay, preparation.pieces, editor.objectPreviewTime(id));

    editor.transport().pauseTransport(false);
    isPreparingBackgroundRemoval = true;
    backgroundRemovalNotice = std::nullopt;
    foreground.reportForegroundProgress(std::nullopt, openingOperation);
    context.jobs.start(
        jobSlot, [this, preparation = std::move(preparation)](CancellationTokenPtr token) mutable {
            return runPreparation(std::move(preparation), std::move(token));
        });
}

QCoro::Task<void> BackgroundRemovalEditing::runPreparation(Preparation preparation,
                                                           CancellationTokenPtr token) {
    // Every wake-up checks the token before touching the editor: a cancelled job may outlive it.
    const VideoMediaOverlay& overlay = preparation.overlay;
    std::exception_ptr failure;
    try {
        const QString path = overlay.sourcePath;
        const QString identity = TrackingReprojection::sourceIdentity(path);
        const bool picture = overlay.kind == VideoMediaKind::image;
        TrackingCanvasState canvas;
        canvas.sourceIdentity = identity;
        canvas.clockIdentity =
            TrackingReprojection::clockIdentity(std::nullopt, picture ? 1 : overlay.sourceDuration);
        canvas.sourceWidth = overlay.sourceWidth;
        canvas.sourceHeight = overlay.sourceHeight;
        // Proposes the box an earlier removal had at that time, so that reopening starts from the
        // former subject; without one, the default box.
        const auto boxAt = [&](double at) {
            return overlay.backgroundRemoval
                       ? overlay.backgroundRemoval->foreground.region.boxAt(at, false)
                       : defaultInitialBox;
        };

        std::optional<VideoMediaBackgroundRemovalSetup> setup;
        if (picture) {
            QCoro::Task<QImage> loading =
                runOnWorker([path] { return VideoMediaPictureLoader::loadImage(path).image; });
            QImage image = co_await std::move(loading);
            token->checkCancellation();
            setup.emplace(overlay, preparation.pieces, std::move(image), canvas, preparation.source,
                          preparation.segment, std::min(preparation.spanStart, 0.0),
                          preparation.spanEnd, 0.0, boxAt(0));
        } else {
            double first = preparation.spanStart;
            // The frame found may lie before the time asked for, and the setup must start no later
            // than that frame. If the span starts at 4.0 and its opening frame sits at 3.97,
            // `first` becomes 3.97. With the seed at the start, the seed frame fetched below
            // answers this by itself.
            if (preparation.seed > preparation.spanStart + 1e-9) {
                const av::ImageGenerator::Image opening = co_await av::VideoMediaSourceFrame::frame(
                    path, preparation.spanStart, preparation.spanEnd, token);
                token->checkCancellation();
                first = std::min(preparation.spanStart, opening.actualTime);
            }
            // Keeps the request below the excluded end: a seed of 12 in a span of 2 to 12 is asked
            // for as 11.999.
            const double at = std::min(std::max(preparation.seed, preparation.spanStart),
                                       preparation.spanEnd - 0.001);
            av::ImageGenerator::Image frame =
                co_await av::VideoMediaSourceFrame::frame(path, at, preparation.spanEnd, token);
            token->checkCancellation();
            // From here on the frame's real time replaces the requested one, so the picture shown,
            // its seed time and its box agree.
            const double shown = frame.actualTime;
            setup.emplace(overlay, preparation.pieces, std::move(frame.image), canvas,
                          preparation.source, preparation.segment, std::min(first, shown),
                          preparation.spanEnd, shown, boxAt(shown));
        }
        if (backgroundRemovalJobID == preparation.job && backgroundRemovalMatches(*setup))
            backgroundRemovalSetup = std::move(setup);
    } catch (...) {
        failure = std::current_exception();
    }
    endFlowJob(
        failure, *token, backgroundRemovalJobID == preparation.job,
        [this](const QString& message) { backgroundRemovalNotice = message; },
        [this] { isPreparingBackgroundRemoval = false; });
}

// Compares by value what was captured with what the editor holds now. A changed overlay, a changed
// piece of its webcam group or another selected segment makes the setup stale even if the
// overlay's ID is the same. The file must also still have the identity taken at the start.
bool BackgroundRemovalEditing::backgroundRemovalMatches(
    const VideoMediaBackgroundRemovalSetup& setup) const {
    const EditorViewModel& editor = model();
    if (editor.sourceURL.get() != setup.source)
        return false;
    if (editor.selectedSegmentID.get() != setup.segment)
        return false;
    const VideoMediaOverlay* overlay = selectionMedia(setup.media.id);
    if (!overlay || *overlay != setup.media)
        return false;
    if (backgroundRemovalPieces(setup.media) != setup.pieces)
        return false;
    return TrackingReprojection::hasSourceIdentity(setup.media.sourcePath,
                                                   setup.canvas.sourceIdentity);
}

// The fresh ID belongs to no job, so the ID comparisons in work still under way fail from here on.
// The flags are cleared here because endFlowJob does not call `finish` for a cancelled job.
void BackgroundRemovalEditing::cancelBackgroundRemoval() {
    backgroundRemovalJobID = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    backgroundRemovalSetup = std::nullopt;
    isPreparingBackgroundRemoval = false;
    isAnalyzingBackgroundRemoval = false;
    backgroundRemovalNotice = std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Analysis and commit

void BackgroundRemovalEditing::analyzeBackgroundRemoval(
    const SubjectBox& box, const VideoMediaBackgroundRemovalSetup& setup,
    std::optional<double> seedTime, const std::optional<VideoObjectSelection>& selection) {
    const double seed = seedTime.value_or(setup.seedTime);
    const std::optional<VideoMediaBackgroundRemovalSetup>& shown = backgroundRemovalSetup.get();
    // The setup must be the one still on show: a second call after the first has taken it finds
    // nothing and stops.
    if (!shown || shown->id != setup.id || !backgroundRemovalMatches(setup))
        return;
    // The microsecond of slack admits a seed that rounding put just below the start; region.start
    // is then lowered to the seed so that the region contains it.
    if (!box.isValid() || !std::isfinite(seed) || seed < 0 || seed < setup.start - 1e-6 ||
        !(seed < setup.end))
        return;
    // Copied first: `shown` refers to the stored setup, which is cleared below before the job
    // starts.
    VideoMediaBackgroundRemovalSetup taken = *shown;

    VideoBlurRegion region;
    region.start = std::min(taken.start, seed);
    region.end = taken.end;
    region.box = box;
    region.mode = VideoBlurMode::object;
    region.objectSelection = selection;
    region.trackingProjection = TrackingProjection::make(taken.canvas, taken.canvas);
    VideoForegroundMask mask;
    mask.region = std::move(region);

    backgroundRemovalSetup = std::nullopt;
    const QUuid job = QUuid::createUuid();
    backgroundRemovalJobID = job;
    isAnalyzingBackgroundRemoval = true;
    foreground.reportForegroundProgress(std::nullopt, analyzingOperation);
    context.jobs.start(jobSlot, [this, taken = std::move(taken), mask = std::move(mask), seed,
                                 job](CancellationTokenPtr token) mutable {
        return runAnalysis(std::move(taken), std::move(mask), seed, job, std::move(token));
    });
}

QCoro::Task<void> BackgroundRemovalEditing::runAnalysis(VideoMediaBackgroundRemovalSetup setup,
                                                        VideoForegroundMask mask, double seed,
                                                        QUuid job, CancellationTokenPtr token) {
    const QPointer<EditorViewModel> owner(&model());
    // Reported from the analysis's workers; applied on the GUI thread while the job is current.
    auto report = [this, owner, job, token](double fraction) {
        if (!std::isfinite(fraction))
            return;
        // Token and ID are tested when the posted call runs, not when it is sent. A cancellation
        // in between must not let old progress overwrite that of a newer job.
        postToGuiThread(owner, [this, job, token, fraction] {
            if (!token->isCancelled() && backgroundRemovalJobID == job)
                foreground.reportForegroundProgress(fraction, std::nullopt);
        });
    };
    std::exception_ptr failure;
    try {
        if (setup.media.kind == VideoMediaKind::image) {
            const SubjectBox& box = mask.region.box;
            const double width = setup.image.width();
            const double height = setup.image.height();
            // The box is in fractions of the picture and the mask finder takes pixels: x 0.25 on a
            // width of 1920 becomes 480.
            const QRectF pixels(box.x * width, box.y * height, box.width * width,
                                box.height * height);
            QCoro::Task<std::optional<QByteArray>> masking =
                runOnWorker([find = pictureMask, image = setup.image, pixels,
                             selection = mask.region.objectSelection,
                             token] { return find(image, pixels, selection, token); });
            const std::optional<QByteArray> png = co_await std::move(masking);
            token->checkCancellation();
            if (!png)
                throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound);
            // One mask serves the whole picture: the same PNG at both ends of its span.
            mask.region.maskSamples =
                CowVector<VideoBlurMaskSample>{{0, *png, false}, {1, *png, false}};
            mask.region.maskBox = mask.region.box;
            mask.region.maskObjectSelection = mask.region.objectSelection;
        } else {
            QCoro::Task<VideoForegroundMask> analysing =
                analyzeVideo(setup.media.sourcePath, mask, seed, setup.canvas, report, token);
            mask = co_await std::move(analysing);
            token->checkCancellation();
        }
        // The result waits, still shown as this job, until the overlay can take it.
        const auto wanted = [this, &setup, job] {
            return backgroundRemovalJobID == job && backgroundRemovalMatches(setup);
        };
        co_await waitForFreeEditor(context.activity, analyzingJob, wanted, token,
                                   commitPollMilliseconds);
        // The wait also ends when the result is no longer wanted, so this is asked again before
        // the commit.
        if (wanted()) {
            // The commit refuses while work runs, and the analysis counts as work.
            isAnalyzingBackgroundRemoval = false;
            const VideoMediaBackgroundRemoval removal{mask, seed};
            const Commit outcome = commitRemoval(removal, setup.media.id);
            // Only masks the media list cannot hold are refused here; an unchanged list already
            // carries this very removal.
            if (outcome == Commit::invalid)
                throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
            if (outcome != Commit::refused) {
                foreground.reportForegroundProgress(1.0, readyOperation);
                backgroundRemovalNotice = mask.needsReview() ? reviewNotice : readyNotice;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    endFlowJob(
        failure, *token, backgroundRemovalJobID == job,
        [this](const QString& message) { backgroundRemovalNotice = message; },
        [this] { isAnalyzingBackgroundRemoval = false; });
}

// True only for a stored change: an unchanged list, a refusal and invalid data all give false. An
// empty `removal` takes the background removal away.
bool BackgroundRemovalEditing::setBackgroundRemoval(
    const std::optional<VideoMediaBackgroundRemoval>& removal, const QUuid& id) {
    return commitRemoval(removal, id) == Commit::stored;
}

// Writes a removal, or none, to the matching overlays. The checks run on a copy before recordEdit,
// so a refused, invalid or unchanged result records no edit and stores nothing. For a webcam piece
// the same value also goes to the track and the saved pieces, which would otherwise disagree with
// the selection.
BackgroundRemovalEditing::Commit
BackgroundRemovalEditing::commitRemoval(const std::optional<VideoMediaBackgroundRemoval>& removal,
                                        const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return Commit::refused;
    const VideoMediaOverlay* found = selectionMedia(id);
    if (!found)
        return Commit::refused;
    // Copied since it is read again after the store below has replaced the selection's list.
    const VideoMediaOverlay target = *found;
    if (removal && !removal->isValid())
        return Commit::invalid;
    const CowVector<VideoMediaOverlay>& current = media.selectionVideoMedia();
    std::vector<VideoMediaOverlay> list = current.vector();
    for (VideoMediaOverlay& overlay : list)
        if (belongsToRemoval(overlay, target))
            overlay.backgroundRemoval = removal;
    // The list is judged as a whole: a removal that is valid alone can still be refused once the
    // matching pieces carry it.
    if (!VideoMediaOverlay::valid(list))
        return Commit::invalid;
    if (list == current.vector())
        return Commit::unchanged;

    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(std::move(list)));
    if (target.webcamGroupID) {
        const std::optional<WebcamTrack>& track = editor.webcamTrack.get();
        if (track && track->id == *target.webcamGroupID) {
            WebcamTrack changed = *track;
            changed.backgroundRemoval = removal;
            editor.storeWebcamTrack(std::move(changed));
        }
        webcam.updateWebcamSavedMedia(
            WebcamRecordingEditing::Transform([&](const VideoMediaOverlay& overlay) {
                VideoMediaOverlay stored = overlay;
                if (stored.webcamGroupID == target.webcamGroupID)
                    stored.backgroundRemoval = removal;
                return std::optional<VideoMediaOverlay>(std::move(stored));
            }));
    }
    refreshBackgroundRemovalReadiness(true);
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
    return Commit::stored;
}

} // namespace morvane
