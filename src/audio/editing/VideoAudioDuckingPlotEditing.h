#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingPlot.h"
#include "audio/VideoAudioDuckingPlotService.h"
#include "audio/VideoAudioDuckingReading.h"
#include "audio/VideoAudioDuckingSignal.h"
#include "audio/VideoAudioDuckingVisualSource.h"
#include "audio/VideoAudioLiveMixer.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace morvane {

class EditorViewModel;
class VideoAudioEditing;

// The ducking plot and readings of the selected clip (an added clip or the primary soundtrack's
// row), drawn from what the running live mixer actually mixes with: at most one computation at
// a time (slot "videoAudioDuckingPlot"), started no sooner than 50 ms after the previous one
// began to ask the mixer, and published only while the editor still shows what it was asked
// for. Refreshed at the end of every turn in which the document, the selection or the jobs
// changed, and when the mixer has caught up with an update. Part of VideoAudioEditing; GUI
// thread only.
class VideoAudioDuckingPlotEditing {
public:
    static inline const QString jobSlot = QStringLiteral("videoAudioDuckingPlot");
    static constexpr std::chrono::milliseconds spacing{50};
    static constexpr int columns = 300;

    VideoAudioDuckingPlotEditing(EditorContext& context, VideoAudioEditing& audio);
    VideoAudioDuckingPlotEditing(const VideoAudioDuckingPlotEditing&) = delete;
    VideoAudioDuckingPlotEditing& operator=(const VideoAudioDuckingPlotEditing&) = delete;

    // Brings the plot up to date for the selected clip: nothing when the same computation runs
    // or is published; a plot of another clip or mixer disappears at once.
    void refreshVideoAudioDuckingPlot();
    // Forgets the plot, its source and any computation.
    void resetVideoAudioDuckingPlot();

    // The plot of `clip` while it is the selected clip and still starts and ends where it did.
    std::optional<VideoAudioDuckingPlot> videoAudioDuckingPlot(const VideoAudioClip& clip) const;
    // The levels and gains of `clip` at `time`; `isCurrent` false while they are not yet those
    // of the clip's present settings.
    std::optional<VideoAudioDuckingReading> videoAudioDuckingReading(const VideoAudioClip& clip,
                                                                     double time) const;

private:
    struct Request {
        QUuid sourceID;
        VideoAudioDuckingSignal signal;
        std::uint64_t revision = 0;
        bool operator==(const Request&) const = default;
    };
    // State on the GUI thread.
    struct State {
        QUuid job = QUuid::createUuid();
        std::optional<Request> request;
        std::optional<VideoAudioDuckingVisualSource> visualSource;
        std::optional<std::chrono::steady_clock::time_point> started;
    };

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }
    // The running mixer, while the plot's queries may be answered from it.
    std::shared_ptr<VideoAudioLiveMixer> answeringMixer() const;
    QCoro::Task<void> compute(QUuid job, std::chrono::milliseconds delay,
                              std::shared_ptr<VideoAudioLiveMixer> mixer, VideoAudioClip clip,
                              Request request, QUuid load, std::optional<QUuid> segment,
                              CancellationTokenPtr token);

    EditorContext& context;
    VideoAudioEditing& audio;
    VideoAudioDuckingPlotService service;
    State state;
    // Ends the refresh subscription with this object.
    QObject receiver;
};

} // namespace morvane
