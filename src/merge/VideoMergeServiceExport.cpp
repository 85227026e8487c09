#include "merge/VideoMergeService.h"

#include "audio/AudioLoudnessNormalizer.h"
#include "core/MorvaneError.h"
#include "merge/VideoMergeCommands.h"
#include "merge/VideoMergeError.h"
#include "platform/Uuid.h"
#include "tools/AbandonedWork.h"
#include "tools/ConcatList.h"
#include "tools/FFmpegExporter.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/SourceDataEnd.h"
#include "tools/StagedPrefixes.h"
#include "tools/WorkItemRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <exception>
#include <vector>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::VideoMergeService {

namespace {

// The share of a levelled part's progress that its first step takes; the levelling takes the
// rest.
constexpr double firstStepShare = 0.35;
// The share of the whole export that the parts take; the join takes the rest.
constexpr double partsShare = 0.9;

void report(const std::function<void(double)>& onProgress, double value) {
    if (onProgress)
        onProgress(value);
}

bool exists(const QString& path) {
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0;
}

// The work folder beside the output, noted before it is made so that a later start removes it
// when this process is killed meanwhile. Made without missing parents and private to the user.
QString makeWorkFolder(const QString& destination) {
    const QString folder =
        QFileInfo(destination)
            .absoluteDir()
            .filePath(StagedPrefixes::joinedVideos + Uuid::text(QUuid::createUuid()));
    AbandonedWork::recordStaged(folder);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throw FileSystemError(folder, errno);
    return folder;
}

// What the lanes that make the parts share: the next source to take and the first failure.
struct PartRun {
    const VideoMergePlan& plan;
    const QString& ffmpeg;
    const QDir& work;
    const CancellationTokenPtr& token;
    const std::function<void(std::size_t, double)>& onProgress;
    std::size_t next = 0;
    std::exception_ptr failure;
};

// Re-encoding and levelling leave cores idle in their one-threaded steps (decoding, the filter
// chain, the loudness measure): with five cores or more two parts made at once end a quarter or
// more sooner than one after another, with fewer no sooner. Stream copies go one after another.
constexpr int coresForTwoParts = 5;

std::size_t partLanes(const VideoMergePlan& plan) {
    if (plan.mode != VideoMergeMode::compatible && !plan.normalizeAudio)
        return 1;
    return QThread::idealThreadCount() >= coresForTwoParts ? 2 : 1;
}

// Makes one part: the source's re-encode or copy, then its levelling.
QCoro::Task<void> makePart(PartRun& run, std::size_t i) {
    const VideoMergePlan& plan = run.plan;
    const MergeSource& source = plan.sources[i];
    const bool levelling = plan.normalizeAudio;
    const double firstShare = levelling ? firstStepShare : 1.0;
    const double duration = plan.duration(source);
    const QString part = run.work.filePath(VideoMergeCommands::partName(plan, i));
    const QString raw = run.work.filePath(VideoMergeCommands::rawName(plan, source, i));
    const auto& onProgress = run.onProgress;

    const QStringList arguments = VideoMergeCommands::part(plan, source, levelling ? raw : part);
    QCoro::Task<ProcessResult> running = ProcessRunner::run(
        run.ffmpeg, arguments, run.token, {}, duration, false,
        [onProgress, i, firstShare](double f) { onProgress(i, firstShare * f); });
    const ProcessResult stepped = co_await std::move(running);
    FFmpegExporter::checkFinished(stepped);
    run.token->checkCancellation();

    if (levelling) {
        QCoro::Task<void> levelled = AudioLoudnessNormalizer::normalize(
            run.ffmpeg, raw, part, duration,
            [onProgress, i, firstShare](double f) {
                onProgress(i, firstShare + (1 - firstShare) * f);
            },
            run.token);
        co_await std::move(levelled);
        if (::unlink(QFile::encodeName(raw).constData()) != 0)
            throw FileSystemError(raw, errno);
    }
    onProgress(i, 1.0);
}

// One lane: takes the next source until none is left or a part failed. The first failure is
// kept and stops the other lanes' parts.
QCoro::Task<void> makeParts(PartRun& run) {
    while (run.next < run.plan.sources.size() && !run.failure) {
        const std::size_t i = run.next++;
        try {
            run.token->checkCancellation();
            validateUnchanged(run.plan.sources[i]);
            co_await makePart(run, i);
        } catch (...) {
            if (!run.failure)
                run.failure = std::current_exception();
            run.token->cancel();
        }
    }
}

} // namespace

QCoro::Task<void> exportPlan(QString ffmpeg, VideoMergePlan plan, QString output,
                             std::function<void(double)> onProgress, CancellationTokenPtr token) {
    const QString destination = OutputGuard::resolvedPath(output);
    for (const MergeSource& source : plan.sources) {
        validateUnchanged(source);
        OutputGuard::check(destination, {source.url.toLocalFile()});
    }
    // lstat, so that a link (a dangling one too) counts: the user's path is never written
    // through.
    if (exists(output) || exists(destination))
        throw VideoMergeError(VideoMergeError::Case::outputExists);
    // A source whose data ends before its length would give a short copy, or a re-encode padded
    // with its last frame and silence: it is told before any part is made.
    for (const MergeSource& source : plan.sources) {
        QCoro::Task<std::optional<av::EdgePackets>> reaching =
            SourceDataEnd::check(source.url.toLocalFile(), source.info.duration, token);
        co_await std::move(reaching);
    }

    const QString folder = makeWorkFolder(destination);
    const ScopeExit removeFolder([folder] { removeWorkItem(folder); });
    const QDir work(folder);

    const double total = plan.duration();
    const std::size_t count = plan.sources.size();
    // Each part's share of the parts' progress, reported as their sum: parts made side by side
    // report in any order.
    std::vector<double> partDone(count, 0.0);
    const std::function<void(std::size_t, double)> reportParts =
        [&partDone, &plan, total, onProgress](std::size_t i, double f) {
            partDone[i] = plan.duration(plan.sources[i]) * f;
            double done = 0;
            for (const double each : partDone)
                done += each;
            report(onProgress, partsShare * done / total);
        };
    // A failed part stops the others through a token of the parts' own, which the caller's
    // cancellation reaches too.
    const CancellationTokenPtr parts = CancellationToken::create();
    const CancellationToken::Subscription cancelling =
        token->onCancel([parts] { parts->cancel(); });
    PartRun run{plan, ffmpeg, work, parts, reportParts};
    std::vector<QCoro::Task<void>> lanes;
    for (std::size_t lane = 0; lane < partLanes(plan); ++lane)
        lanes.push_back(makeParts(run));
    for (QCoro::Task<void>& lane : lanes)
        co_await lane;
    if (run.failure)
        std::rethrow_exception(run.failure);
    token->checkCancellation();

    std::vector<ConcatList::Entry> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back({VideoMergeCommands::partName(plan, i), std::nullopt, std::nullopt});

    const QString listPath = work.filePath(QStringLiteral("parts.ffconcat"));
    ConcatList::write(listPath, list);
    const QString result = work.filePath(QStringLiteral("result.") + plan.outputExtension);
    const QStringList arguments = VideoMergeCommands::join(plan, listPath, result);
    QCoro::Task<ProcessResult> joining =
        ProcessRunner::run(ffmpeg, arguments, token, {}, total, false, [onProgress](double f) {
            report(onProgress, partsShare + (1 - partsShare) * f);
        });
    const ProcessResult joined = co_await std::move(joining);
    FFmpegExporter::checkFinished(joined);
    token->checkCancellation();

    try {
        if (publishFile(result, destination, 1, Replace::no) == PublishOutcome::tooSmall)
            throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    } catch (const FileSystemError& error) {
        if (error.errorNumber() == EEXIST)
            throw VideoMergeError(VideoMergeError::Case::outputExists);
        throw;
    }
    report(onProgress, 1.0);
}

} // namespace morvane::VideoMergeService
