/*
 * Runs two asynchronous jobs, overview and detail, and decides which outcome may be published.
 * prepare() takes the request's file proof, awaits the analyzer, takes the proof again and then
 * stores waveform, request and proof together; its errors go through fail(). prepareDetail() has a
 * job id of its own, so neither job makes the other stale, while cancel() renews both ids. The
 * model may be destroyed during an await, so its guard is tested before members are used again.
 */
#include "waveform/editing/PrimaryTimelineWaveformModel.h"

#include "core/MorvaneError.h"
#include "platform/DescribedError.h"
#include "render/BaseTimelineAnalysisProof.h"
#include "waveform/editing/PrimaryTimelineWaveformSpans.h"

#include <QPointer>

#include <fmt/format.h>

#include <cmath>

namespace morvane {

namespace {

QString describe(const std::exception_ptr& error) {
    try {
        // Rethrowing lets the handlers pick by type; DescribedError comes first so that its own
        // text wins over what().
        std::rethrow_exception(error);
    } catch (const DescribedError& described) {
        return described.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    }
}

} // namespace

PrimaryTimelineWaveformModel::PrimaryTimelineWaveformModel(Analyzer analyzer)
    : analyzer(std::move(analyzer)) {}

PrimaryTimelineWaveformModel::Analyzer
PrimaryTimelineWaveformModel::standardAnalyzer(QString referenceDirectory) {
    // The folder is captured by value, so the analyzer can outlive this call and needs no model.
    return [referenceDirectory](PrimaryTimelineWaveformRequest request, QString ffmpeg,
                                QString ffprobe, CancellationTokenPtr token) {
        return analyze(std::move(request), std::move(ffmpeg), std::move(ffprobe),
                       referenceDirectory, std::move(token));
    };
}

QCoro::Task<void>
PrimaryTimelineWaveformModel::prepare(std::optional<PrimaryTimelineWaveformRequest> request,
                                      std::optional<QString> ffmpeg, std::optional<QString> ffprobe,
                                      CancellationTokenPtr token) {
    const QUuid current = QUuid::createUuid();
    // Drawn before any check, so a call that only clears or reuses the cache also makes an older
    // analysis stale.
    job = current;
    if (!request || !std::isfinite(request->duration) || request->duration <= 0) {
        waveform = std::nullopt;
        cachedRequest.reset();
        cachedProof.reset();
        notice = std::nullopt;
        isLoading = false;
        co_return;
    }
    isLoading = true;
    notice = std::nullopt;
    std::map<QString, QString> proof;
    try {
        proof = request->physicalProof();
    } catch (...) {
        fail(current, std::current_exception());
        co_return;
    }
    // A cancelled rebuild leaves the old request and proof beside an emptied waveform, so matching
    // those two is not enough for reuse.
    if (cachedRequest && *cachedRequest == *request && cachedProof == proof &&
        waveform->has_value()) {
        isLoading = false;
        if (!request->hasAudioRoute())
            notice = silentNotice;
        co_return;
    }
    waveform = std::nullopt;
    if (!ffmpeg || !ffprobe) {
        fail(current, std::make_exception_ptr(
                          MorvaneError::missingTool(QStringLiteral("FFmpeg / FFprobe"))));
        co_return;
    }

    const QPointer<PrimaryTimelineWaveformModel> self(this);
    std::optional<VideoAudioWaveform> built;
    // Held until the guard is tested, because fail() uses members.
    std::exception_ptr failure;
    try {
        QCoro::Task<VideoAudioWaveform> analysis = analyzer(*request, *ffmpeg, *ffprobe, token);
        built = co_await std::move(analysis);
        // Turns a result that arrived after cancellation into CancelledError, which fail() ends
        // without a notice.
        checkCancellation(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        fail(current, failure);
        co_return;
    }
    if (job != current)
        co_return;
    try {
        // A file rewritten during the analysis would otherwise leave a waveform cached under a
        // proof it was not built from.
        if (request->physicalProof() != proof)
            throw BaseTimelineAnalysisProof::Failure();
    } catch (...) {
        fail(current, std::current_exception());
        co_return;
    }
    waveform = std::move(built);
    cachedRequest = std::move(request);
    cachedProof = std::move(proof);
    isLoading = false;
    // Asks the cached copy, since request has been moved from.
    if (!cachedRequest->hasAudioRoute())
        notice = silentNotice;
}

void PrimaryTimelineWaveformModel::fail(const QUuid& token, const std::exception_ptr& error) {
    if (job != token)
        return;
    isLoading = false;
    try {
        // Cancellation leaves the cached request and proof in place; other errors clear them, so
        // the next prepare() builds anew.
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return;
    } catch (...) {
    }
    waveform = std::nullopt;
    cachedRequest.reset();
    cachedProof.reset();
    notice = failurePrefix + describe(error);
}

void PrimaryTimelineWaveformModel::cancel() {
    // Fresh ids match no running job: the coroutines may run on, but their later commits are
    // dropped.
    job = QUuid::createUuid();
    detailJob = QUuid::createUuid();
    detail = std::nullopt;
    isLoading = false;
}

QCoro::Task<void>
PrimaryTimelineWaveformModel::prepareDetail(std::optional<PrimaryTimelineWaveformRequest> request,
                                            std::optional<TimelineWaveformDetail::Window> window,
                                            CancellationTokenPtr token) {
    const QUuid current = QUuid::createUuid();
    // Renewed even when the call returns early below, so an older load cannot replace the detail
    // that stays.
    detailJob = current;
    if (!request || !window || !request->supportsDetail())
        co_return;
    if (detail->has_value() && detail.get()->request.hasSameDetail(request) &&
        detail.get()->waveform.window == *window)
        co_return;
    const QPointer<PrimaryTimelineWaveformModel> self(this);
    std::optional<TimelineWaveformDetail> loaded;
    try {
        QCoro::Task<TimelineWaveformDetail> loading =
            PrimaryTimelineWaveformSpans::load(*request, *window, token);
        loaded = co_await std::move(loading);
    } catch (...) {
        // The strip keeps drawing the overview.
    }
    // The guard comes first, as detailJob is a member; a failed load shows as an empty loaded.
    if (!self || !loaded || (token && token->isCancelled()) || detailJob != current)
        co_return;
    detail = Detail{std::move(*request), std::move(*loaded)};
}

const TimelineWaveformDetail* PrimaryTimelineWaveformModel::visibleDetail(
    const std::optional<PrimaryTimelineWaveformRequest>& request) const {
    if (!detail->has_value() || !detail.get()->request.hasSameDetail(request))
        return nullptr;
    return &detail.get()->waveform;
}

std::optional<VideoAudioWaveform> PrimaryTimelineWaveformModel::overview(
    const std::optional<PrimaryTimelineWaveformRequest>& request) const {
    // Presence is compared first, so both optionals hold a value when they are dereferenced.
    if (cachedRequest.has_value() != request.has_value() ||
        (request && !(*cachedRequest == *request)))
        return std::nullopt;
    return waveform.get();
}

QString PrimaryTimelineWaveformModel::silentKey(double duration) {
    // fmt's shortest form that reads back as the same number.
    QString text = QString::fromStdString(fmt::format("{}", duration));
    // A text of 12 becomes 12.0, while 12.5 or one with an exponent stays as it is.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return QStringLiteral("silent-main-") + text;
}

} // namespace morvane
