#pragma once

#include "audio/VideoAudioPCMSource.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "audio/VideoAudioWaveform.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "waveform/TimelineWaveformDetail.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace morvane {

class VideoAudioEditing;

// The waveforms of the added clips, one per prepared PCM file, made only while something shows
// them: a view that draws clip waveforms holds a `showWaveforms()` hold while it is shown. Each
// publication of realtime materials names the files wanted and drops the waveforms and analyses
// of files no longer wanted; while a hold lives, one analysis (a job in slot
// "videoAudioWaveform-" + key) runs for every wanted file that has neither a waveform nor a
// running analysis, also for the files already wanted when the first hold is taken. Each result
// is stored under its cache key in the editor's `videoAudioWaveforms` while the generation, the
// loaded document and the key's job are still the ones it started for. A failure other than a
// cancellation shows "Не удалось построить аудиоволну: …" in the audio notice; the next
// publication (or the next first hold) tries again.
//
// A clip's view also asks for the zoomed detail of the part of the clip it shows: one job per
// clip (slot "videoAudioWaveformDetail-" + the clip's id), whose result reaches the view only
// while its query is still the clip's current one. Part of VideoAudioEditing; GUI thread only.
class VideoAudioClipWaveforms {
public:
    using Analyzer = std::function<QCoro::Task<VideoAudioWaveform>(VideoAudioPCMSource source,
                                                                   CancellationTokenPtr token)>;
    static inline const QString jobSlotPrefix = QStringLiteral("videoAudioWaveform-");
    static inline const QString detailSlotPrefix = QStringLiteral("videoAudioWaveformDetail-");

    // The detail of a clip's file: the frames the clip may play [retainedStart, retainedEnd)
    // on the file's own axis, and the window of it that is visible.
    struct DetailQuery {
        VideoAudioPCMSource source;
        std::int64_t retainedStart = 0;
        std::int64_t retainedEnd = 0;
        TimelineWaveformDetail::Window window;

        bool operator==(const DetailQuery&) const = default;
    };
    using DetailLoader = std::function<QCoro::Task<TimelineWaveformDetail>(
        VideoAudioPCMSource source, std::int64_t retainedStart, std::int64_t retainedEnd,
        TimelineWaveformDetail::Window window, CancellationTokenPtr token)>;
    // The loaded detail, or none when the load failed.
    using DetailReceiver = std::function<void(std::optional<TimelineWaveformDetail> detail)>;

    VideoAudioClipWaveforms(EditorContext& context, VideoAudioEditing& audio);
    VideoAudioClipWaveforms(const VideoAudioClipWaveforms&) = delete;
    VideoAudioClipWaveforms& operator=(const VideoAudioClipWaveforms&) = delete;

    // The waveform service's analysis; tests replace it.
    Analyzer analyze;
    // The tile reader's detail load, installed by the editor's assembly; while it is empty
    // every detail request fails.
    DetailLoader loadDetail;

    void prepareVideoAudioWaveforms(const VideoAudioRealtimeMaterials& materials);
    // While the returned hold lives, the wanted files' waveforms are made. A hold may outlive
    // this object (it then does nothing when released).
    std::shared_ptr<void> showWaveforms();
    // Every analysis stops and every waveform goes (the wanted files with them); later results
    // are ignored.
    void reset();
    // The keys whose analysis runs.
    std::size_t runningCount() const { return jobs.size(); }

    // Makes `query` the clip's current detail query: the clip's running load stops (its result
    // is dropped) and, unless the query is absent, a new one starts whose outcome goes to
    // `receive` while `receiver` lives and the query is still current. Cancelled loads report
    // nothing.
    void requestDetail(const QUuid& clip, std::optional<DetailQuery> query,
                       QPointer<QObject> receiver, DetailReceiver receive);

private:
    // Starts the analyses that a shown waveform still lacks.
    void startWanted();
    QCoro::Task<void> run(QString key, VideoAudioPCMSource source, QUuid generation, QUuid load,
                          QUuid job, CancellationTokenPtr token);
    QCoro::Task<void> runDetail(QUuid clip, DetailQuery query, QUuid job,
                                QPointer<QObject> receiver, DetailReceiver receive,
                                CancellationTokenPtr token);

    EditorContext& context;
    VideoAudioEditing& audio;
    // State on the GUI thread: the job awaited for each key, and the generation of the builds.
    std::map<QString, QUuid> jobs;
    // The detail load awaited for each clip.
    std::map<QUuid, QUuid> detailJobs;
    QUuid generation = QUuid::createUuid();
    // The files of the last published materials by cache key (the first source met stands for
    // the clips that share one).
    std::map<QString, VideoAudioPCMSource> wanted;
    // The holds that live, and what a released hold checks before it counts down.
    int viewers = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace morvane
