// The reveal commands of the webcam component: the reveals live only on the pieces, and every
// command here reads the timeline's list (webcamReveals()) and hands a whole new list to
// commitWebcamReveals, their one writer.

#include "webcam/editing/WebcamRecordingEditing.h"

#include "core/InspectorSection.h"
#include "document/FeatureTable.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "editor/TimelineSelection.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/JobRegistry.h"
#include "playback/editing/PlaybackEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "webcam/WebcamTrack.h"

#include <QPointer>
#include <QSet>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvane {

namespace {

// Reveals made at the playhead.
constexpr double shortestReveal = 0.15;
// Limits only what setWebcamPresentation makes at the playhead. A reveal made from the in and out
// points, or one whose bounds are changed later, may be longer.
constexpr double longestReveal = 4;
// What a new reveal starts with.
constexpr double defaultCoverage = 0.8;
// Like the default coverage, this lies within the limits changeWebcamReveal sets.
constexpr double defaultRamp = 0.45;
// Boundaries of pieces and reveals, and a reveal's end against the timeline's, compared with
// this slack.
constexpr double boundaryTolerance = 0.000001;
// The preview plays from this long before a reveal to this long after it.
constexpr double previewMargin = 0.1;
// The pause between two looks at whether the preview is still being prepared.
constexpr std::chrono::milliseconds preparationStep{25};
// The pause between two looks at the playhead, so playback can run past its stop by about this
// long.
constexpr std::chrono::milliseconds watchStep{40};

// `value` limited to lower…upper; a value that is not a number gives the lower bound.
double limited(double value, double lower, double upper) {
    // std::clamp would hand NaN straight through, since each comparison with it is false. Infinite
    // values need no such care and end at a bound.
    return std::isnan(value) ? lower : std::clamp(value, lower, upper);
}

// The envelope fields are not named here and keep their defaults.
WebcamReveal newReveal(double start, double end, WebcamPresentation presentation) {
    return WebcamReveal{.id = QUuid::createUuid(),
                        .start = start,
                        .end = end,
                        .presentation = presentation,
                        .coverage = defaultCoverage,
                        .rampIn = defaultRamp,
                        .rampOut = defaultRamp};
}

// The first reveal with start ≤ t < end.
const WebcamReveal* revealAt(const std::vector<WebcamReveal>& reveals, double t) {
    // The end is excluded, so where one reveal ends at 5 and the next starts at 5, t = 5 belongs
    // to the later one.
    for (const WebcamReveal& reveal : reveals)
        if (reveal.start <= t && t < reveal.end)
            return &reveal;
    return nullptr;
}

// The result points into `reveals`. Callers therefore keep the list from webcamReveals() in a
// local variable for as long as they use the pointer.
const WebcamReveal* revealWithID(const std::vector<WebcamReveal>& reveals, const QUuid& id) {
    for (const WebcamReveal& reveal : reveals)
        if (reveal.id == id)
            return &reveal;
    return nullptr;
}

// A steady clock does not jump when the system time is set. Only differences between two readings
// mean anything.
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// What a reveal preview compares the editor with after each of its waits.
struct WebcamRecordingEditing::RevealPreview {
    // Compared with state.revealPreviewID: a newer preview or a commit puts another ID there, and
    // this job then knows it is out of date.
    QUuid job;
    WebcamReveal reveal;
    std::optional<QString> source;
    std::optional<QUuid> track;
    std::optional<BaseTimeline> baseTimeline;
    // Compared only once, before playback starts, because playback itself moves the playhead.
    double playhead = 0;
};

// Has to run before the first preview, as runRevealPreview reads the time through
// revealPreviewClock. The removal handler ends a running adjustment first, because
// commitWebcamReveals does not prepare the audio and video preview while
// media.isAdjustingVideoMedia is set.
void WebcamRecordingEditing::setUpReveals() {
    revealPreviewClock = &monotonicSeconds;
    model().baseTrack().setRemoval(TimelineSelection::Kind::webcamReveal, [this](const QUuid& id) {
        media.endVideoMediaAdjustment();
        removeWebcamReveal(id);
        return true;
    });
}

// The longest time a preview may run, in seconds of real time, to be added to a clock reading. A
// reveal of 4 s at rate 1 gives 10 + 4.2 = 14.2, raised to 15; one of 20 s at rate 0.5 gives 10 +
// 20.2 / 0.5 = 50.4. The lower limit on the rate also keeps a rate of 0 from dividing by zero.
double WebcamRecordingEditing::revealPreviewDeadline(double start, double end, double rate) {
    return std::max(15.0, 10 + (end - start + 2 * previewMargin) / std::max(rate, 0.25));
}

// ---------------------------------------------------------------------------------------------
// The writer

bool WebcamRecordingEditing::commitWebcamReveals(const std::vector<WebcamReveal>& reveals) {
    // `reveals` replaces the full set shown on the timeline: a reveal left out of it is deleted
    // from its pieces. Returns true only when a changed list was stored. A false result can also
    // mean that nothing differed, so it is not in itself an error.
    EditorViewModel& editor = model();
    if (!editor.hasWebcamTrack())
        return false;
    // A preview still running belongs to the list as it was.
    context.jobs.cancel(revealPreviewSlot);
    // A job that wakes in spite of the cancellation finds a foreign ID here and stops.
    state.revealPreviewID = QUuid::createUuid();

    // A copy, because `updated` still reads the track after the new list has been stored.
    const WebcamTrack track = *editor.webcamTrack.get();
    // Taken before anything is stored. A reveal on a piece whose ID is not in this set was not in
    // the list the caller worked from, so its absence from `reveals` does not mean it was deleted.
    QSet<QUuid> oldIDs;
    for (const WebcamReveal& reveal : webcamReveals())
        oldIDs.insert(reveal.id);
    const double aspect = webcamCanvasAspect();
    // The piece carrying every given reveal that overlaps it, after the reveals of the piece the
    // timeline does not show; the piece itself back in its window. None when it stays as it is.
    const auto updated = [&](const VideoMediaOverlay& piece) -> std::optional<VideoMediaOverlay> {
        std::vector<WebcamReveal> carried;
        if (piece.webcamReveals)
            for (const WebcamReveal& reveal : *piece.webcamReveals)
                if (!oldIDs.contains(reveal.id))
                    carried.push_back(reveal);
        const std::size_t kept = carried.size();
        const std::size_t stored = piece.webcamReveals ? piece.webcamReveals->size() : 0;
        // A reveal that crosses a cut is stored on both pieces under the same ID: 4…6 goes to the
        // pieces 0…5 and 5…10. One that merely touches a piece's edge is not carried by it.
        for (const WebcamReveal& reveal : reveals)
            if (reveal.start < piece.end && reveal.end > piece.start)
                carried.push_back(reveal);
        // Nothing was dropped and nothing added, so the piece also keeps its present geometry
        // instead of being put back in its window.
        if (kept == stored && carried.size() == kept)
            return std::nullopt;
        // Kept and given reveals were collected one group after the other, so they have to be
        // merged by start.
        std::stable_sort(
            carried.begin(), carried.end(),
            [](const WebcamReveal& a, const WebcamReveal& b) { return a.start < b.start; });
        VideoMediaOverlay changed = track.applying(WebcamPresentation::inset, piece, aspect);
        changed.webcamReveals = std::move(carried);
        return changed;
    };

    std::vector<VideoMediaOverlay> live;
    live.reserve(liveMedia().size());
    for (const VideoMediaOverlay& overlay : liveMedia()) {
        std::optional<VideoMediaOverlay> changed;
        if (overlay.webcamGroupID == track.id)
            changed = updated(overlay);
        live.push_back(changed ? std::move(*changed) : overlay);
    }
    // Both tests come before recordEdit(), so a commit without effect records nothing.
    if (live == liveMedia() || !VideoMediaOverlay::valid(live))
        return false;

    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(std::move(live)));
    // With no segment selected, the saved media get the same treatment. `updated` still works from
    // the IDs gathered before the store, so the same reveals are dropped there as on the timeline.
    if (!editor.selectedSegmentID->has_value())
        updateWebcamSavedMedia(
            Transform([&](const VideoMediaOverlay& overlay) -> std::optional<VideoMediaOverlay> {
                if (overlay.webcamGroupID != track.id)
                    return overlay;
                std::optional<VideoMediaOverlay> changed = updated(overlay);
                return changed ? std::move(*changed) : overlay;
            }));
    syncGlobalWebcamPieces();
    editor.syncSelectedSegment();
    // During an adjustment this would run again for each small step.
    if (!media.isAdjustingVideoMedia)
        editor.transport().prepareVideoAudioPreview();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

void WebcamRecordingEditing::updateWebcamReveal(const QUuid& id, std::optional<double> start,
                                                std::optional<double> end,
                                                std::optional<WebcamPresentation> presentation,
                                                std::optional<double> coverage,
                                                std::optional<double> rampIn,
                                                std::optional<double> rampOut) {
    if (model().isBusy())
        return;
    changeWebcamReveal(id, start, end, presentation, coverage, rampIn, rampOut);
}

// Does not test isBusy() itself: updateWebcamReveal and setWebcamPresentation do so before they
// call it. An empty optional leaves that value as it is.
void WebcamRecordingEditing::changeWebcamReveal(const QUuid& id, std::optional<double> start,
                                                std::optional<double> end,
                                                std::optional<WebcamPresentation> presentation,
                                                std::optional<double> coverage,
                                                std::optional<double> rampIn,
                                                std::optional<double> rampOut) {
    std::vector<WebcamReveal> reveals = webcamReveals();
    const auto found = std::find_if(reveals.begin(), reveals.end(),
                                    [&](const WebcamReveal& r) { return r.id == id; });
    if (found == reveals.end())
        return;
    WebcamReveal r = *found;
    // One new bound is enough to drop both envelope values. A change of presentation, coverage or
    // ramps alone keeps them.
    if (start || end) {
        r.start = start.value_or(r.start);
        r.end = end.value_or(r.end);
        r.envelopeStart.reset();
        r.envelopeEnd.reset();
    }
    if (presentation)
        r.presentation = *presentation;
    // A coverage of 0.2 becomes 0.4 and one of 1 becomes 0.95, without a notice. Only bad bounds
    // lead to a refusal.
    if (coverage)
        r.coverage = limited(*coverage, 0.4, 0.95);
    if (rampIn)
        r.rampIn = limited(*rampIn, 0.05, 3);
    if (rampOut)
        r.rampOut = limited(*rampOut, 0.05, 3);
    // Touching is allowed: with a neighbour at 6…8, this reveal may end at exactly 6. The reveal
    // itself has to be left out, or it would collide with its own old bounds.
    const bool overlaps = std::any_of(reveals.begin(), reveals.end(), [&](const WebcamReveal& o) {
        return o.id != id && o.start < r.end && o.end > r.start;
    });
    // `r` is a copy, so a refusal leaves the reveal as it was.
    if (!r.isValid() || r.end > model().duration() + boundaryTolerance || overlaps) {
        webcamNotice = revealOverlapText;
        return;
    }
    *found = r;
    // The result is not needed: a call that changes nothing still selects the reveal.
    commitWebcamReveals(reveals);
    setSelectedWebcamRevealID(id);
}

void WebcamRecordingEditing::removeWebcamReveal(const QUuid& id) {
    if (model().isBusy())
        return;
    std::vector<WebcamReveal> reveals = webcamReveals();
    const auto found = std::find_if(reveals.begin(), reveals.end(),
                                    [&](const WebcamReveal& r) { return r.id == id; });
    if (found == reveals.end())
        return;
    // Committing the list without this reveal is what deletes it: its ID is among the old ones and
    // is not given again, so each piece that carried it lets it go.
    reveals.erase(found);
    commitWebcamReveals(reveals);
    // A selection of some other reveal stays.
    if (selectedWebcamRevealID() == id)
        setSelectedWebcamRevealID(std::nullopt);
}

void WebcamRecordingEditing::selectWebcamReveal(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::vector<WebcamReveal> reveals = webcamReveals();
    const WebcamReveal* reveal = revealWithID(reveals, id);
    if (!reveal)
        return;
    setSelectedWebcamRevealID(id);
    editor.showInspectorSection(InspectorSection::media);
    const double t = editor.currentTime;
    // The playhead moves only when it is outside the reveal, so selecting the one being looked at
    // does not change the picture.
    if (!(reveal->start <= t && t < reveal->end))
        editor.transport().scrub(reveal->start);
}

// Gives the piece another presentation around the playhead. For the inset, that means removing the
// reveal there or, without one, putting the piece back in its window. For the others, a reveal
// already there is changed, and otherwise a new one is made as long as the room allows. Both of
// these then play a preview.
void WebcamRecordingEditing::setWebcamPresentation(WebcamPresentation presentation,
                                                   const QUuid& pieceID) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack())
        return;
    const WebcamTrack track = *editor.webcamTrack.get();
    // An iterator into the live list, so it is good only until a new list is stored.
    const auto piece =
        std::find_if(liveMedia().begin(), liveMedia().end(), [&](const VideoMediaOverlay& overlay) {
            return overlay.id == pieceID && overlay.webcamGroupID == track.id;
        });
    if (piece == liveMedia().end())
        return;
    std::vector<WebcamReveal> reveals = webcamReveals();
    const double playhead = editor.currentTime;

    if (presentation == WebcamPresentation::inset) {
        if (const WebcamReveal* reveal = revealAt(reveals, playhead)) {
            removeWebcamReveal(reveal->id);
            return;
        }
        const VideoMediaOverlay inset =
            track.applying(WebcamPresentation::inset, *piece, webcamCanvasAspect());
        if (media.updateVideoMedia(inset) == VideoMediaEditing::Outcome::stored)
            syncGlobalWebcamPieces();
        return;
    }

    // The playhead held inside the piece, and no later than the shortest reveal before its end.
    const double pieceStart = piece->start;
    const double pieceEnd = piece->end;
    // For a piece at 2…10, a playhead at 1 gives 2, one at 5 stays, and one at 9.95 gives 9.85,
    // which leaves 0.15 s. In a piece shorter than 0.15 s the result is the piece's start.
    const double m =
        std::min(std::max(pieceStart, pieceEnd - shortestReveal), std::max(pieceStart, playhead));
    // Changing the reveal found here, instead of adding one, keeps two reveals from overlapping.
    if (const WebcamReveal* reveal = revealAt(reveals, m)) {
        const QUuid id = reveal->id;
        setSelectedWebcamRevealID(id);
        changeWebcamReveal(id, std::nullopt, std::nullopt, presentation, std::nullopt, std::nullopt,
                           std::nullopt);
        previewWebcamReveal(id);
        return;
    }

    // The new reveal has to end where the next one starts, or at the timeline's end when none
    // follows.
    double next = editor.duration();
    for (const WebcamReveal& reveal : reveals)
        if (reveal.start > m)
            next = std::min(next, reveal.start);
    // The camera covers the timeline up to `covered`: through every enabled piece that follows
    // on without a gap.
    double covered = pieceEnd;
    // With pieces at 2…5 and 5…9, `covered` becomes 9; if the second began at 5.2, it would stay
    // 5. Stopping at the first gap relies on the pieces coming in order of their start.
    for (const VideoMediaOverlay& other : track.pieces(liveMedia())) {
        if (!other.enabled || other.end <= m)
            continue;
        if (other.start > covered + boundaryTolerance)
            break;
        covered = std::max(covered, other.end);
    }
    // From m = 4 with cover up to 9, a timeline of 30 s and the next reveal at 7, the reveal ends
    // at 7. Without that next one it would end at 8, after the longest 4 s.
    const double r = std::min({covered, editor.duration(), m + longestReveal, next});
    // The slack keeps a reveal of exactly the shortest length from being refused by rounding.
    if (r - m < shortestReveal - 1e-9) {
        webcamNotice = revealRoomText;
        return;
    }
    const WebcamReveal made = newReveal(m, r, presentation);
    reveals.push_back(made);
    if (!commitWebcamReveals(reveals))
        return;
    setSelectedWebcamRevealID(made.id);
    previewWebcamReveal(made.id);
}

// Cuts the stretch between the in and out points out of the reveals there, then fills it with one
// new reveal. For the inset it stays empty, since that is how a piece looks without a reveal. The
// 0.15 s and 4 s limits do not apply here.
void WebcamRecordingEditing::applyWebcamPresentationToSelection(WebcamPresentation presentation) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack())
        return;
    const double in = editor.inPoint;
    const double out = editor.outPoint;
    const std::vector<VideoMediaOverlay> pieces = webcamPieces();
    // Some piece has to reach into the selection, as reveals are stored on pieces and would
    // otherwise have no place to go.
    if (!(out > in) || std::none_of(pieces.begin(), pieces.end(), [&](const VideoMediaOverlay& p) {
            return p.start < out && p.end > in;
        }))
        return;

    std::vector<WebcamReveal> cut;
    for (const WebcamReveal& reveal : webcamReveals()) {
        if (!(reveal.start < out && reveal.end > in)) {
            cut.push_back(reveal);
            continue;
        }
        // A reveal at 2…10 with a selection of 4…6 leaves 2…4 and 6…10. The shift of 0 keeps both
        // parts at their old times.
        std::optional<WebcamReveal> before = reveal.shifted(0, reveal.start, in);
        std::optional<WebcamReveal> after = reveal.shifted(0, out, reveal.end);
        // Reveals are found by ID, so two parts must not share one. A part left on its own keeps
        // the old ID.
        if (before && after)
            after->id = QUuid::createUuid();
        if (before)
            cut.push_back(std::move(*before));
        if (after)
            cut.push_back(std::move(*after));
    }
    if (presentation == WebcamPresentation::inset) {
        commitWebcamReveals(cut);
        setSelectedWebcamRevealID(std::nullopt);
        return;
    }
    // Safe from overlap, because `cut` holds nothing between `in` and `out` any more.
    const WebcamReveal made = newReveal(in, out, presentation);
    cut.push_back(made);
    if (!commitWebcamReveals(cut))
        return;
    setSelectedWebcamRevealID(made.id);
    previewWebcamReveal(made.id);
}

// ---------------------------------------------------------------------------------------------
// The preview

void WebcamRecordingEditing::previewWebcamReveal(const QUuid& id) {
    // Records what the editor looks like now and starts the job that plays the reveal. The job may
    // have to wait before it can play, and uses this record to tell whether the request still
    // stands.
    EditorViewModel& editor = model();
    context.jobs.cancel(revealPreviewSlot);
    const std::vector<WebcamReveal> reveals = webcamReveals();
    const WebcamReveal* reveal = revealWithID(reveals, id);
    if (!reveal)
        return;
    setSelectedWebcamRevealID(id);
    const std::optional<WebcamTrack>& track = editor.webcamTrack.get();
    RevealPreview preview{.job = QUuid::createUuid(),
                          .reveal = *reveal,
                          .source = editor.sourceURL.get(),
                          .track = track ? std::optional(track->id) : std::nullopt,
                          .baseTimeline = editor.baseTimeline.get(),
                          .playhead = editor.currentTime};
    // Set before the job starts, because the job gives up at once if it finds another ID here.
    state.revealPreviewID = preview.job;
    context.jobs.start(revealPreviewSlot,
                       [this, preview = std::move(preview)](CancellationTokenPtr token) {
                           return runRevealPreview(preview, std::move(token));
                       });
}

// True while the same preview, selection, source, track and base timeline are in place. The
// playhead and the reveal's own values are left out; runRevealPreview compares those itself before
// it starts playback.
bool WebcamRecordingEditing::revealPreviewMatches(const RevealPreview& preview) const {
    const EditorViewModel& editor = model();
    const std::optional<WebcamTrack>& track = editor.webcamTrack.get();
    return state.revealPreviewID == preview.job && selectedWebcamRevealID() == preview.reveal.id &&
           editor.sourceURL.get() == preview.source &&
           (track ? std::optional(track->id) : std::nullopt) == preview.track &&
           editor.baseTimeline.get() == preview.baseTimeline;
}

// First waits until the preview is prepared, then plays from just before the reveal and watches
// the playhead until just after it. `preview` is taken by value, so it lives in the coroutine
// across each wait.
QCoro::Task<void> WebcamRecordingEditing::runRevealPreview(RevealPreview preview,
                                                           CancellationTokenPtr token) {
    // The job may wake after the editor is gone: it touches nothing then.
    const QPointer<ObservableObject> owner(&context.notifications);
    // `owner` has to be tested first: once it is gone, `state` must not be read. The order of the
    // && sees to that.
    const auto current = [&] {
        return owner && !token->isCancelled() && state.revealPreviewID == preview.job;
    };
    try {
        while (current() &&
               (model().isPreparingVideoAudio || model().playback().isPreparingPreview))
            co_await QCoro::sleepFor(preparationStep);
        // If the playhead was moved during the wait, the preview gives up instead of pulling it
        // back.
        if (!current() || !revealPreviewMatches(preview) ||
            std::abs(model().currentTime - preview.playhead) >= boundaryTolerance)
            co_return;
        // Read again, because the list may have changed during the wait. The reveal must still
        // equal the recorded one in full, not just by ID.
        const std::vector<WebcamReveal> reveals = webcamReveals();
        const WebcamReveal* now = revealWithID(reveals, preview.reveal.id);
        if (!now || !(*now == preview.reveal) || model().isBusy())
            co_return;

        const WebcamReveal& reveal = preview.reveal;
        const double rate = model().playback().playbackRate;
        // Ends the watch even if the playhead never gets to the stop, for instance when playback
        // stalls.
        const double deadline =
            revealPreviewClock() + revealPreviewDeadline(reveal.start, reveal.end, rate);
        const WatchedPlayback watch =
            model().transport().startWatchedPlayback(std::max(0.0, reveal.start - previewMargin));
        while (true) {
            // Comes straight after each sleep and before model() is used, as the editor may have
            // gone in the meantime.
            if (!owner || token->isCancelled())
                co_return;
            // These exits leave the transport alone, since the playback may by now belong to
            // someone else. Only the stop or the deadline ends it from here.
            if (!revealPreviewMatches(preview) ||
                !model().transport().watchedPlaybackHolds(watch) || model().isBusy())
                co_return;
            // Worked out anew each round, because the duration can change. Without the limit, a
            // reveal ending at the timeline's end of 10 s would wait for 10.1, which the playhead
            // cannot reach.
            const double stop = std::min(reveal.end + previewMargin, model().duration());
            if (model().currentTime >= stop || revealPreviewClock() >= deadline) {
                model().transport().stopWatchedPlayback();
                co_return;
            }
            co_await QCoro::sleepFor(watchStep);
        }
    } catch (const CancelledError&) {
    }
}

} // namespace morvane
