/*
 * Adds, replaces, restyles and removes the project's webcam recording. An import runs from the
 * file panel through a background analysis, which aligns the camera's sound with the screencast's,
 * to commit(), which stores the track and its pieces. The editing commands change a copy of the
 * track, build the new live media list, record the edit, and then store both and rewrite the lists
 * saved in the fragments. Pieces live in two places, the live list and every fragment's own list,
 * so a change has to reach both. `state.analysisID` names the latest analysis, and results or
 * progress of another job are dropped.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "audio/AudioReplacementError.h"
#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixService.h"
#include "audio/editing/VideoAudioEditing.h"
#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "core/UserAlert.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "editor/TimelineSelection.h"
#include "media/VideoMediaComposition.h"
#include "media/VideoMediaError.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/ErrorDescription.h"
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"
#include "reframe/VerticalReframe.h"
#include "render/BaseTimelineService.h"
#include "webcam/WebcamTrack.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace morvane {

namespace {

using Kind = TimelineSelection::Kind;

// The frame the pieces of a fragment without a 9:16 plan are laid out in, when the source's
// size is not known.
constexpr double defaultCanvasAspect = 16.0 / 9.0;

// Whether the list holds webcam pieces of more than one group.
bool mixesGroups(const CowVector<VideoMediaOverlay>& media) {
    // Comparing with the last group seen is enough: the loop returns at the first difference, so
    // all groups before it were equal. Ordinary overlays carry no group and do not count.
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

// Connects this object to the editor and to media editing. The callbacks capture `this`, so the
// object has to stay alive for as long as any of them can be called.
WebcamRecordingEditing::WebcamRecordingEditing(EditorContext& editorContext,
                                               VideoMediaEditing& mediaEditing,
                                               VideoAudioEditing& audioEditing)
    : webcamNotice(&editorContext.notifications, Topic::jobs),
      isImportingWebcam(&editorContext.notifications, Topic::jobs, false), context(editorContext),
      media(mediaEditing), audio(audioEditing) {
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isImportingWebcam"),
                         [this] { return isImportingWebcam.get(); });
    // The insertion action passes a time, which is ignored here: the analysis decides where the
    // pieces go, not the position of the insertion.
    context.commands.insertions[EditorInsertionAction::webcam] = [this](double) { importWebcam(); };
    media.adoptWebcamInsetGeometry.add(
        [this](const VideoMediaOverlay& piece, const VideoMediaOverlay& previous) {
            adoptWebcamInsetGeometry(piece, previous);
        });
    media.webcamOverlapNotice.add([this] { webcamNotice = overlapText; });
    media.removeWebcamPiece = [this](const QUuid& id) { removeWebcamPiece(id); };
    setUpReveals();
}

double WebcamRecordingEditing::canvasAspect(const ClipSegment& fragment, double sourceAspect) {
    return canvasAspect(fragment.verticalReframe, sourceAspect);
}

// Width divided by height of the frame that pieces are laid out in. A plan of 1080 by 1920 gives
// 0.5625; without a plan the source's own ratio is returned. The height is raised to at least 1 so
// that the division never meets zero.
double WebcamRecordingEditing::canvasAspect(const std::optional<VerticalReframe>& plan,
                                            double sourceAspect) {
    if (!plan)
        return sourceAspect;
    return double(plan->outputWidth) / double(std::max<std::int64_t>(plan->outputHeight(), 1));
}

// A 1920 by 1080 source gives about 1.78. The height is raised to at least 1 against division by
// zero, and without media info the 16:9 default stands in.
double WebcamRecordingEditing::sourceAspect(const std::optional<MediaInfo>& info) {
    return info ? double(info->width) / std::max(info->height, 1) : defaultCanvasAspect;
}

// ---------------------------------------------------------------------------------------------
// Views

const std::vector<VideoMediaOverlay>& WebcamRecordingEditing::liveMedia() const {
    // Returns a reference, not a copy. The commands here finish building a new list from it before
    // they store one, and read it again afterwards when they need the new content.
    return model().selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
}

// Copies of the live list's pieces that belong to the track, empty when the project has no
// recording.
std::vector<VideoMediaOverlay> WebcamRecordingEditing::webcamPieces() const {
    const std::optional<WebcamTrack>& track = model().webcamTrack.get();
    return track ? track->pieces(liveMedia()) : std::vector<VideoMediaOverlay>{};
}

std::vector<WebcamReveal> WebcamRecordingEditing::webcamReveals() const {
    const std::optional<WebcamTrack>& track = model().webcamTrack.get();
    return track ? track->reveals(liveMedia()) : std::vector<WebcamReveal>{};
}

std::optional<WebcamReveal> WebcamRecordingEditing::selectedWebcamReveal() const {
    const std::optional<QUuid> id = selectedWebcamRevealID();
    if (!id)
        return std::nullopt;
    // The loop keeps the temporary list alive until it ends, so the matching entry can be moved
    // out of it. An id that no piece carries any longer gives no reveal.
    for (WebcamReveal& reveal : webcamReveals())
        if (reveal.id == *id)
            return std::move(reveal);
    return std::nullopt;
}

// Measured over the whole edited duration and against the live list, so the result changes with
// either of them.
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
    // std::clamp would hand a NaN back unchanged, so NaN is turned into 0 first. Other values are
    // limited to the range: 1.2 is reported as 1.
    model().reportProgress(std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0));
}

// Replaces the media list of one fragment by copying the segment list, changing the copy and
// storing it whole. `index` is not checked, so the caller must make sure it is in range. No edit
// is recorded here: a command has to do that before its first call.
void WebcamRecordingEditing::storeFragmentMedia(std::size_t index,
                                                CowVector<VideoMediaOverlay> media) {
    std::vector<ClipSegment> list = model().segments->vector();
    list[index].videoMedia = std::move(media);
    model().storeSegments(std::move(list));
    model().savedFragmentMediaChanged();
}

// Adapts a transform that does not depend on the frame, such as a removal or a new window
// position, by ignoring the aspect.
void WebcamRecordingEditing::updateWebcamSavedMedia(const Transform& transform) {
    updateWebcamSavedMedia(CanvasTransform(
        [&](const VideoMediaOverlay& overlay, double) { return transform(overlay); }));
}

// Runs the transform over every overlay saved in every fragment, ordinary ones included, so a
// transform must return unchanged what it does not mean to touch. Returning nothing removes the
// overlay. The aspect passed along is that of the fragment's own frame, which may differ from one
// fragment to the next.
void WebcamRecordingEditing::updateWebcamSavedMedia(const CanvasTransform& transform) {
    // Read once, before the first fragment.
    const double source = sourceAspect(model().mediaInfo.get());
    const std::size_t count = model().segments->size();
    // The size is read again on each pass because the body stores a new segment list; the first
    // count keeps the loop from running on into fragments added meanwhile.
    for (std::size_t index = 0; index < count && index < model().segments->size(); ++index) {
        const ClipSegment& fragment = model().segments.get()[index];
        const double aspect = canvasAspect(fragment, source);
        // Taken by value because storing below replaces the segment list that `fragment` refers
        // into. Neither `fragment` nor anything reached through it may be used after that.
        const CowVector<VideoMediaOverlay> current = fragment.videoMedia;
        // A list the transform leaves as it is keeps its storage, which the undo history then
        // shares: the new list is begun at the first overlay that changes.
        std::optional<std::vector<VideoMediaOverlay>> media;
        for (std::size_t at = 0; at < current.size(); ++at) {
            std::optional<VideoMediaOverlay> mapped = transform(current[at], aspect);
            if (!media) {
                // Nothing has differed so far and this overlay does not either, so no new list is
                // needed yet. A removed overlay has no mapped value and therefore counts as a
                // difference.
                if (mapped && *mapped == current[at])
                    continue;
                media.emplace();
                media->reserve(current.size());
                // Catches up on the unchanged overlays before this one. If b is the first to
                // change in a, b, c, the new list starts with a, then takes the mapped b, and c is
                // appended on the next pass.
                media->assign(current.begin(), current.begin() + std::ptrdiff_t(at));
            }
            if (mapped)
                media->push_back(std::move(*mapped));
        }
        // If no overlay changed, the original list is passed on and keeps its storage.
        storeFragmentMedia(index, media ? CowVector(std::move(*media)) : current);
    }
}

// Replaces the webcam pieces in every fragment with `pieces`, each cut to the fragment's range.
// Ordinary overlays keep their order and come first. An empty `pieces` leaves the fragments
// without webcam pieces.
void WebcamRecordingEditing::installWebcamSavedPieces(
    const std::vector<VideoMediaOverlay>& pieces) {
    const std::size_t count = model().segments->size();
    for (std::size_t index = 0; index < count && index < model().segments->size(); ++index) {
        // Copied out as plain numbers, since they are still needed after the first store below has
        // replaced the segment list.
        const double start = model().segments.get()[index].start;
        const double end = model().segments.get()[index].end;
        std::vector<VideoMediaOverlay> media;
        for (const VideoMediaOverlay& overlay : model().segments.get()[index].videoMedia)
            if (!overlay.webcamGroupID)
                media.push_back(overlay);
        // Stores the fragment without its former webcam pieces. The list is copied here, not
        // moved, because the loop below goes on to extend it for the second store.
        storeFragmentMedia(index, media);
        // A piece for which trimming to the fragment's range gives nothing is left out of that
        // fragment.
        for (const VideoMediaOverlay& piece : pieces)
            if (std::optional<VideoMediaOverlay> trimmed = piece.trimmed(start, end))
                media.push_back(std::move(*trimmed));
        storeFragmentMedia(index, std::move(media));
    }
}

// ---------------------------------------------------------------------------------------------
// Adding or replacing the recording

namespace {

// Thrown inside the analysis for a result that may no longer be applied.
struct StaleAnalysis {};

// The overlap the pieces of one recording may have with each other.
constexpr double pieceTolerance = 0.000001;

// Counts the overlays that are not webcam pieces, which are the ones that survive when a recording
// is replaced.
std::size_t ordinaryCount(const std::vector<VideoMediaOverlay>& media) {
    return std::size_t(std::count_if(media.begin(), media.end(),
                                     [](const VideoMediaOverlay& o) { return !o.webcamGroupID; }));
}

} // namespace

// Builds the file panel's filter from the patterns of all the video types in the system's MIME
// database. Several types can share a pattern, so a set filters out repeats, and sorting makes the
// text independent of the database's order.
QString WebcamRecordingEditing::videoFilter() {
    QStringList patterns;
    QSet<QString> seen;
    const QMimeDatabase types;
    for (const QMimeType& type : types.allMimeTypes()) {
        if (!type.name().startsWith(QStringLiteral("video/")))
            continue;
        for (const QString& pattern : type.globPatterns())
            if (!seen.contains(pattern)) {
                seen.insert(pattern);
                patterns.append(pattern);
            }
    }
    patterns.sort();
    return QStringLiteral("Видео (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString WebcamRecordingEditing::resultText(std::size_t pieces, double uncovered) {
    return QStringLiteral("Найдено частей: ") + QString::number(pieces) +
           QStringLiteral(". Требует проверки: ") + TimecodeFormatter::string(uncovered, true) +
           QStringLiteral(". Пробелы можно заполнить вручную.");
}

// Turns alignment matches into pieces that do not overlap. Matches are taken in the order given
// and an earlier one wins: a later piece that collides with a kept one is dropped whole, not
// shortened. The result keeps the order of the matches, which need not be the order in time.
std::vector<VideoMediaOverlay>
WebcamRecordingEditing::piecesFor(const WebcamTrack& track,
                                  const std::vector<WebcamMatch>& matches) {
    std::vector<VideoMediaOverlay> pieces;
    // The kept pieces' ranges sorted by start (equal starts in the order kept), so that each new
    // piece is compared with its neighbours exactly as the list's validity compares them.
    std::vector<std::pair<double, double>> kept;
    for (const WebcamMatch& match : matches) {
        // A match without an offset cannot say which moment of the camera file to show, so it
        // makes no piece even when it is marked as matched.
        if (match.status != AudioReplacementMatch::matched || !match.sourceOffset)
            continue;
        VideoMediaOverlay piece = track.overlay(match.start, match.end, *match.sourceOffset);
        // overlay() does not check its times, so an unusable range is filtered out here before it
        // can take up room in `kept`.
        if (!piece.isValid())
            continue;
        // Finds the first kept range that starts later than the piece; the range before it starts
        // at the same time or earlier.
        const auto at = std::upper_bound(kept.begin(), kept.end(), piece.start,
                                         [](double start, const std::pair<double, double>& range) {
                                             return start < range.first;
                                         });
        // With 0–5 and 8–10 kept, a piece 4–7 is dropped because 5 is above 4.000001. A piece 5–8
        // passes both checks, since ranges that only touch stay within the tolerance.
        if (at != kept.begin() && std::prev(at)->second > piece.start + pieceTolerance)
            continue;
        if (at != kept.end() && piece.end > at->first + pieceTolerance)
            continue;
        // Inserting at the position found keeps the ranges sorted, which the next binary search
        // relies on.
        kept.insert(at, {piece.start, piece.end});
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Asks for a camera file and starts its analysis. Closing the panel without a choice changes
// nothing. The busy and source checks are made again in analyzeWebcam(), because the state may
// change while the panel is open.
void WebcamRecordingEditing::importWebcam() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value())
        return;
    const QString title = editor.hasWebcamTrack() ? replacePanelTitle : addPanelTitle;
    const std::optional<QString> path =
        editor.dialogs.choosePanelFile({title, QString(), {videoFilter()}});
    if (path && !path->isEmpty())
        analyzeWebcam(*path);
}

// Shows the message both as the notice and as an alert, but only for the latest analysis, so an
// abandoned job cannot report an error over a newer one.
void WebcamRecordingEditing::fail(const QUuid& job, const QString& message) {
    if (state.analysisID != job)
        return;
    webcamNotice = message;
    model().presentAlert(UserAlert(failureTitle, message));
}

// Starts the analysis of a camera file in the background. The project is not changed here: until
// commit() succeeds the former recording stays in place.
void WebcamRecordingEditing::analyzeWebcam(const QString& path) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value())
        return;
    const MediaTools tools = editor.tools.get();
    if (!tools.isComplete()) {
        // Said at once rather than leaving the chosen file without an answer.
        const QString message =
            MorvaneError::missingTool(tools.missingNames().first()).errorDescription();
        webcamNotice = message;
        editor.presentAlert(UserAlert(failureTitle, message));
        return;
    }
    const std::optional<WebcamTrack>& previous = editor.webcamTrack.get();
    // A snapshot of the project as the analysis sees it. isCurrent() later compares the source,
    // the base timeline, the selected fragment and the track id with the live values, because the
    // user may have changed them while the job was running.
    Analysis analysis{
        .job = QUuid::createUuid(),
        .camera = path,
        .ffmpeg = *tools.ffmpeg,
        .ffprobe = *tools.ffprobe,
        .source = *editor.sourceURL.get(),
        .audioStreamIndex = editor.selectedAudioStreamIndex.get(),
        .baseTimeline = editor.baseTimeline.get(),
        .duration = editor.duration(),
        .selectedSegmentID = editor.selectedSegmentID.get(),
        .previousTrackID = previous ? std::optional(previous->id) : std::nullopt,
    };
    // Set before the job starts, so that its first progress report already finds its own id here.
    // From this moment reports of an earlier analysis are ignored.
    state.analysisID = analysis.job;
    isImportingWebcam = true;
    media.setImportingVideoMedia(true);
    webcamNotice = readingText;
    setWebcamProgress(0);
    // The job runs in the slot that ordinary media imports use, and cancelWebcamAnalysis() cancels
    // it through the same slot.
    context.jobs.start(VideoMediaEditing::importSlot,
                       [this, analysis = std::move(analysis)](CancellationTokenPtr token) {
                           return runAnalysis(analysis, std::move(token));
                       });
}

void WebcamRecordingEditing::cancelWebcamAnalysis() {
    // The slot is shared with ordinary media imports. Without this check, cancelling the webcam
    // analysis could stop an import that has nothing to do with it.
    if (isImportingWebcam)
        context.jobs.cancel(VideoMediaEditing::importSlot);
}

// Makes the progress callback handed to the alignment. It posts each report to the GUI thread,
// where the notice and the progress may be changed; `owner` ties the posted work to the editor's
// lifetime.
AudioReplacementService::Progress WebcamRecordingEditing::progressForwarder(const QUuid& job) {
    const QPointer<ObservableObject> owner(&context.notifications);
    return [this, owner, job](double fraction, const QString& text) {
        postToGuiThread(owner, [this, job, fraction, text] {
            // A report can arrive after its job has finished or been replaced. Without this check
            // it would overwrite the final notice with an old progress text.
            if (state.analysisID != job || !isImportingWebcam)
                return;
            setWebcamProgress(fraction);
            webcamNotice = text;
        });
    };
}

// Whether the result still fits the project. Two absent values compare equal, so a first import
// with no recording before or after passes, while a recording added or replaced in the meantime
// makes the result stale.
bool WebcamRecordingEditing::isCurrent(const Analysis& analysis) const {
    const EditorViewModel& editor = model();
    const std::optional<WebcamTrack>& track = editor.webcamTrack.get();
    const std::optional<QUuid> trackID = track ? std::optional(track->id) : std::nullopt;
    return state.analysisID == analysis.job && editor.sourceURL.get() == analysis.source &&
           editor.baseTimeline.get() == analysis.baseTimeline &&
           editor.selectedSegmentID.get() == analysis.selectedSegmentID &&
           trackID == analysis.previousTrackID;
}

// The job itself: reads the camera file, looks for its sound, aligns that with the screencast's
// sound and commits the result. The parameters are taken by value because the coroutine outlives
// the call that starts it. Errors are only noted inside the try block; the interface is updated in
// one place at the end, after checking that the editor still exists and this job is still the
// latest.
QCoro::Task<void> WebcamRecordingEditing::runAnalysis(Analysis analysis,
                                                      CancellationTokenPtr token) {
    // A job wakes after its editor may be gone: it touches nothing then.
    const QPointer<ObservableObject> owner(&context.notifications);
    bool cancelled = false;
    std::optional<QString> failure;
    try {
        const QString camera = analysis.camera;
        QCoro::Task<VideoMediaComposition::SourceInfo> reading =
            runOnWorker([camera] { return VideoMediaComposition::inspect(camera); });
        const VideoMediaComposition::SourceInfo info = co_await std::move(reading);
        // Checked again after each awaited step, so that a cancelled job starts no further work
        // and never reaches the commit.
        token->checkCancellation();
        // A picture named as a video would make a recording of no length, which no project
        // could be opened with.
        if (info.kind != VideoMediaKind::video || !(info.duration > 0))
            throw VideoMediaError(VideoMediaError::Case::notPlayable, QFileInfo(camera).fileName());
        // The duration is above zero from here on: the condition is written as a negated
        // comparison, so it refused NaN as well.
        CameraFacts facts{.duration = info.duration, .width = info.width, .height = info.height};
        try {
            QCoro::Task<VideoAudioSourceInfo> probing =
                VideoAudioMixService::inspect(camera, analysis.ffprobe, token);
            facts.audioStreamIndex = (co_await std::move(probing)).streamIndex;
        } catch (const CancelledError&) {
            // Passed on separately so that a cancellation is not mistaken for a camera without
            // sound, which would let the job carry on.
            throw;
        } catch (const std::exception&) {
            // A camera without usable sound is added without alignment.
        }
        token->checkCancellation();

        std::vector<WebcamMatch> matches;
        // Without a selected audio stream there is nothing to align with. The matches stay empty,
        // and the recording is added with no pieces.
        if (analysis.audioStreamIndex) {
            QString reference = analysis.source;
            int referenceStream = *analysis.audioStreamIndex;
            // The pieces are placed in edited time, so when the base timeline alters the source,
            // the camera has to be compared with sound that has been through the same changes.
            if (analysis.baseTimeline && !analysis.baseTimeline->isIdentity()) {
                QCoro::Task<QString> building = BaseTimelineService::audioReference(
                    analysis.source, *analysis.baseTimeline, analysis.audioStreamIndex,
                    MediaTools{analysis.ffmpeg, analysis.ffprobe},
                    VideoAudioMixService::defaultCacheDirectory(), token);
                reference = co_await std::move(building);
                token->checkCancellation();
                // The built reference is a separate file with its own stream numbering, so the
                // stream index chosen in the source does not apply to it.
                referenceStream = 0;
            }
            if (facts.audioStreamIndex) {
                const QString folder =
                    QDir(VideoAudioMixService::defaultCacheDirectory()).filePath(workFolderName);
                QCoro::Task<std::vector<WebcamMatch>> aligning =
                    align(QUrl::fromLocalFile(reference), referenceStream, analysis.duration,
                          QUrl::fromLocalFile(camera), int(*facts.audioStreamIndex), facts.duration,
                          analysis.ffmpeg, folder, progressForwarder(analysis.job), token);
                matches = co_await std::move(aligning);
                token->checkCancellation();
            }
        }
        // The editor may have gone during the last wait. This has to come before isCurrent(),
        // which reads the model.
        if (!owner)
            co_return;
        // Leaves by exception so that commit() is skipped but the end of the function still runs
        // and clears the import flags if this job is the latest one.
        if (!isCurrent(analysis))
            throw StaleAnalysis();
        commit(analysis, facts, matches);
    } catch (const StaleAnalysis&) {
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    // Once the document has been cleared or a newer analysis has started, the flags and the notice
    // no longer belong to this job and must be left alone.
    if (!owner || state.analysisID != analysis.job)
        co_return;
    if (cancelled)
        webcamNotice = cancelledText;
    else if (failure)
        fail(analysis.job, *failure);
    // After a success commit() has already cleared both flags; a cancelled, failed or stale job
    // relies on these lines.
    isImportingWebcam = false;
    media.setImportingVideoMedia(false);
}

// Builds the new track and its pieces and puts them in place of the former ones as one edit.
// Everything that can be refused is checked before recordEdit(), so an exception thrown by those
// checks leaves the project and its undo history as they were.
void WebcamRecordingEditing::commit(const Analysis& analysis, const CameraFacts& camera,
                                    const std::vector<WebcamMatch>& matches) {
    EditorViewModel& editor = model();
    const std::optional<WebcamTrack> previous = editor.webcamTrack.get();
    WebcamTrack track{
        .id = QUuid::createUuid(),
        .sourcePath = QFileInfo(analysis.camera).absoluteFilePath(),
        .sourceDuration = camera.duration,
        .sourceWidth = camera.width,
        .sourceHeight = camera.height,
        .audioStreamIndex = camera.audioStreamIndex,
        .sourceIdentity = AudioReplacementService::identity(QUrl::fromLocalFile(analysis.camera)),
        .shape = previous ? previous->shape : WebcamShape::circle,
        .audioSource = previous && camera.audioStreamIndex ? previous->audioSource
                                                           : WebcamAudioSource::screencast,
    };
    // The user's window, zoom, visibility and crop are choices about the look, so they carry over
    // to the new file, as the shape does above. The camera's sound stays chosen only if the new
    // file has a usable stream.
    if (previous) {
        track.insetGeometry = previous->insetGeometry;
        track.sourceZoom = previous->sourceZoom;
        track.imageHidden = previous->imageHidden;
        track.sourceCrop = previous->sourceCrop;
    }
    // A stored track that is not valid would make the saved project refuse to open.
    if (!track.isValid()) {
        // A recording longer than 24 hours gets its own message. An infinite or NaN duration is
        // not a length that can be reported, so it falls through to the general error.
        if (std::isfinite(track.sourceDuration) &&
            track.sourceDuration > WebcamTrack::maximumSourceDuration)
            throw AudioReplacementError(tooLongText);
        throw VideoMediaError(VideoMediaError::Case::notPlayable,
                              QFileInfo(analysis.camera).fileName());
    }
    std::vector<VideoMediaOverlay> pieces = piecesFor(track, matches);

    // Every fragment receives the pieces too: the fullest list of ordinary overlays decides.
    std::size_t ordinary = ordinaryCount(liveMedia());
    // With 3 ordinary overlays in the live list, 5 in the fullest fragment and 10 new pieces, 15
    // is compared with the limit. This is cautious, as a fragment may receive fewer pieces after
    // trimming.
    for (const ClipSegment& fragment : editor.segments.get())
        ordinary = std::max(ordinary, ordinaryCount(fragment.videoMedia.vector()));
    if (ordinary + pieces.size() > VideoMediaOverlay::maximumOverlayCount)
        throw AudioReplacementError(tooManyPiecesText);

    // Comes after the last check that can refuse the import and before the first store, so that
    // the recorded state is the one without the new recording.
    editor.recordEdit();
    std::vector<VideoMediaOverlay> kept;
    for (const VideoMediaOverlay& overlay : liveMedia())
        if (!overlay.webcamGroupID)
            kept.push_back(overlay);
    // The live list is first stored without any webcam pieces, then the track is replaced, and
    // only then are the new pieces added. In this way the live list never holds pieces of one
    // recording while the track is another.
    editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(kept));
    installWebcamSavedPieces(pieces);
    editor.storeWebcamTrack(track);
    kept.insert(kept.end(), pieces.begin(), pieces.end());
    editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(std::move(kept)));
    // Selects the first piece and opens it for editing. When the alignment found nothing, the
    // selection is cleared and editing is switched off.
    media.setSelectedVideoMediaID(pieces.empty() ? std::nullopt : std::optional(pieces[0].id));
    media.setEditingVideoMedia(!pieces.empty());
    editor.showInspectorSection(InspectorSection::media);
    // Adds up the time the camera does not cover. For a 60 s project with pieces at 0–20 and 25–60
    // the notice reports 5 s left to check.
    double uncovered = 0;
    for (const AudioReplacementRange& gap : track.gaps(liveMedia(), analysis.duration))
        uncovered += gap.duration();
    webcamNotice = resultText(pieces.size(), uncovered);
    editor.syncSelectedSegment();
    media.setImportingVideoMedia(false);
    isImportingWebcam = false;
    editor.transport().prepareVideoAudioPreview();
}

// ---------------------------------------------------------------------------------------------
// The recording as a whole

namespace {

// `value` limited to lower…upper; a value that is not a number gives the lower bound.
double clamped(double value, double lower, double upper) {
    return std::isnan(value) ? lower : std::clamp(value, lower, upper);
}

// A piece drawn in its inset window (not enlarged).
bool showsInset(const VideoMediaOverlay& piece) {
    // A piece that has no presentation set counts as inset.
    return !piece.webcamPresentation || *piece.webcamPresentation == WebcamPresentation::inset;
}

// The smallest part of the camera picture's height a crop keeps.
constexpr double smallestCropHeight = 0.05;

// The crop box that cuts `top` and `bottom` off `current` (absent values keep their edge), with
// the width kept and at least 5 % of the height left; none when the result is not a valid box.
std::optional<SubjectBox> croppedBox(SubjectBox box, std::optional<double> top,
                                     std::optional<double> bottom) {
    // Both margins are measured from the edges of the whole picture, not from the current box. On
    // the full box, a top of 0.2 and a bottom of 0.1 give y = 0.2 and height 0.7. The rounding
    // guard keeps a tiny negative margin from appearing.
    double bottomMargin = std::max(1 - box.y - box.height, 0.0);
    // The top is limited by the bottom margin as it was, and the bottom then by the new top. With
    // half the picture already cut off below, a top of 0.9 becomes 0.45, which leaves the smallest
    // height.
    if (top)
        box.y = std::min(std::max(*top, 0.0), 1 - smallestCropHeight - bottomMargin);
    if (bottom)
        bottomMargin = std::min(std::max(*bottom, 0.0), 1 - smallestCropHeight - box.y);
    box.height = 1 - box.y - bottomMargin;
    return box.isValid() ? std::optional(box) : std::nullopt;
}

// The requested inset components; an absent one keeps the value it is applied to.
struct GeometryChange {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> zoom;

    WebcamInsetGeometry applied(WebcamInsetGeometry geometry) const {
        geometry.x = x.value_or(geometry.x);
        geometry.y = y.value_or(geometry.y);
        geometry.width = width.value_or(geometry.width);
        return geometry;
    }

    // The piece's own inset (else its current window) changed, and its window and zoom with it.
    VideoMediaOverlay piece(const VideoMediaOverlay& piece) const {
        VideoMediaOverlay changed = piece;
        // A piece that has never stored an inset is drawn in the window it has now, so that window
        // supplies the components the change leaves out.
        const WebcamInsetGeometry inset = applied(piece.webcamInset.value_or(
            WebcamInsetGeometry{piece.centerX, piece.centerY, piece.width}));
        changed.webcamInset = inset;
        // An enlarged piece only remembers the new inset and keeps its present window; the change
        // becomes visible when it returns to the inset presentation. The zoom below applies in
        // either case.
        if (showsInset(piece)) {
            changed.centerX = inset.x;
            changed.centerY = inset.y;
            changed.width = inset.width;
        }
        if (zoom)
            changed.sourceZoom = *zoom;
        return changed;
    }
};

} // namespace

// Returns the live list with the track's pieces passed through `transform`, in the same order; a
// piece for which it returns nothing is dropped. Nothing is stored, so a command can prepare its
// result before it records the edit.
std::vector<VideoMediaOverlay>
WebcamRecordingEditing::mappedLivePieces(const WebcamTrack& track,
                                         const Transform& transform) const {
    std::vector<VideoMediaOverlay> mapped;
    mapped.reserve(liveMedia().size());
    for (const VideoMediaOverlay& overlay : liveMedia()) {
        // An overlay without a group also differs from the track's id, so ordinary media is copied
        // as it is.
        if (overlay.webcamGroupID != track.id)
            mapped.push_back(overlay);
        else if (std::optional<VideoMediaOverlay> changed = transform(overlay))
            mapped.push_back(std::move(*changed));
    }
    return mapped;
}

// Stores the track before the list made from it. It records no edit and leaves the fragments
// alone, so a command calls recordEdit() before it and updates the saved pieces after it.
void WebcamRecordingEditing::storeTrackAndLiveMedia(WebcamTrack track,
                                                    std::vector<VideoMediaOverlay> live) {
    model().storeWebcamTrack(std::move(track));
    model().storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                CowVector<VideoMediaOverlay>(std::move(live)));
}

// The frame of the live list, taken from the live 9:16 plan. Saved pieces use their own fragment's
// plan instead, so this value must not be used for them.
double WebcamRecordingEditing::webcamCanvasAspect() const {
    return canvasAspect(model().selectionValue(FeatureTable::entry<VerticalReframe>()),
                        sourceAspect(model().mediaInfo.get()));
}

// Brings the saved pieces in line with the track's shape and sound. Each is restyled with its own
// fragment's aspect, because an enlarged piece has a different layout in a 9:16 frame than in a
// wide one.
void WebcamRecordingEditing::updateSavedWebcamPieces(const WebcamTrack& track) {
    updateWebcamSavedMedia(CanvasTransform(
        [&](const VideoMediaOverlay& overlay, double aspect) -> std::optional<VideoMediaOverlay> {
            if (overlay.webcamGroupID != track.id)
                return overlay;
            VideoMediaOverlay piece = track.restyling(overlay, aspect);
            piece.muted = track.audioSource != WebcamAudioSource::camera;
            return piece;
        }));
}

// Copies the live pieces into all fragments, trimmed to each one's range. While a fragment is
// selected it does nothing, so that edits made there do not replace the pieces of the others.
void WebcamRecordingEditing::syncGlobalWebcamPieces() {
    if (model().selectedSegmentID->has_value())
        return;
    installWebcamSavedPieces(webcamPieces());
}

void WebcamRecordingEditing::removeWebcam() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack())
        return;
    // A copy, because the comparisons below still need the id while the project's lists are being
    // rewritten.
    const WebcamTrack track = *editor.webcamTrack.get();
    const std::optional<VideoMediaOverlay> selected = media.selectedVideoMedia();
    // Worked out before the lists change, while the selected piece can still be looked up. A
    // selected reveal counts too, since reveals are carried by the pieces and disappear with them.
    const bool clearsSelection =
        (selected && selected->webcamGroupID == track.id) || selectedWebcamRevealID();
    std::vector<VideoMediaOverlay> live =
        mappedLivePieces(track, [](const VideoMediaOverlay&) { return std::nullopt; });

    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(std::move(live)));
    updateWebcamSavedMedia(
        Transform([&](const VideoMediaOverlay& overlay) -> std::optional<VideoMediaOverlay> {
            if (overlay.webcamGroupID == track.id)
                return std::nullopt;
            return overlay;
        }));
    if (clearsSelection)
        editor.clearTimelineSelection();
    // The track goes last, after its pieces have left the live list and the fragments, so that no
    // piece is left in them without its recording.
    editor.storeWebcamTrack(std::nullopt);
    webcamNotice = std::nullopt;
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

// Changes the outline of every piece. Choosing the shape already in use returns early, so it adds
// no empty step to the undo history.
void WebcamRecordingEditing::setWebcamShape(WebcamShape shape) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack() || editor.webcamTrack.get()->shape == shape)
        return;
    WebcamTrack track = *editor.webcamTrack.get();
    track.shape = shape;
    const double aspect = webcamCanvasAspect();
    std::vector<VideoMediaOverlay> live = mappedLivePieces(
        track, [&](const VideoMediaOverlay& piece) { return track.restyling(piece, aspect); });

    editor.recordEdit();
    storeTrackAndLiveMedia(track, std::move(live));
    updateSavedWebcamPieces(track);
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

void WebcamRecordingEditing::setWebcamAudio(WebcamAudioSource source) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack() ||
        editor.webcamTrack.get()->audioSource == source)
        return;
    // A recording without a sound stream cannot become the sound source. The user is told why, and
    // neither the project nor the undo history changes.
    if (source == WebcamAudioSource::camera && !editor.webcamTrack.get()->audioStreamIndex) {
        editor.presentAlert(UserAlert(noCameraSoundTitle, noCameraSoundMessage));
        return;
    }
    WebcamTrack track = *editor.webcamTrack.get();
    track.audioSource = source;
    // Pieces are heard only while the camera is the chosen source; otherwise they are muted and
    // the screencast's sound remains.
    std::vector<VideoMediaOverlay> live =
        mappedLivePieces(track, [&](const VideoMediaOverlay& piece) {
            VideoMediaOverlay changed = piece;
            changed.muted = source != WebcamAudioSource::camera;
            return changed;
        });

    editor.recordEdit();
    storeTrackAndLiveMedia(track, std::move(live));
    updateSavedWebcamPieces(track);
    editor.syncSelectedSegment();
    // Called after the new mute flags are stored, so that the mix is made from them.
    audio.refreshVideoMediaAudioMix();
    editor.transport().prepareVideoAudioPreview();
}

// Cuts the top and bottom off the camera picture, for the rectangular shape only. An absent value
// keeps its edge. A value that is not finite cancels the whole command, unlike in
// setWebcamGeometry(), where NaN becomes the lower bound.
void WebcamRecordingEditing::setWebcamCrop(std::optional<double> top,
                                           std::optional<double> bottom) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack())
        return;
    WebcamTrack track = *editor.webcamTrack.get();
    if (track.shape != WebcamShape::rectangle || (top && !std::isfinite(*top)) ||
        (bottom && !std::isfinite(*bottom)))
        return;
    const std::vector<const VideoMediaOverlay*> pieces = track.pieceAddresses(liveMedia());
    // The starting box is the track's crop, else the first piece's, else the whole picture. It
    // matters when only one edge is given, because the other edge and the width come from it.
    const SubjectBox current = track.sourceCrop ? *track.sourceCrop
                               : !pieces.empty() && pieces.front()->sourceCrop
                                   ? *pieces.front()->sourceCrop
                                   : SubjectBox{0, 0, 1, 1};
    const std::optional<SubjectBox> box = croppedBox(current, top, bottom);
    if (!box)
        return;
    track.sourceCrop = *box;
    // The crop is set before restyling, so that the layout is worked out from a piece that already
    // has the new box.
    const auto cropped = [&](const VideoMediaOverlay& piece, double aspect) {
        VideoMediaOverlay changed = piece;
        changed.sourceCrop = *box;
        return track.restyling(changed, aspect);
    };
    const double aspect = webcamCanvasAspect();
    std::vector<VideoMediaOverlay> live = mappedLivePieces(
        track, [&](const VideoMediaOverlay& piece) { return cropped(piece, aspect); });

    editor.recordEdit();
    storeTrackAndLiveMedia(track, std::move(live));
    // Each saved piece is laid out in its own fragment's frame, as the shape and sound
    // commands lay it out: an enlarged piece keeps the size it has there.
    updateWebcamSavedMedia(
        CanvasTransform([&](const VideoMediaOverlay& overlay,
                            double fragmentAspect) -> std::optional<VideoMediaOverlay> {
            if (overlay.webcamGroupID != track.id)
                return overlay;
            return cropped(overlay, fragmentAspect);
        }));
    editor.syncSelectedSegment();
    // A drag on the crop prepares the preview once, when it ends.
    if (!media.isAdjustingVideoMedia)
        editor.transport().prepareVideoAudioPreview();
}

// Moves, resizes or zooms the camera window for the whole recording. Absent values leave that
// component alone. Present ones are limited, so x = 1.4 becomes 1 and a width of 0 becomes 0.02;
// the zoom stays within 1 to 4.
void WebcamRecordingEditing::setWebcamGeometry(std::optional<double> x, std::optional<double> y,
                                               std::optional<double> width,
                                               std::optional<double> zoom) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack())
        return;
    WebcamTrack track = *editor.webcamTrack.get();
    const GeometryChange change{
        .x = x ? std::optional(clamped(*x, 0, 1)) : std::nullopt,
        .y = y ? std::optional(clamped(*y, 0, 1)) : std::nullopt,
        .width = width ? std::optional(clamped(*width, 0.02, 1)) : std::nullopt,
        .zoom = zoom ? std::optional(clamped(*zoom, 1, 4)) : std::nullopt,
    };
    const std::vector<const VideoMediaOverlay*> pieces = track.pieceAddresses(liveMedia());
    // The track stores a full window even if only one component was given, so the rest has to come
    // from somewhere. With no stored window and no piece inset, a width of 0.3 alone gives 0.82,
    // 0.78, 0.3.
    const WebcamInsetGeometry base = track.insetGeometry ? *track.insetGeometry
                                     : !pieces.empty() && pieces.front()->webcamInset
                                         ? *pieces.front()->webcamInset
                                         : WebcamTrack::defaultInset;
    track.insetGeometry = change.applied(base);
    if (change.zoom)
        track.sourceZoom = *change.zoom;
    // Only the given components are written to each piece, over its own inset. Pieces that sit in
    // different places therefore keep their positions when just the width changes.
    const auto changed = [&](const VideoMediaOverlay& piece) { return change.piece(piece); };
    std::vector<VideoMediaOverlay> live = mappedLivePieces(track, changed);

    editor.recordEdit();
    storeTrackAndLiveMedia(track, std::move(live));
    updateWebcamSavedMedia(
        Transform([&](const VideoMediaOverlay& overlay) -> std::optional<VideoMediaOverlay> {
            return overlay.webcamGroupID == track.id ? changed(overlay) : overlay;
        }));
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

// Shows or hides the camera picture on all pieces. The pieces stay in the lists with their times
// and windows, so showing the picture again restores them as they were.
void WebcamRecordingEditing::setWebcamImageVisible(bool visible) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack())
        return;
    WebcamTrack track = *editor.webcamTrack.get();
    // Kept on the track as well as on the pieces, so that commit() can carry the choice over when
    // the recording is replaced.
    track.imageHidden = !visible;
    const auto changed = [&](const VideoMediaOverlay& piece) {
        VideoMediaOverlay copy = piece;
        copy.webcamImageHidden = !visible;
        return copy;
    };
    std::vector<VideoMediaOverlay> live = mappedLivePieces(track, changed);

    editor.recordEdit();
    storeTrackAndLiveMedia(track, std::move(live));
    updateWebcamSavedMedia(
        Transform([&](const VideoMediaOverlay& overlay) -> std::optional<VideoMediaOverlay> {
            return overlay.webcamGroupID == track.id ? changed(overlay) : overlay;
        }));
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

// Called by media editing when a single piece has been changed: its window and zoom become those
// of the track and of all its pieces. An enlarged piece is ignored, because its window is not the
// inset. Unlike the commands above, this records no edit and prepares no preview, so both are left
// to the caller.
void WebcamRecordingEditing::adoptWebcamInsetGeometry(const VideoMediaOverlay& piece,
                                                      const VideoMediaOverlay& previous) {
    EditorViewModel& editor = model();
    if (!editor.hasWebcamTrack() || piece.webcamGroupID != editor.webcamTrack.get()->id ||
        !showsInset(piece))
        return;
    // Stops an edit that changed something else, such as the piece's times, from spreading this
    // window over pieces that are placed differently.
    if (piece.centerX == previous.centerX && piece.centerY == previous.centerY &&
        piece.width == previous.width && piece.sourceZoom == previous.sourceZoom)
        return;
    WebcamTrack track = *editor.webcamTrack.get();
    const WebcamInsetGeometry geometry{piece.centerX, piece.centerY, clamped(piece.width, 0.02, 1)};
    track.insetGeometry = geometry;
    track.sourceZoom = piece.sourceZoom;
    // All four components are given, so every piece ends up with the same inset and zoom, whatever
    // it had before.
    const GeometryChange change{
        .x = geometry.x, .y = geometry.y, .width = geometry.width, .zoom = piece.sourceZoom};
    const auto changed = [&](const VideoMediaOverlay& overlay) { return change.piece(overlay); };
    std::vector<VideoMediaOverlay> live = mappedLivePieces(track, changed);

    storeTrackAndLiveMedia(track, std::move(live));
    updateWebcamSavedMedia(
        Transform([&](const VideoMediaOverlay& overlay) -> std::optional<VideoMediaOverlay> {
            return overlay.webcamGroupID == track.id ? changed(overlay) : overlay;
        }));
}

// ---------------------------------------------------------------------------------------------
// The model's hooks

void WebcamRecordingEditing::clearDocument() {
    // Forgets the import along with the document. The fresh id matches no running job, so an
    // analysis still under way can neither report progress nor commit its result into the next
    // document.
    webcamNotice = std::nullopt;
    isImportingWebcam = false;
    state.analysisID = QUuid::createUuid();
}

void WebcamRecordingEditing::resetSelection() {
    webcamNotice = std::nullopt;
}

// Returns a description of each broken rule, or an empty list when all hold. The live list and
// every fragment's list are checked in the same way.
QStringList WebcamRecordingEditing::checkInvariants() const {
    QStringList broken;
    const std::optional<WebcamTrack>& track = model().webcamTrack.get();
    // Holds addresses to avoid copying the lists. They stay valid because nothing is stored while
    // the check runs.
    std::vector<const CowVector<VideoMediaOverlay>*> lists{
        &model().selectionValue(FeatureTable::entry<VideoMediaOverlay>())};
    for (const ClipSegment& fragment : model().segments.get())
        lists.push_back(&fragment.videoMedia);
    for (const CowVector<VideoMediaOverlay>* media : lists) {
        if (mixesGroups(*media))
            broken.append(
                QStringLiteral("each media list holds pieces of at most one webcam group"));
        // Without a track there is no id to compare with, so this rule is then not checked.
        if (track && std::any_of(media->begin(), media->end(), [&](const VideoMediaOverlay& o) {
                return o.webcamGroupID && *o.webcamGroupID != track->id;
            }))
            broken.append(QStringLiteral("the webcam pieces belong to the project's recording"));
    }
    // Several lists can break the same rule, and each rule is reported once.
    broken.removeDuplicates();
    return broken;
}

} // namespace morvane
