/*
 * Runs one audio replacement at a time as a chain of asynchronous jobs on the GUI thread.
 * prepare() has to come first, because without a context addFiles() and analyze() do nothing.
 * Recordings then enter through addFiles(), which starts runAnalysis(); that job builds the
 * reference sound if none is kept, aligns the recordings to it and publishes the analysis. apply()
 * hands a copy of that analysis to runStitch(), which renders a new file, checks it and passes it
 * to the commit callback. Both jobs share the token in `job`, and after the awaits in them they
 * test cancellation first and then token and context before they write to the model.
 */
#include "audioreplace/editing/AudioReplacementModel.h"

#include "audio/AudioReplacementError.h"
#include "audio/AudioReplacementService.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/PcmFile.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "render/BaseTimelineService.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace morvane {

namespace {

// Analyses and stitches share this one slot, so cancel() reaches whichever of them is running.
const QString jobSlot = QStringLiteral("replacement");

const QString preparingText = QStringLiteral("Готовлю звук оригинала…");
const QString analysedText = QStringLiteral("Проверьте позиции и непокрытые интервалы.");
const QString analysisFailedText = QStringLiteral("Анализ не завершён");
const QString stitchedText = QStringLiteral("Сшитый звук добавлен на таймлайн");
const QString stitchFailedText = QStringLiteral("Сшивка не завершена. Параметры сохранены.");

// Thrown inside a job that finds its replacement changed: it ends without a word.
struct StaleJob {};

// The longest a stitched file may differ from the video, in seconds, with room for the rounding
// of frames ÷ rate (a file exactly 2 ms longer must pass).
constexpr double lengthTolerance = 0.002 + 1e-9;

// The same recording under any name: links resolved, "." and ".." removed.
QString recordingKey(const QUrl& url) {
    // Used only to compare recordings; the list itself keeps the URLs as they were given.
    return OutputGuard::resolvedPath(url.toLocalFile());
}

// The default reference builder: the source must still be the file the replacement was opened
// for, before the build and after it.
QCoro::Task<QUrl> buildReference(AudioReplacementContext replacement, MediaTools tools,
                                 QString folder, CancellationTokenPtr token) {
    // A context without an identity skips this check and the one after the build.
    if (replacement.sourceIdentity &&
        AudioReplacementService::identity(replacement.sourceURL) != *replacement.sourceIdentity)
        throw AudioReplacementError(
            QStringLiteral("Исходное видео изменилось. Откройте замену звука заново."));
    QCoro::Task<QString> building = BaseTimelineService::audioReference(
        replacement.sourceURL.toLocalFile(), replacement.timeline, replacement.audioStreamIndex,
        tools, folder, token);
    const QString reference = co_await std::move(building);
    // The file may have changed while its sound was being read. Throwing here keeps the
    // reference's path from being returned, so runAnalysis() does not store it and the next
    // analysis builds a new one.
    if (replacement.sourceIdentity &&
        AudioReplacementService::identity(replacement.sourceURL) != *replacement.sourceIdentity)
        throw AudioReplacementError(
            QStringLiteral("Исходное видео изменилось во время подготовки звука."));
    co_return QUrl::fromLocalFile(reference);
}

// Puts the positions the user set by hand back into a new analysis, for every recording that is
// still the same file and can still play somewhere on the video.
void carryManualPositions(AudioReplacementAnalysis& result,
                          const std::vector<AudioReplacementFile>& manual) {
    for (const AudioReplacementFile& remembered : manual) {
        if (!remembered.alignedStart || !std::isfinite(*remembered.alignedStart))
            continue;
        // Both URL and identity have to agree: an offset found for one content means nothing for
        // another content under the same name.
        const auto found = std::find_if(result.files.begin(), result.files.end(),
                                        [&](const AudioReplacementFile& file) {
                                            return file.url == remembered.url &&
                                                   file.sourceIdentity == remembered.sourceIdentity;
                                        });
        if (found == result.files.end())
            continue;
        const double start = *remembered.alignedStart;
        // The recording must still overlap the video. With a video of 60 s and a recording of 20
        // s, a start of -5 ends at 15 and is kept, while -20 ends at 0 and 60 begins at the end,
        // so both are dropped. The negated comparisons also turn away NaN.
        if (found->status == AudioReplacementMatch::failed ||
            found->status == AudioReplacementMatch::silent ||
            !std::isfinite(found->sourceDuration) || !(found->sourceDuration > 0) ||
            !(start + found->sourceDuration > 0 && start < result.duration))
            continue;
        found->alignedStart = start;
        found->status = AudioReplacementMatch::matched;
        // The issue is carried along because analyze() recognises hand-set positions by it;
        // without it the position would be lost at the analysis after this one.
        found->issue = remembered.issue;
    }
}

// The first record with `id`; end() when none.
std::vector<AudioReplacementFile>::iterator recordWith(std::vector<AudioReplacementFile>& files,
                                                       const QUuid& id) {
    // The iterator points into the vector passed in, so callers search the copy they are about to
    // change and use the result before erasing from it.
    return std::find_if(files.begin(), files.end(),
                        [&id](const AudioReplacementFile& file) { return file.id == id; });
}

// Throws unless the file has frames and its length agrees with the video's. At 48000 Hz and a
// video of 10 s, 480096 frames give 10.002 s and pass; one frame more is already too long.
void checkStitchedFile(const QString& path, double duration) {
    const PcmFile file = PcmFile::open(path);
    const double length =
        file.sampleRate() > 0 ? double(file.frameCount()) / double(file.sampleRate()) : 0.0;
    // Written as a negated "within tolerance" so that a NaN duration fails too. A sample rate of 0
    // counts as length 0, which fails for any video longer than the tolerance.
    if (file.frameCount() <= 0 || !(std::abs(length - duration) <= lengthTolerance))
        throw AudioReplacementError(
            QStringLiteral("Длительность сшитого звука не совпала с видео."));
}

} // namespace

// The services are kept in replaceable function members, and the jobs call whatever those members
// hold when they reach them.
AudioReplacementModel::AudioReplacementModel(const EditorDialogs& editorDialogs,
                                             std::optional<QString> output)
    : analyzer(&AudioReplacementService::analyze), renderer(&AudioReplacementService::render),
      referenceBuilder(&buildReference), locateTools(&ToolLocator::locateMediaTools),
      dialogs(editorDialogs), outputDirectory(std::move(output)) {}

AudioReplacementModel::~AudioReplacementModel() {
    // Lets a running analysis or stitch stop its programs before the work folder goes.
    jobs.drain(std::chrono::seconds(30));
}

// The sets can differ because addFiles() extends the list before the analysis has succeeded. If a
// and b are analysed and c is added but its analysis fails, the old analysis of two files stays
// beside a list of three, and this returns false.
bool AudioReplacementModel::canApply() const {
    if (isWorking() || !analysis->has_value() || inputURLs->empty())
        return false;
    std::set<QString> analysed;
    // The arrow on the published value itself reaches the optional, as in has_value() above; get()
    // followed by the arrow reaches the analysis inside it.
    for (const AudioReplacementFile& file : analysis.get()->files)
        analysed.insert(recordingKey(file.url));
    std::set<QString> listed;
    for (const QUrl& url : inputURLs.get())
        listed.insert(recordingKey(url));
    return analysed == listed;
}

// ---------------------------------------------------------------------------------------------
// The replacement

void AudioReplacementModel::prepare(AudioReplacementContext replacement, Commit callback) {
    // The old job has to be made stale before the new context and callback are stored.
    close();
    context = std::move(replacement);
    commit = std::move(callback);
    // Set last, because close() goes through cancel(), which leaves a cancellation text in the
    // status.
    status = initialStatus;
}

// This can also run inside the commit call of runStitch(), when the editor hides the window. The
// stitch then finds its token replaced and leaves the model alone.
void AudioReplacementModel::close() {
    // Comes first so that the running job is told to stop and its token is replaced before the
    // state it works for is cleared.
    cancel();
    context = std::nullopt;
    analysis = std::nullopt;
    inputURLs = {};
    commit = nullptr;
    error = std::nullopt;
    progress = 0.0;
    // The reference was built in the work folder, so the two are forgotten together; a URL kept
    // past the folder would make the next replacement skip building its own.
    referenceURL = std::nullopt;
    workDirectory.reset();
}

void AudioReplacementModel::chooseFiles() {
    if (isWorking())
        return;
    const QStringList chosen = dialogs.choosePanelFiles(
        {QStringLiteral("Записи для замены звука"), QStringLiteral("Добавить"), {}, {}});
    if (chosen.isEmpty())
        return;
    std::vector<QUrl> urls;
    for (const QString& path : chosen)
        urls.push_back(QUrl::fromLocalFile(path));
    // addFiles() tests the working state and the context again after the panel has returned.
    addFiles(urls);
}

void AudioReplacementModel::addFiles(const std::vector<QUrl>& urls) {
    if (isWorking() || !context->has_value())
        return;
    std::vector<QUrl> list = inputURLs;
    std::set<QString> known;
    for (const QUrl& url : list)
        known.insert(recordingKey(url));
    // insert() reports false for a key already present, which drops repeats of listed recordings
    // as well as repeats within `urls`.
    for (const QUrl& url : urls)
        if (url.isLocalFile() && known.insert(recordingKey(url)).second)
            list.push_back(url);
    // Assigned only on a real change, so that adding known files does not replace the published
    // list.
    if (list != inputURLs.get())
        inputURLs = std::move(list);
    // Runs even when nothing new was added, so choosing a listed recording again repeats an
    // analysis that failed or was cancelled.
    if (!inputURLs->empty())
        analyze();
}

// Takes the recording out of both the analysis and the list, so canApply() stays true if it was
// true and another recording remains.
void AudioReplacementModel::removeFile(const QUuid& id) {
    if (isWorking() || !analysis->has_value())
        return;
    AudioReplacementAnalysis changed = *analysis.get();
    const auto found = recordWith(changed.files, id);
    if (found == changed.files.end())
        return;
    // The key is read before the erase, which invalidates `found`.
    const QString removed = recordingKey(found->url);
    std::erase_if(changed.files, [&id](const AudioReplacementFile& file) { return file.id == id; });
    std::vector<QUrl> list = inputURLs;
    std::erase_if(list, [&removed](const QUrl& url) { return recordingKey(url) == removed; });
    inputURLs = std::move(list);
    analysis = std::move(changed);
}

void AudioReplacementModel::setPosition(const QUuid& id, double start) {
    if (isWorking() || !analysis->has_value() || !std::isfinite(start))
        return;
    AudioReplacementAnalysis changed = *analysis.get();
    const auto found = recordWith(changed.files, id);
    if (found == changed.files.end())
        return;
    // Parts outside the video are allowed as long as some of the recording plays inside it: 20 s
    // placed at -19.5 still sound for half a second and are accepted.
    if (!(found->sourceDuration > 0 && start < changed.duration &&
          start + found->sourceDuration > 0))
        return;
    // A recording without a usable signal cannot be turned into a match by placing it.
    if (found->status == AudioReplacementMatch::failed ||
        found->status == AudioReplacementMatch::silent)
        return;
    found->alignedStart = start;
    found->status = AudioReplacementMatch::matched;
    // This text is also the mark by which analyze() collects the positions to carry over; changing
    // it here alone would let the next analysis overwrite them.
    found->issue = manualIssue;
    analysis = std::move(changed);
}

void AudioReplacementModel::cancel() {
    // Renewed before the job is told to stop, so whatever the stop sets off already finds its
    // token stale.
    job = QUuid::createUuid();
    jobs.cancel(jobSlot);
    // The flags are cleared here because a job with a replaced token returns before it would clear
    // them itself.
    isAnalyzing = false;
    isRendering = false;
    status = analysis->has_value()
                 ? QStringLiteral("Операция отменена. Результат анализа сохранён.")
                 : QStringLiteral("Анализ отменён. Можно повторить.");
}

// ---------------------------------------------------------------------------------------------
// Jobs

std::optional<MediaTools> AudioReplacementModel::availableTools() {
    const MediaTools tools = locateTools();
    if (tools.isComplete())
        return tools;
    error = QStringLiteral("Не найдены FFmpeg / FFprobe.");
    return std::nullopt;
}

QString AudioReplacementModel::makeWorkDirectory() {
    // Later analyses of the same replacement get the same folder, where the kept reference sound
    // was built.
    if (!workDirectory)
        workDirectory = TemporaryFolder::makeWorkFolder(workFolderPrefix);
    return workDirectory->path();
}

bool AudioReplacementModel::isCurrent(const QUuid& token,
                                      const AudioReplacementContext& replacement) const {
    // An empty optional never equals a value, so a closed replacement is never current.
    return job == token && context.get() == replacement;
}

AudioReplacementModel::Progress AudioReplacementModel::progressHandler(const QUuid& token) {
    const QPointer<AudioReplacementModel> self(this);
    return [self, token](double fraction, const QString& message) {
        postToGuiThread(self, [self, token, fraction, message] {
            // A finished job leaves its token in place, so the token alone would let a late report
            // overwrite the final status; the working test stops that.
            if (self->job != token || !self->isWorking())
                return;
            // clamp() would pass NaN through, since each comparison with it is false, so it is
            // mapped to 0 first. A fraction of 1.3 becomes 1.
            self->progress = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
            self->status = message;
        });
    };
}

void AudioReplacementModel::analyze() {
    if (isWorking() || !context->has_value() || inputURLs->empty())
        return;
    // Looked up before any state changes, so a missing tool leaves the token, the progress and the
    // earlier analysis as they were.
    const std::optional<MediaTools> tools = availableTools();
    if (!tools)
        return;
    job = QUuid::createUuid();
    error = std::nullopt;
    isAnalyzing = true;
    progress = 0.0;
    // Collected now, because the new result replaces the records that hold these positions.
    std::vector<AudioReplacementFile> manual;
    if (analysis->has_value())
        std::copy_if(analysis.get()->files.begin(), analysis.get()->files.end(),
                     std::back_inserter(manual),
                     [](const AudioReplacementFile& file) { return file.issue == manualIssue; });
    jobs.start(jobSlot, [this, token = job, replacement = *context.get(), tools = *tools,
                         recordings = inputURLs.get(),
                         manual = std::move(manual)](CancellationTokenPtr stop) {
        // The coroutine takes its arguments by value, so its frame owns copies that last across
        // its suspensions.
        return runAnalysis(token, replacement, tools, recordings, manual, std::move(stop));
    });
}

QCoro::Task<void> AudioReplacementModel::runAnalysis(QUuid token,
                                                     AudioReplacementContext replacement,
                                                     MediaTools tools, std::vector<QUrl> recordings,
                                                     std::vector<AudioReplacementFile> manual,
                                                     CancellationTokenPtr stop) {
    // Goes null when the model is destroyed, which the check after the handlers relies on.
    const QPointer<AudioReplacementModel> self(this);
    std::optional<QString> failure;
    try {
        const QString folder = makeWorkDirectory();
        status = preparingText;
        // Only the first successful build of a replacement is paid for; later analyses reuse its
        // file.
        if (!referenceURL) {
            QCoro::Task<QUrl> building = referenceBuilder(replacement, tools, folder, stop);
            const QUrl built = co_await std::move(building);
            // A cancelled job never touches the model, which may be gone.
            stop->checkCancellation();
            if (!isCurrent(token, replacement))
                throw StaleJob();
            // Stored only after both checks, so a cancelled or stale build leaves it empty and the
            // next analysis builds again.
            referenceURL = built;
        }
        // Stream 0 belongs to the newly built reference; the context's own stream index was needed
        // only for building it.
        QCoro::Task<AudioReplacementAnalysis> analysing =
            analyzer(*referenceURL, 0, replacement.duration, recordings, *tools.ffmpeg,
                     *tools.ffprobe, folder, progressHandler(token), stop);
        AudioReplacementAnalysis result = co_await std::move(analysing);
        stop->checkCancellation();
        if (!isCurrent(token, replacement))
            throw StaleJob();
        // Done before publishing, so observers do not see hand-set recordings jump to the
        // analyser's positions and back.
        carryManualPositions(result, manual);
        analysis = std::move(result);
        progress = 1.0;
        status = analysedText;
    } catch (const CancelledError&) {
    } catch (const StaleJob&) {
    } catch (const std::exception& thrown) {
        // Only remembered here; it reaches the model after the check below has shown that the job
        // may still write.
        failure = describeError(thrown);
    }
    // The order matters: cancellation and the pointer are tested before `job`, which is a member
    // of a model that may be gone. A stale job must also leave isAnalyzing alone, since a newer
    // job may have set it.
    if (stop->isCancelled() || !self || job != token)
        co_return;
    if (failure) {
        // The earlier analysis is kept, so it can still be applied if it covers exactly the listed
        // recordings.
        error = failure;
        status = analysisFailedText;
    }
    isAnalyzing = false;
}

void AudioReplacementModel::apply(bool fillGapsFromOriginal) {
    if (!canApply() || !analysis->has_value() || !context->has_value())
        return;
    const std::optional<MediaTools> tools = availableTools();
    if (!tools)
        return;
    // Returns without an error or a status, so the caller has to offer filling when the plan has
    // gaps.
    if (!fillGapsFromOriginal && !analysis.get()->plan().gaps.empty())
        return;
    job = QUuid::createUuid();
    isRendering = true;
    error = std::nullopt;
    progress = 0.0;
    // The job gets its own copy of the analysis, so what it renders is the state at this moment.
    jobs.start(jobSlot, [this, token = job, replacement = *context.get(), planned = *analysis.get(),
                         fillGapsFromOriginal, tools = *tools](CancellationTokenPtr stop) {
        return runStitch(token, replacement, planned, fillGapsFromOriginal, tools, std::move(stop));
    });
}

QCoro::Task<void> AudioReplacementModel::runStitch(QUuid token, AudioReplacementContext replacement,
                                                   AudioReplacementAnalysis planned, bool fillGaps,
                                                   MediaTools tools, CancellationTokenPtr stop) {
    const QPointer<AudioReplacementModel> self(this);
    // The result file until the editor took it: removed on every other way out.
    std::optional<QString> marked;
    // The result file, which a failure for want of room names (describeError).
    QString writing;
    std::optional<QString> failure;
    try {
        const QString folder = outputDirectory.value_or(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/Morvane/ImportedAudio"));
        if (!QDir().mkpath(folder))
            throw FileSystemError(folder, QStringLiteral("не удалось создать папку"));
        // A fresh UUID gives each stitch its own name, so the clean-up below removes only what
        // this job wrote.
        const QString output =
            QDir(folder).filePath(QStringLiteral("Сшитый звук-") + Uuid::text(QUuid::createUuid()) +
                                  QStringLiteral(".wav"));
        // Marked before rendering starts, so that a partly written file is removed as well.
        marked = output;
        writing = output;
        QCoro::Task<QUrl> stitching = renderer(planned, QUrl::fromLocalFile(output), fillGaps,
                                               *tools.ffmpeg, progressHandler(token), stop);
        const QUrl returned = co_await std::move(stitching);
        stop->checkCancellation();
        if (!isCurrent(token, replacement))
            throw StaleJob();
        // The check and the commit below use `output`, so a renderer that reports another file
        // counts as failed.
        if (!returned.isLocalFile() ||
            QDir::cleanPath(returned.toLocalFile()) != QDir::cleanPath(output))
            throw AudioReplacementError(QStringLiteral("Неверный путь результата сшивки."));
        // Comes before the commit, so a file of the wrong length does not reach the timeline.
        checkStitchedFile(output, replacement.duration);
        // The editor's callback closes the replacement when it takes the file, which replaces
        // the callback while it runs: call a copy.
        const Commit callback = commit;
        // A missing callback counts as a refusal. The throw leaves `marked` set, so the file is
        // deleted below.
        if (!callback || !callback(output, replacement))
            throw AudioReplacementError(
                QStringLiteral("Монтаж изменился. Откройте замену звука заново."));
        // The file belongs to the timeline now, whatever the token says.
        marked.reset();
        // If the editor closed the replacement while taking the file, the token is new and the
        // status of the closed model stays untouched.
        if (job == token) {
            progress = 1.0;
            status = stitchedText;
        }
    } catch (const CancelledError&) {
    } catch (const StaleJob&) {
    } catch (const std::exception& thrown) {
        failure = describeError(thrown, writing);
    }
    // Stands before the check for staleness and uses only a local, so cancelled and stale stitches
    // remove their file too.
    if (marked)
        QFile::remove(*marked);
    if (stop->isCancelled() || !self || job != token)
        co_return;
    if (failure) {
        error = failure;
        status = stitchFailedText;
    }
    isRendering = false;
}

} // namespace morvane
