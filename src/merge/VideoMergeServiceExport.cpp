#include "merge/VideoMergeService.h"

#include "audio/AudioLoudnessNormalizer.h"
#include "core/MorvaneError.h"
#include "merge/VideoMergeCommands.h"
#include "merge/VideoMergeError.h"
#include "platform/Uuid.h"
#include "tools/AbandonedWork.h"
#include "tools/ConcatList.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/StagedPrefixes.h"
#include "tools/WorkItemRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// Ends the export with ffmpeg's own words when it failed.
void checkStatus(const ProcessResult& result) {
    if (result.terminationStatus != 0)
        throw MorvaneError::processFailed(QStringLiteral("ffmpeg"), result.terminationStatus,
                                          result.standardErrorString());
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

    const QString folder = makeWorkFolder(destination);
    const ScopeExit removeFolder([folder] { removeWorkItem(folder); });
    const QDir work(folder);

    const double total = plan.duration();
    const bool levelling = plan.normalizeAudio;
    const double firstShare = levelling ? firstStepShare : 1.0;
    std::vector<ConcatList::Entry> list;
    double done = 0;
    for (std::size_t i = 0; i < plan.sources.size(); ++i) {
        token->checkCancellation();
        const MergeSource& source = plan.sources[i];
        validateUnchanged(source);
        const double duration = plan.duration(source);
        const double base = partsShare * done / total;
        const double span = partsShare * duration / total;
        const QString part = work.filePath(VideoMergeCommands::partName(plan, i));
        const QString raw = work.filePath(VideoMergeCommands::rawName(plan, source, i));

        const QStringList arguments =
            VideoMergeCommands::part(plan, source, levelling ? raw : part);
        QCoro::Task<ProcessResult> running =
            ProcessRunner::run(ffmpeg, arguments, token, {}, duration, false,
                               [onProgress, base, span, firstShare](double f) {
                                   report(onProgress, base + span * firstShare * f);
                               });
        const ProcessResult stepped = co_await std::move(running);
        checkStatus(stepped);
        token->checkCancellation();

        if (levelling) {
            QCoro::Task<void> levelled = AudioLoudnessNormalizer::normalize(
                ffmpeg, raw, part, duration,
                [onProgress, base, span, firstShare](double f) {
                    report(onProgress, base + span * (firstShare + (1 - firstShare) * f));
                },
                token);
            co_await std::move(levelled);
            if (::unlink(QFile::encodeName(raw).constData()) != 0)
                throw FileSystemError(raw, errno);
        }
        list.push_back({QFileInfo(part).fileName(), std::nullopt, std::nullopt});
        done += duration;
    }

    const QString listPath = work.filePath(QStringLiteral("parts.ffconcat"));
    ConcatList::write(listPath, list);
    const QString result = work.filePath(QStringLiteral("result.") + plan.outputExtension);
    const QStringList arguments = VideoMergeCommands::join(plan, listPath, result);
    QCoro::Task<ProcessResult> joining =
        ProcessRunner::run(ffmpeg, arguments, token, {}, total, false, [onProgress](double f) {
            report(onProgress, partsShare + (1 - partsShare) * f);
        });
    const ProcessResult joined = co_await std::move(joining);
    checkStatus(joined);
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
