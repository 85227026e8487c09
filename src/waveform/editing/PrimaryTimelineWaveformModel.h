#pragma once

#include "audio/VideoAudioWaveform.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "waveform/PrimaryTimelineWaveformRequest.h"
#include "waveform/TimelineWaveformDetail.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace morvane {

// The overview waveform of the whole edited main track behind the timeline's main strip, and at
// most one zoomed-in detail of its visible window. The strip runs prepare() for its current
// request; the model builds the overview with its analyzer, keeps it with the request and the
// identities of every file it read, and reuses it while neither changed. The strip runs
// prepareDetail() for its request and window; a detail is loaded again only when the window or
// the request's detail identity changes, and a failed load leaves no trace. Progress and
// failures show only in the published fields, never as an alert. Every job draws a token; a job
// commits only while its token is the latest, so a newer call or cancel() drops the outcome of
// every older one. GUI thread only.
class PrimaryTimelineWaveformModel : public ObservableObject {
    Q_OBJECT
public:
    // Builds one overview: the request, the ffmpeg and ffprobe programs, the job's token.
    using Analyzer = std::function<QCoro::Task<VideoAudioWaveform>(
        PrimaryTimelineWaveformRequest, QString, QString, CancellationTokenPtr)>;

    static inline const QString silentNotice = QStringLiteral("В основной дорожке нет звука.");
    static inline const QString failurePrefix = QStringLiteral("Не удалось построить аудиоволну: ");
    static inline const QString workFolderPrefix = QStringLiteral("Morvane-MainWaveform-");

    // The overview of the cached request; absent while one is built and after a failure.
    Published<std::optional<VideoAudioWaveform>, PrimaryTimelineWaveformModel> waveform{
        this, Topic::jobs};
    Published<bool, PrimaryTimelineWaveformModel> isLoading{this, Topic::jobs, false};
    // What the strip shows for the main track instead of, or beside, the waveform.
    Published<std::optional<QString>, PrimaryTimelineWaveformModel> notice{this, Topic::jobs};

    // A loaded detail and the request it was built for.
    struct Detail {
        PrimaryTimelineWaveformRequest request;
        TimelineWaveformDetail waveform;
    };

    explicit PrimaryTimelineWaveformModel(Analyzer analyzer);

    // The analysis below, with the edited track's reference sound kept in `referenceDirectory`.
    static Analyzer standardAnalyzer(QString referenceDirectory);

    // Builds or reuses the overview of `request`. No request, or one whose duration is not a
    // positive number, clears everything. Missing programs, a changed file and every failure of
    // the analysis end in the notice (failurePrefix + the error's description); a request
    // without sound shows its silent waveform with silentNotice. Never throws; cancelling
    // `token` only ends the loading state.
    QCoro::Task<void> prepare(std::optional<PrimaryTimelineWaveformRequest> request,
                              std::optional<QString> ffmpeg, std::optional<QString> ffprobe,
                              CancellationTokenPtr token);
    // Drops the outcome of the running jobs, ends loading and forgets the detail; the waveform
    // and notice stay.
    void cancel();
    // The waveform when it belongs to `request` (both absent count as equal).
    std::optional<VideoAudioWaveform>
    overview(const std::optional<PrimaryTimelineWaveformRequest>& request) const;

    // The overview of the edited main track over the request's duration. Direct reads first,
    // each failure falling through to the next: the prepared file, the player's composition
    // (without webcam sound), the native base (its file, or the composition of the edited track
    // built from it). Otherwise the sound is rendered: the edited track's reference sound (kept
    // in `referenceDirectory`), prepared as one added-audio clip in a work folder
    // "Morvane-MainWaveform-…" that is removed on every way out, and read through the waveform
    // cache. A request without sound gives one silent bin ("silent-main-<d>") without touching a
    // file. Throws MorvaneError invalidRange (duration outside (0, 365 days], a rendered
    // waveform off the duration by more than 1 ms), noAudioTrack, VideoAudioMixError (more than
    // 2^30 frames; webcam sound not prepared), the rendering services' errors and
    // CancelledError.
    static QCoro::Task<VideoAudioWaveform> analyze(PrimaryTimelineWaveformRequest request,
                                                   QString ffmpeg, QString ffprobe,
                                                   QString referenceDirectory,
                                                   CancellationTokenPtr token);

    // The key of the silent waveform of `duration` seconds: "silent-main-" and the shortest
    // decimal that reads back as the same number, whole numbers with ".0".
    static QString silentKey(double duration);

    // Loads the detail of `window` for `request` unless the present detail already has that
    // window and the request's detail identity. Without a request or a window, or for a request
    // that supports no detail, the present detail stays. A failed or cancelled load changes
    // nothing. Never throws.
    QCoro::Task<void> prepareDetail(std::optional<PrimaryTimelineWaveformRequest> request,
                                    std::optional<TimelineWaveformDetail::Window> window,
                                    CancellationTokenPtr token);
    // The present detail when its request has the same detail identity as `request`, whatever
    // its window; null otherwise. Valid until the next change of the model.
    const TimelineWaveformDetail*
    visibleDetail(const std::optional<PrimaryTimelineWaveformRequest>& request) const;

private:
    void fail(const QUuid& token, const std::exception_ptr& error);

    Analyzer analyzer;
    QUuid job = QUuid::createUuid();
    QUuid detailJob = QUuid::createUuid();
    Published<std::optional<Detail>, PrimaryTimelineWaveformModel> detail{this, Topic::jobs};
    std::optional<PrimaryTimelineWaveformRequest> cachedRequest;
    std::optional<std::map<QString, QString>> cachedProof;
};

} // namespace morvane
