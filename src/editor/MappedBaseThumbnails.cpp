/*
 * Builds the strip in two stages: a direct one that fills the slots from the frame cache, and a
 * coroutine that decodes what the cache lacks. A refresh gathers its inputs into a request, stops
 * when they equal the stored one, and otherwise publishes the result of layout() and starts
 * decode() with the open slots. decode() loads still pictures itself, lets the player show its
 * first picture, hands the video slots to decodeRun() coroutines and merges their frames into the
 * strip and the cache. Both stages share the request, the job identity and the cache, so the
 * coroutines ask stillCurrent() again after waiting and before they publish.
 */
#include "editor/MappedBaseThumbnails.h"

#include "editor/EditorViewModel.h"
#include "platform/OneShotWait.h"
#include "platform/av/MediaTime.h"
#include "platform/av/Player.h"
#include "platform/av/ThumbnailGenerator.h"
#include "tools/SourceIdentity.h"

#include <QFuture>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <tuple>

namespace morvane {

namespace {

// How long the decoding waits for the player's first picture at most.
constexpr auto firstPictureWait = std::chrono::seconds(5);

// The player shows a picture of its item, or will show none.
bool showsFirstPicture(const av::Player& player) {
    const std::shared_ptr<av::PlayerItem>& item = player.currentItem();
    // With no item or a failed one no frame will come, so this counts as shown; otherwise the
    // caller would sit out the whole time limit.
    if (!item || item->status() == av::PlayerItem::Status::failed)
        return true;
    // An item without video shows no picture.
    return item->status() == av::PlayerItem::Status::readyToPlay &&
           ((!player.currentImage().isNull() && !player.showsOpeningPicture()) ||
            item->presentationSize().isEmpty());
}

// Waits until the player shows its first picture (or a few seconds, or a cancellation): the
// opened file's first picture comes before the thumbnails take the decoders.
QCoro::Task<> firstPictureShown(av::Player& player, CancellationTokenPtr token) {
    // The picture may be there already, and then no further signal need come to end the wait.
    if (showsFirstPicture(player))
        co_return;
    const OneShotWait wait;
    const auto finish = [wait] { wait.finish(); };
    QFuture<void> done = wait.future();
    // The player is the context object of the timer and of the connections below, so none of them
    // calls a lambda holding a reference to a player that is gone.
    QTimer::singleShot(firstPictureWait, &player, finish);
    const auto check = [&player, finish] {
        if (showsFirstPicture(player))
            finish();
    };
    const QMetaObject::Connection shown =
        QObject::connect(&player, &av::Player::frameChanged, &player, check);
    const QMetaObject::Connection status =
        QObject::connect(&player, &av::Player::currentItemStatusChanged, &player, check);
    const QMetaObject::Connection item =
        QObject::connect(&player, &av::Player::currentItemChanged, &player, check);
    // A cancellation ends the wait like a picture does, and the caller is not told which it was;
    // decode() therefore looks at the token again afterwards.
    const CancellationToken::Subscription cancelling = token->onCancel(finish);
    co_await done;
    // The connections belong to the player, not to this coroutine, so without this each refresh
    // would leave three more checks running on every frame.
    for (const QMetaObject::Connection& connection : {shown, status, item})
        QObject::disconnect(connection);
}

} // namespace

// Half the width of a slot, but at least a second: 240 s give slots of 10 s and a tolerance of 5
// s, while 24 s would give 0.5 s and are raised to 1 s.
double MappedBaseThumbnails::keyFrameTolerance(double duration) {
    return std::max(1.0, duration / slotCount / 2);
}

// ---------------------------------------------------------------------------------------------
// Request

std::map<QString, QString>
MappedBaseThumbnails::MappedThumbnailRequest::sourceRevisions(const std::optional<QString>& source,
                                                              const BaseTimeline& timeline) {
    // Spans often play the same file, so the paths are collected without duplicates first and each
    // identity is computed once.
    std::vector<QString> files;
    for (const BaseTimelineSpan& span : timeline.spans) {
        if (span.isBlack)
            continue;
        const std::optional<QString> file = span.source ? std::optional(span.source->path) : source;
        if (file && std::find(files.begin(), files.end(), *file) == files.end())
            files.push_back(*file);
    }
    std::map<QString, QString> revisions;
    // No identity, no revision: the slots of a file that cannot be read stay empty.
    for (const QString& file : files)
        if (std::optional<QString> identity = TrackingReprojection::readableSourceIdentity(file))
            revisions[file] = std::move(*identity);
    return revisions;
}

bool MappedBaseThumbnails::MappedThumbnailRequest::operator==(
    const MappedThumbnailRequest& other) const {
    // The revisions take part, so a file whose identity changes under an unchanged path still
    // makes a new request.
    return load == other.load && source == other.source && duration == other.duration &&
           revisions == other.revisions && timeline.hasSameMedia(other.timeline);
}

// ---------------------------------------------------------------------------------------------
// Layout

QImage MappedBaseThumbnails::blackPlaceholder() {
    // QImage leaves the pixels of a new image uninitialised, hence the fill.
    QImage image(placeholderSize, placeholderSize, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Every pass through the loop places exactly one thumbnail, whichever branch it takes, so an index
// into the thumbnails is also the slot number. decode() relies on this when it replaces images by
// Job::slot.
MappedBaseThumbnails::Layout
MappedBaseThumbnails::layout(const MappedThumbnailRequest& request,
                             const std::vector<CachedThumbnailFrame>& cachedFrames) {
    const double length = request.duration;
    const BaseTimeline& timeline = request.timeline;
    const double timelineEnd = timeline.duration();
    const bool edited = !timeline.isIdentity();
    const QImage black = blackPlaceholder();

    Layout result;
    result.thumbnails.reserve(slotCount);
    for (int slot = 0; slot < slotCount; ++slot) {
        // A slot stands for its middle: with 48 s, slot 0 lies at 1 s and slot 23 at 47 s.
        const double time = length * (slot + 0.5) / slotCount;
        const auto place = [&](std::optional<QImage> image) {
            result.thumbnails.emplace_back(time, std::move(image));
        };
        // The display duration can exceed the timeline. With 48 s shown and a timeline of 40 s,
        // slot 19 at 39 s is still mapped and slot 20 at 41 s is black.
        if (time >= timelineEnd) {
            place(black);
            continue;
        }
        const std::optional<BaseTimelineLocation> location = timeline.mapping(time);
        if (!location) {
            place(std::nullopt);
            continue;
        }
        const BaseTimelineSlice& slice = location->slice;
        if (slice.isBlack) {
            place(black);
            continue;
        }
        const std::optional<QString> file =
            slice.source ? std::optional(slice.source->path) : request.source;
        if (!file) {
            place(std::nullopt);
            continue;
        }
        // Without a revision a frame could not be matched with the cache later, so the slot gets
        // neither an image nor a job.
        const auto revision = request.revisions.find(*file);
        if (revision == request.revisions.end()) {
            place(std::nullopt);
            continue;
        }
        const bool picture = slice.source && slice.source->isImage.value_or(false);
        // Times are matched as whole ticks, so a cached frame is found by plain equality instead
        // of comparing floating-point seconds.
        const std::int64_t requested = av::MediaTime::ticks(location->sourceTime);

        // Frames of this file revision that can stand for the slot, newest first.
        std::vector<const CachedThumbnailFrame*> candidates;
        for (auto it = cachedFrames.rbegin(); it != cachedFrames.rend(); ++it) {
            if (it->source != *file || it->revision != revision->second)
                continue;
            // A picture is recognised by its missing requested time. A video frame must lie inside
            // the slice, start included and end excluded, so that even a provisional image never
            // shows material that was cut away.
            const bool fits = picture ? !it->requestedTime
                                      : it->sourceTime && *it->sourceTime >= slice.sourceStart &&
                                            *it->sourceTime < slice.sourceEnd;
            if (fits)
                candidates.push_back(&*it);
        }

        const auto final = std::find_if(
            candidates.begin(), candidates.end(), [&](const CachedThumbnailFrame* frame) {
                // One picture serves every slot that shows its file, whatever the time.
                if (picture)
                    return true;
                // Frames decoded with tolerance only serve an unedited timeline.
                return frame->requestedTime == requested && (!edited || frame->exact);
            });
        if (final != candidates.end()) {
            place((*final)->image);
            continue;
        }

        result.jobs.push_back({slot, *file, revision->second, requested, picture});
        const CachedThumbnailFrame* nearest = nullptr;
        double nearestDistance = 0;
        // Only video slots have candidates left here, since any candidate is final for a picture.
        // For a wanted time of 12 s, frames at 10 s and 15 s are 2 and 3 away and the first wins;
        // on a tie the strict comparison keeps the newer frame.
        for (const CachedThumbnailFrame* frame : candidates) {
            const double distance = std::abs(frame->sourceTime.value_or(0) - location->sourceTime);
            if (!nearest || distance < nearestDistance) {
                nearest = frame;
                nearestDistance = distance;
            }
        }
        place(nearest ? std::optional(nearest->image) : std::nullopt);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Refreshing

MappedBaseThumbnails::MappedBaseThumbnails(EditorViewModel& editor) : editor(editor) {}

std::optional<JobHandle> MappedBaseThumbnails::baseMediaThumbnailTask() const {
    return editor.jobRegistry().job(jobSlot);
}

void MappedBaseThumbnails::refreshMappedBaseThumbnails(const BaseTimeline& timeline) {
    MappedThumbnailRequest next;
    next.load = editor.loadIdentifier();
    next.source = editor.transport().basePlayerVideoURL();
    next.timeline = timeline;
    next.duration = editor.duration();
    next.revisions = MappedThumbnailRequest::sourceRevisions(next.source, timeline);
    // An unchanged request leaves a running job alone, so repeated refreshes do not restart the
    // decoding.
    if (request == next)
        return;

    // The old job is cancelled and its identity replaced before the new strip goes out; either one
    // alone makes stillCurrent() fail for it.
    editor.jobRegistry().cancel(jobSlot);
    const QUuid job = QUuid::createUuid();
    currentJob = job;
    // Stored before anything is decoded, so the check above also holds while the job runs. A job
    // that gives up clears it through abandon(), which lets the same inputs be tried again.
    request = next;

    // Without a duration there are no slot times. The request stays stored, so the empty strip is
    // published once and not on each call.
    if (next.duration <= 0) {
        editor.storeThumbnails({});
        return;
    }
    Layout laid = layout(next, frames);
    editor.storeThumbnails(laid.thumbnails);
    if (laid.jobs.empty())
        return;

    const bool edited = !timeline.isIdentity();
    // The captures are moved on into decode(), which is why the lambda is mutable. decode() takes
    // its parameters by value, so its coroutine frame owns them and does not depend on the lambda.
    editor.jobRegistry().start(jobSlot, [this, next = std::move(next), job, laid = std::move(laid),
                                         edited](CancellationTokenPtr token) mutable {
        return decode(std::move(next), job, std::move(laid.thumbnails), std::move(laid.jobs),
                      edited, std::move(token));
    });
}

void MappedBaseThumbnails::reset() {
    // With a new identity a job that still resumes finds itself stale, and its abandon() leaves
    // later requests untouched.
    currentJob = QUuid::createUuid();
    request.reset();
    frames.clear();
    editor.jobRegistry().cancel(jobSlot);
}

// Compares with the live state of the editor, not with the stored request, so a change counts even
// before the next refresh. File revisions are left out here; decode() reads them again once, at
// its end.
bool MappedBaseThumbnails::stillCurrent(const MappedThumbnailRequest& made, const QUuid& job,
                                        const CancellationTokenPtr& token) const {
    return !token->isCancelled() && currentJob == job &&
           made.timeline.hasSameMedia(editor.baseTimeline) && editor.duration() == made.duration &&
           editor.loadIdentifier() == made.load &&
           editor.transport().basePlayerVideoURL() == made.source;
}

void MappedBaseThumbnails::abandon(const QUuid& job) {
    // A newer refresh has stored its own request by then, and an older job must not erase it.
    if (currentJob == job)
        request.reset();
}

std::vector<std::vector<MappedBaseThumbnails::Job>>
MappedBaseThumbnails::workerRuns(std::vector<Job> videoJobs, std::size_t workers) {
    // Sorting by file first keeps the slots of one file together, so that a run changes files as
    // seldom as possible.
    std::stable_sort(videoJobs.begin(), videoJobs.end(), [](const Job& a, const Job& b) {
        return std::tie(a.file, a.requestedTime) < std::tie(b.file, b.requestedTime);
    });
    // Zero workers count as one, and there are never more runs than jobs. Without jobs there are
    // no runs, and the division below is not reached.
    const std::size_t runCount = std::min(std::max<std::size_t>(workers, 1), videoJobs.size());
    std::vector<std::vector<Job>> runs(runCount);
    // Five jobs in two runs get the indices 0, 0, 0, 1, 1, so the first run takes three and the
    // second two.
    for (std::size_t i = 0; i < videoJobs.size(); ++i)
        runs[i * runCount / videoJobs.size()].push_back(std::move(videoJobs[i]));
    return runs;
}

QCoro::Task<void> MappedBaseThumbnails::decode(MappedThumbnailRequest made, QUuid job,
                                               std::vector<TimelineThumbnail> thumbnails,
                                               std::vector<Job> jobs, bool edited,
                                               CancellationTokenPtr token) {
    if (!stillCurrent(made, job, token)) {
        abandon(job);
        co_return;
    }
    // Pictures are read here, each file once; video frames by the worker runs.
    std::vector<SlotFrame> produced;
    std::vector<Job> videoJobs;
    for (const Job& next : jobs) {
        if (!next.picture) {
            videoJobs.push_back(next);
            continue;
        }
        const auto loaded = std::find_if(produced.begin(), produced.end(), [&](const SlotFrame& f) {
            return f.frame.source == next.file;
        });
        // A second slot of the same picture takes the loaded image and adds nothing to the
        // produced frames, so the cache receives each picture once.
        if (loaded != produced.end()) {
            const TimelineThumbnail& slot = thumbnails[std::size_t(next.slot)];
            thumbnails[std::size_t(next.slot)] = TimelineThumbnail(slot.time, loaded->frame.image);
            continue;
        }
        QImage image;
        // A picture that fails to load is skipped, and its slot stays empty.
        if (!image.load(next.file))
            continue;
        // Stored without times, which is how layout() tells a picture from a video frame.
        produced.push_back(
            {next.slot, {next.file, next.revision, std::nullopt, std::nullopt, true, image}});
        // The entry is built anew from its old time, which also gives it a new id.
        const TimelineThumbnail& slot = thumbnails[std::size_t(next.slot)];
        thumbnails[std::size_t(next.slot)] = TimelineThumbnail(slot.time, std::move(image));
    }

    // The first picture of an opened file comes first.
    const QPointer<EditorViewModel> editorAlive(&editor);
    auto waiting = firstPictureShown(editor.player(), token);
    co_await waiting;
    // Leaves without abandon(), because that would touch members of an object that went with the
    // editor.
    if (!editorAlive)
        co_return;
    if (!stillCurrent(made, job, token)) {
        abandon(job);
        co_return;
    }

    // Every run starts at once; awaiting them in turn waits for the slowest.
    const std::size_t workers =
        std::min<std::size_t>(std::size_t(QThread::idealThreadCount()), maximumWorkers);
    std::vector<QCoro::Task<RunResult>> runs;
    for (std::vector<Job>& run : workerRuns(std::move(videoJobs), workers))
        runs.push_back(decodeRun(made, job, std::move(run), edited, token));
    // This object lives as long as the editor; after a suspension the editor is checked first.
    const QPointer<EditorViewModel> self(&editor);
    bool abandoned = false;
    for (QCoro::Task<RunResult>& run : runs) {
        RunResult result = co_await run;
        // The loop goes on after an abandoned run, so the decision below is made when all runs
        // have ended.
        abandoned = abandoned || result.abandoned;
        std::move(result.frames.begin(), result.frames.end(), std::back_inserter(produced));
    }

    if (!self)
        co_return;
    // The identities are read again because a file may have been replaced while it was decoded,
    // and its frames would then be cached under the wrong revision. Everything produced is dropped
    // together, pictures included.
    if (abandoned || !stillCurrent(made, job, token) ||
        MappedThumbnailRequest::sourceRevisions(made.source, made.timeline) != made.revisions) {
        abandon(job);
        co_return;
    }
    // The cache takes the frames in slot order, as if they had been decoded one after another.
    std::stable_sort(produced.begin(), produced.end(),
                     [](const SlotFrame& a, const SlotFrame& b) { return a.slot < b.slot; });
    for (SlotFrame& decoded : produced) {
        // Pictures have no requested time and were placed above; only video frames still have to
        // replace their provisional images.
        if (decoded.frame.requestedTime) {
            const TimelineThumbnail& slot = thumbnails[std::size_t(decoded.slot)];
            thumbnails[std::size_t(decoded.slot)] =
                TimelineThumbnail(slot.time, decoded.frame.image);
        }
        frames.push_back(std::move(decoded.frame));
    }
    // Drops from the front, where the oldest frames are: 40 cached and 20 new ones make 60, so 12
    // go and 48 stay.
    if (frames.size() > cachedFrameLimit)
        frames.erase(frames.begin(), frames.end() - std::ptrdiff_t(cachedFrameLimit));
    editor.storeThumbnails(std::move(thumbnails));
}

QCoro::Task<MappedBaseThumbnails::RunResult>
MappedBaseThumbnails::decodeRun(MappedThumbnailRequest made, QUuid job, std::vector<Job> jobs,
                                bool edited, CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(&editor);
    RunResult result;
    // Keyed by path and owned by this run, so a file's decoder is opened at its first job, reused
    // for the next ones and not shared with another run.
    std::map<QString, std::unique_ptr<av::ThumbnailGenerator>> generators;
    for (const Job& next : jobs) {
        // This object lives as long as the editor, which is checked first.
        if (!self || !stillCurrent(made, job, token)) {
            result.abandoned = true;
            co_return result;
        }
        // Work the user waits for (the waveform overview) goes first: the runs wait for it
        // between two frames.
        co_await editor.jobRegistry().backgroundTurn(token);
        // Checked a second time because the editor may have closed or moved on while the run
        // waited for its turn.
        if (!self || !stillCurrent(made, job, token)) {
            result.abandoned = true;
            co_return result;
        }
        std::unique_ptr<av::ThumbnailGenerator>& generator = generators[next.file];
        if (!generator)
            generator = std::make_unique<av::ThumbnailGenerator>(
                next.file, edited ? 0.0 : keyFrameTolerance(made.duration));
        auto work = generator->frame(next.requestedTime, token);
        std::optional<av::ThumbnailGenerator::Thumbnail> frame = co_await work;
        // A frame that cannot be decoded does not end the run; its slot keeps the provisional
        // image, and nothing is cached for it.
        if (!frame)
            continue;
        // Zero tolerance was used exactly when the timeline is edited, so that flag doubles as the
        // frame's exactness. No member is touched after the wait for the frame.
        result.frames.push_back({next.slot,
                                 {next.file, next.revision, next.requestedTime, frame->sourceTime,
                                  edited, std::move(frame->image)}});
    }
    co_return result;
}

} // namespace morvane
