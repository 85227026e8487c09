/*
 * Keeps the list of videos to join and runs its two long jobs, inspecting added files and
 * exporting the joined one, as coroutines in a single job slot. Each job raises its busy flag
 * before it starts and lowers it as its last step, and the list commands refuse to act in between.
 * A job works with two tokens: `stop`, which cancel() reaches through `task`, and the registry's
 * own, whose cancellation means the model may be gone. After every await the registry's token is
 * therefore checked before a member is touched again. List edits are made on a copy of `sources`
 * that is then assigned whole.
 */
#include "merge/editing/VideoMergeModel.h"

#include "core/MorvaneError.h"
#include "merge/VideoMergeService.h"
#include "merge/editing/VideoMergeOutputName.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace morvane {

namespace {

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// How awaited work that threw ended: stopped, or failed with a message for the user.
struct Failure {
    bool cancelled = false;
    QString message;
};

// `output`: the file the work writes for the user (describeError).
std::optional<Failure> failureOf(const std::exception_ptr& thrown, const QString& output = {}) {
    // A null pointer means the work succeeded; it must not reach std::rethrow_exception, which
    // requires an exception.
    if (!thrown)
        return std::nullopt;
    try {
        std::rethrow_exception(thrown);
    } catch (const CancelledError&) {
        return Failure{true, {}};
    } catch (const std::exception& error) {
        return Failure{false, describeError(error, output)};
    }
}

} // namespace

VideoMergeModel::Service VideoMergeModel::Service::standard() {
    return {&VideoMergeService::inspect, &VideoMergeService::exportPlan};
}

VideoMergeModel::VideoMergeModel()
    : normalizeAudio(this, Topic::document, false,
                     [this](const bool&) { outputURL = std::nullopt; }),
      locateTools(&ToolLocator::locateMediaTools) {}

VideoMergeModel::~VideoMergeModel() {
    // Stops a running ffprobe or ffmpeg and lets a join remove its work folder.
    jobs.drain(std::chrono::seconds(30));
}

// ---------------------------------------------------------------------------------------------
// Worked out on every read

std::optional<VideoMergePlan> VideoMergeModel::plan() const {
    // The plan's constructor throws when the list cannot be joined; here that becomes an empty
    // result, which canExport() reads as "no".
    try {
        return VideoMergePlan(sources.get(), mode.get(), normalizeAudio.get());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QStringList VideoMergeModel::reasons() const {
    return VideoMergePlan::incompatibilities(sources.get());
}

bool VideoMergeModel::canExport() const {
    // The flags come first, so that while work runs neither a plan is built nor the tools are
    // looked up.
    return !isAnalyzing && !isExporting && plan() && locateTools().isComplete();
}

// ---------------------------------------------------------------------------------------------
// The list

void VideoMergeModel::prepare(std::optional<QString> newFolder,
                              std::optional<QString> initialFile) {
    folder = std::move(newFolder);
    // Only an empty list takes the initial file, so showing the window again does not add the open
    // video a second time.
    if (sources->empty() && initialFile)
        add({*initialFile});
}

void VideoMergeModel::add(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    addURLs(urls);
}

void VideoMergeModel::addURLs(const QList<QUrl>& urls) {
    if (isWorking() || urls.isEmpty())
        return;
    // This one lookup serves the whole run. Only ffprobe is required here; a missing ffmpeg shows
    // up later, in canExport().
    const MediaTools tools = locateTools();
    if (!tools.ffprobe) {
        error = MorvaneError::missingTool(QStringLiteral("ffprobe")).errorDescription();
        return;
    }
    // Raised before the job starts, so a second command is already refused while the first file
    // waits for its inspection.
    isAnalyzing = true;
    error = std::nullopt;
    outputURL = std::nullopt;
    progress = 0.0;
    const CancellationTokenPtr stop = task = CancellationToken::create();
    jobs.start(jobSlot, [this, urls, tools, stop](CancellationTokenPtr token) {
        return runAdd(urls, tools, stop, std::move(token));
    });
}

QCoro::Task<void> VideoMergeModel::runAdd(QList<QUrl> urls, MediaTools tools,
                                          CancellationTokenPtr stop, CancellationTokenPtr token) {
    // The link goes one way: the registry's cancellation also stops the work, but the user's stop
    // leaves the registry's token alone. That difference tells runAdd whether the model is still
    // there to receive a final status.
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    QStringList failures;
    const qsizetype count = urls.size();
    for (qsizetype position = 1; position <= count; ++position) {
        if (stop->isCancelled())
            break;
        const QUrl& url = urls[position - 1];
        const QString name = url.fileName();
        status = QStringLiteral("Проверяю %1 / %2 · %3").arg(position).arg(count).arg(name);
        std::optional<MergeSource> source;
        std::exception_ptr thrown;
        // The exception is only stored here and turned into a message later, because the check of
        // the registry's token has to come before any use of the model.
        try {
            source = co_await service.inspect(url, tools, stop);
            // A stop that arrived while the inspection was finishing discards this file, even
            // though it was read.
            stop->checkCancellation();
        } catch (...) {
            thrown = std::current_exception();
        }
        // The model may be gone once the registry's token is cancelled.
        if (token->isCancelled())
            co_return;
        const std::optional<Failure> failure = failureOf(thrown);
        // A stop ends the loop but keeps the entries appended so far; any other failure is noted
        // and the next file is tried.
        if (failure && failure->cancelled)
            break;
        if (failure) {
            failures << QStringLiteral("«") + name + QStringLiteral("»: ") + failure->message;
        } else {
            // Without a failure inspect has returned, so `source` holds a value.
            std::vector<MergeSource> list = sources;
            list.push_back(std::move(*source));
            sources = std::move(list);
        }
        // Failed files count as well: after the second of four files this is 0.5, whether or not
        // either was added.
        progress = double(position) / double(count);
    }
    if (failures.isEmpty())
        error = std::nullopt;
    else
        error = failures.join(QStringLiteral("\n\n"));
    // The number is the length of the whole list, including entries from earlier adds.
    status = stop->isCancelled()
                 ? QStringLiteral("Добавление остановлено")
                 : QString::number(sources->size()) + QStringLiteral(" видео в списке");
    isAnalyzing = false;
}

void VideoMergeModel::chooseFiles() {
    if (isWorking())
        return;
    // A cancelled panel gives no paths, and addURLs() then returns before it clears the error or
    // the last output.
    add(dialogs.chooseFiles());
}

void VideoMergeModel::remove(const QUuid& id) {
    if (isWorking())
        return;
    std::vector<MergeSource> list = sources;
    std::erase_if(list, [&id](const MergeSource& source) { return source.id == id; });
    sources = std::move(list);
    outputURL = std::nullopt;
}

void VideoMergeModel::clear() {
    if (isWorking())
        return;
    sources = {};
    outputURL = std::nullopt;
    error = std::nullopt;
}

int VideoMergeModel::indexOf(const QUuid& id) const {
    const auto found = std::find_if(sources->begin(), sources->end(),
                                    [&id](const MergeSource& source) { return source.id == id; });
    return found == sources->end() ? -1 : int(found - sources->begin());
}

void VideoMergeModel::move(const QUuid& id, int offset) {
    if (isWorking())
        return;
    const int index = indexOf(id);
    if (index < 0)
        return;
    // Computed in 64 bits, so a large `offset` cannot overflow int. Index 0 with offset -1 gives
    // -1 and is refused.
    const qint64 target = qint64(index) + offset;
    if (target < 0 || target >= qint64(sources->size()))
        return;
    std::vector<MergeSource> list = sources;
    // Only the two entries change places: in A B C, moving A by 2 gives C B A.
    std::swap(list[std::size_t(index)], list[std::size_t(target)]);
    sources = std::move(list);
    outputURL = std::nullopt;
}

void VideoMergeModel::move(const QUuid& id, const QUuid& target) {
    if (isWorking() || id == target)
        return;
    const int from = indexOf(id);
    const int to = indexOf(target);
    if (from < 0 || to < 0)
        return;
    std::vector<MergeSource> list = sources;
    // `to` is measured before the erase and deliberately not adjusted after it, so the entry lands
    // on the target's old index. In A B C D, A moved to C gives B C A D, and D moved to B gives A
    // D B C. For the last index the insertion point is the end of the shortened list.
    MergeSource moved = std::move(list[std::size_t(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(moved));
    sources = std::move(list);
    outputURL = std::nullopt;
}

void VideoMergeModel::selectAudio(int streamIndex, const QUuid& sourceID) {
    if (isWorking())
        return;
    const int index = indexOf(sourceID);
    if (index < 0)
        return;
    std::vector<MergeSource> list = sources;
    MergeSource& source = list[std::size_t(index)];
    if (streamIndex == -1) {
        source.audioIndex = std::nullopt;
    } else {
        // The number is compared with each stream's own index, not its position in `audio`. An
        // unknown one returns before anything is assigned, so the last output is kept too.
        const bool known = std::any_of(
            source.audio.begin(), source.audio.end(),
            [streamIndex](const MergeStream& stream) { return stream.index == streamIndex; });
        if (!known)
            return;
        source.audioIndex = streamIndex;
    }
    sources = std::move(list);
    outputURL = std::nullopt;
}

void VideoMergeModel::chooseFolder() {
    if (isWorking())
        return;
    if (const std::optional<QString> chosen = dialogs.chooseFolder(folder))
        folder = *chosen;
}

// ---------------------------------------------------------------------------------------------
// The join

void VideoMergeModel::presentExport() {
    if (!canExport())
        return;
    const std::optional<VideoMergePlan> joined = plan();
    if (!joined)
        return;
    const QString start =
        folder->value_or(QFileInfo(joined->sources.front().url.toLocalFile()).absolutePath());
    // Hidden entries and system ones, such as dangling links, are listed too, because exportPlan
    // refuses any output path that already exists, links included.
    const QStringList existing =
        QDir(start).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    const QString name = VideoMergeOutputName::proposed(existing, joined->outputExtension);
    if (const std::optional<QString> chosen = dialogs.save(start, name, joined->outputExtension))
        exportTo(*chosen);
}

void VideoMergeModel::exportTo(const QString& output) {
    // Checked again, since this can be called without the panel and things may have changed while
    // the panel was open.
    if (!canExport())
        return;
    std::optional<VideoMergePlan> joined = plan();
    // The tools are looked up anew, so the result can differ from the one canExport() saw and is
    // tested itself.
    const std::optional<QString> ffmpeg = locateTools().ffmpeg;
    if (!joined || !ffmpeg)
        return;
    isExporting = true;
    error = std::nullopt;
    outputURL = std::nullopt;
    progress = 0.0;
    // Levelling is tested first, so its text also shows for a lossless plan.
    if (joined->normalizeAudio)
        status = QStringLiteral("Измеряю и выравниваю громкость…");
    else if (joined->mode == VideoMergeMode::lossless)
        status = QStringLiteral("Склеиваю без потерь…");
    else
        status = QStringLiteral("Собираю совместимый MP4…");
    const CancellationTokenPtr stop = task = CancellationToken::create();
    // The lambda is no coroutine itself: runExport takes its arguments by value, so its frame owns
    // them across every suspension.
    jobs.start(jobSlot, [this, ffmpeg = *ffmpeg, joined = std::move(*joined), output,
                         stop](CancellationTokenPtr token) {
        return runExport(ffmpeg, joined, output, stop, std::move(token));
    });
}

QCoro::Task<void> VideoMergeModel::runExport(QString ffmpeg, VideoMergePlan joined, QString output,
                                             CancellationTokenPtr stop,
                                             CancellationTokenPtr token) {
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    // Reports may come from any thread; each is applied on the GUI thread while the model lives.
    const QPointer<VideoMergeModel> self(this);
    auto onProgress = [self](double value) {
        postToGuiThread(self, [self, value] { self->applyProgress(value); });
    };
    std::exception_ptr thrown;
    try {
        co_await service.exportPlan(ffmpeg, std::move(joined), output, onProgress, stop);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (token->isCancelled())
        co_return;
    const std::optional<Failure> failure = failureOf(thrown, output);
    if (failure && failure->cancelled) {
        status = QStringLiteral("Склейка отменена");
    } else if (failure) {
        error = failure->message;
        status = QStringLiteral("Не удалось склеить видео");
    } else {
        // The chosen folder becomes the one proposed next time. Progress is set here because the
        // last posted report may still be queued, and it is dropped once isExporting is false.
        outputURL = output;
        folder = QFileInfo(output).absolutePath();
        progress = 1.0;
        status = QStringLiteral("Готово · ") + fileName(output);
    }
    isExporting = false;
}

void VideoMergeModel::applyProgress(double value) {
    if (!isExporting || std::isnan(value))
        return;
    // Within a join the bar never moves back: a report of 0.45 after 0.5 leaves 0.5. exportTo()
    // resets it to 0 for the next one.
    progress = std::max(progress.get(), value);
}

void VideoMergeModel::cancel() {
    // This only asks for the stop; the busy flag stays up until the coroutine has wound down.
    if (task)
        task->cancel();
}

void VideoMergeModel::revealOutput() {
    if (outputURL->has_value())
        dialogs.reveal(*outputURL.get());
}

} // namespace morvane
