#pragma once

#include "audio/VideoAudioPCMSource.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "audio/VideoAudioWaveform.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>

namespace morvane {

class VideoAudioEditing;

// The waveforms of the added clips, one per prepared PCM file: each publication of realtime
// materials starts one analysis (a job in slot "videoAudioWaveform-" + key) for every file that
// has neither a waveform nor a running analysis, drops the waveforms and analyses of files no
// longer wanted, and stores each result under its cache key in the editor's
// `videoAudioWaveforms` while the generation, the loaded document and the key's job are still
// the ones it started for. A failure other than a cancellation shows "Не удалось построить
// аудиоволну: …" in the audio notice; the next publication tries again. Part of
// VideoAudioEditing; GUI thread only.
class VideoAudioClipWaveforms {
public:
    using Analyzer = std::function<QCoro::Task<VideoAudioWaveform>(VideoAudioPCMSource source,
                                                                   CancellationTokenPtr token)>;
    static inline const QString jobSlotPrefix = QStringLiteral("videoAudioWaveform-");

    VideoAudioClipWaveforms(EditorContext& context, VideoAudioEditing& audio);
    VideoAudioClipWaveforms(const VideoAudioClipWaveforms&) = delete;
    VideoAudioClipWaveforms& operator=(const VideoAudioClipWaveforms&) = delete;

    // The waveform service's analysis; tests replace it.
    Analyzer analyze;

    void prepareVideoAudioWaveforms(const VideoAudioRealtimeMaterials& materials);
    // Every analysis stops and every waveform goes; later results are ignored.
    void reset();
    // The keys whose analysis runs.
    std::size_t runningCount() const { return jobs.size(); }

private:
    QCoro::Task<void> run(QString key, VideoAudioPCMSource source, QUuid generation, QUuid load,
                          QUuid job, CancellationTokenPtr token);

    EditorContext& context;
    VideoAudioEditing& audio;
    // State on the GUI thread: the job awaited for each key, and the generation of the builds.
    std::map<QString, QUuid> jobs;
    QUuid generation = QUuid::createUuid();
};

} // namespace morvane
