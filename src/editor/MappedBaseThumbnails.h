#pragma once

#include "editor/TimelineThumbnail.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "timeline/BaseTimeline.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace morvane {

class EditorViewModel;

// The 24 thumbnails of the main strip for an edited main track, as a part of the editor model.
// Each slot's display time is mapped through the base timeline to a file and a time in it;
// frames decoded before for the same revision of that file are reused, the strip is published
// at once with what is known, and the missing frames are decoded by one background job that
// publishes them all together, and only while the editor still shows the same media. The job
// shares the video frames out among a few workers, each reading its own run of source times
// forward with its own decoders.
//
// GUI thread only. The decoding job runs in the editor's job registry (slot `jobSlot`); a newer
// refresh and clearing the video cancel it, and a stale job never publishes.
//
// Commands:
//   refreshMappedBaseThumbnails(timeline)   publishes the strip for the timeline; nothing at
//                                           all when nothing it was made from has changed
//   reset()                                 forgets the request and the frame cache and cancels
//                                           the job (clearing the video)
class MappedBaseThumbnails {
public:
    static constexpr int slotCount = 24;
    // Frames kept for reuse: two strips' worth.
    static constexpr std::size_t cachedFrameLimit = 2 * slotCount;
    static constexpr int placeholderSize = 16;
    static inline const QString jobSlot = QStringLiteral("baseMediaThumbnails");

    // What one refresh was made for.
    struct MappedThumbnailRequest {
        // The editor's loadIdentifier.
        QUuid load;
        // The file of the main track's own material (basePlayerVideoURL).
        std::optional<QString> source;
        BaseTimeline timeline;
        // The editor's display duration; it may run past the timeline's end.
        double duration = 0;
        // Path → identity of every file the timeline shows.
        std::map<QString, QString> revisions;

        // The identities of the files that the timeline's spans play (`source` for spans of
        // the main track's own material), by path. Black spans count for nothing; a file
        // whose identity cannot be computed is left out.
        static std::map<QString, QString> sourceRevisions(const std::optional<QString>& source,
                                                          const BaseTimeline& timeline);

        // Load, source, duration and revisions equal, and the timelines play the same media
        // (span names do not count).
        bool operator==(const MappedThumbnailRequest& other) const;
    };

    // One decoded thumbnail kept for reuse.
    struct CachedThumbnailFrame {
        QString source;
        // The file's identity when the frame was decoded.
        QString revision;
        // The time asked for, in engine ticks; none for a picture.
        std::optional<std::int64_t> requestedTime;
        // The time of the decoded frame in the file, seconds; none for a picture.
        std::optional<double> sourceTime;
        // Decoded with zero tolerance; a picture counts as exact.
        bool exact = false;
        QImage image;
    };

    // One slot whose frame is still to be decoded.
    struct Job {
        int slot = 0;
        QString file;
        QString revision;
        std::int64_t requestedTime = 0;
        bool picture = false;
    };

    // The strip to publish at once and the slots still to decode, in slot order.
    struct Layout {
        std::vector<TimelineThumbnail> thumbnails;
        std::vector<Job> jobs;
    };

    explicit MappedBaseThumbnails(EditorViewModel& editor);
    MappedBaseThumbnails(const MappedBaseThumbnails&) = delete;
    MappedBaseThumbnails& operator=(const MappedBaseThumbnails&) = delete;

    void refreshMappedBaseThumbnails(const BaseTimeline& timeline);
    void reset();

    // The strip of a request given the cached frames (oldest first): the black placeholder
    // past the timeline's end and over black spans, no image where nothing can be shown, a
    // cached frame where one is final for the slot, else a job and the nearest cached frame of
    // the same file revision as a provisional image.
    static Layout layout(const MappedThumbnailRequest& request,
                         const std::vector<CachedThumbnailFrame>& cachedFrames);
    static QImage blackPlaceholder();

    // The request of the last refresh that ran; none before one and after an abandoned job.
    const std::optional<MappedThumbnailRequest>& mappedThumbnailRequest() const { return request; }
    // The identity of the current refresh; a job of another identity is stale.
    const QUuid& mappedThumbnailJob() const { return currentJob; }
    // Oldest first, at most cachedFrameLimit.
    const std::vector<CachedThumbnailFrame>& cachedThumbnailFrames() const { return frames; }
    // How far from its slot's time an unedited track's thumbnail may lie (seconds on either
    // side): the key frame nearest the time within half a slot, or within a second on a short
    // track, is decoded alone.
    static double keyFrameTolerance(double duration);

    // The decoding job while it runs.
    std::optional<JobHandle> baseMediaThumbnailTask() const;

    // The video jobs shared out among at most `workers` runs: ordered by file and time, cut
    // into consecutive runs of nearly equal length, so that each run reads forward.
    static std::vector<std::vector<Job>> workerRuns(std::vector<Job> videoJobs,
                                                    std::size_t workers);

private:
    // Runs decoded at once. Each decoder already spreads over the cores with threads of its
    // own, so two runs overlap what one leaves serial (seeks, reading, the hand-over of each
    // frame); more would mostly add decoders' memory (a few hundred MB each at 4K).
    static constexpr std::size_t maximumWorkers = 2;

    // A decoded frame and the slot it is for.
    struct SlotFrame {
        int slot = 0;
        CachedThumbnailFrame frame;
    };
    // What one run decoded; abandoned when it found the refresh no longer current.
    struct RunResult {
        std::vector<SlotFrame> frames;
        bool abandoned = false;
    };

    QCoro::Task<void> decode(MappedThumbnailRequest request, QUuid job,
                             std::vector<TimelineThumbnail> thumbnails, std::vector<Job> jobs,
                             bool edited, CancellationTokenPtr token);
    QCoro::Task<RunResult> decodeRun(MappedThumbnailRequest request, QUuid job,
                                     std::vector<Job> jobs, bool edited,
                                     CancellationTokenPtr token);
    // The editor still shows what `request` was made for and `job` is the current refresh.
    bool stillCurrent(const MappedThumbnailRequest& request, const QUuid& job,
                      const CancellationTokenPtr& token) const;
    // Gives up a stale job; when it is still the current refresh, the next refresh runs anew.
    void abandon(const QUuid& job);

    EditorViewModel& editor;
    std::optional<MappedThumbnailRequest> request;
    QUuid currentJob = QUuid::createUuid();
    std::vector<CachedThumbnailFrame> frames;
};

} // namespace morvane
