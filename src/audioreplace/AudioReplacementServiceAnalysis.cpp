/*
 * Places recordings on the timeline of a video's own sound and gives each one a status. The
 * reference sound is decoded and profiled once, then duplicate URLs are dropped and the recordings
 * are taken one after another against that shared profile. Each passes through inspection,
 * decoding, profiling and a coarse match, with a fine match added when the coarse one is weak or
 * ambiguous. A recording's failure is stored in its own record and the loop goes on, whereas
 * cancellation or trouble with the reference ends the whole analysis. File identities are taken
 * before decoding and compared again at the end, so results from a file found changed are not
 * passed off as good.
 */
#include "audio/AudioReplacementError.h"
#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixService.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "platform/ErrorDescription.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace morvane::AudioReplacementService {

namespace {

// The longest video and the longest recording that are analysed, in seconds.
constexpr double longestInput = 86400;
// The smallest lead of the best position over the next one that counts as unambiguous.
constexpr double unambiguousMargin = 0.055;

// Gives different spellings of one local path the same URL, so that duplicates compare equal:
// /a/./b.wav becomes /a/b.wav. The cleaning is purely textual, so a symbolic link and its target
// stay distinct.
QUrl standardized(const QUrl& url) {
    return url.isLocalFile() ? QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile())) : url;
}

// Sets the outcome of a search on the record: its position and score, and the status.
void classify(AudioReplacementFile& file, const Match& match) {
    // Stored before the verdict, so an unmatched record still carries the best position if the
    // search gave one.
    file.alignedStart = match.offset;
    file.confidence = match.score;
    // Tested before the margin: a score that is too low is unmatched however clearly it leads. A
    // score exactly at the minimum passes.
    if (!match.offset || match.score < match.minimumScore) {
        file.status = AudioReplacementMatch::unmatched;
        file.issue = QStringLiteral(
            "Недостаточно общего звука с видео. Укажите позицию вручную или исключите файл.");
    } else if (match.margin < unambiguousMargin) {
        // With a sufficient score, a lead of 0.05 over the next position ends here, while 0.06
        // counts as matched.
        file.status = AudioReplacementMatch::ambiguous;
        file.issue =
            QStringLiteral("Есть несколько похожих мест. Проверьте и подтвердите позицию.");
    } else {
        file.status = AudioReplacementMatch::matched;
        file.issue.reset();
    }
}

// Built once per analysis and only read by the recordings: the coarse matcher takes the profile,
// the fine one the decoded signal and the duration.
struct Reference {
    QString signal;
    Profile profile;
    double duration = 0;
};

// Fills `file` step by step; a failure leaves what was set and is the caller's to record.
QCoro::Task<void> analyzeRecording(AudioReplacementFile& file, const Reference& reference,
                                   QString ffmpeg, QString ffprobe, QString directory,
                                   CancellationTokenPtr token, const Matchers& matchers) {
    const QString path = file.url.toLocalFile();
    auto inspecting = VideoAudioMixService::inspect(path, ffprobe, token);
    const VideoAudioSourceInfo info = co_await std::move(inspecting);
    // Checked before decoding, so an overlong recording costs only the inspection. Exactly 86400
    // seconds is still accepted.
    if (info.duration > longestInput)
        throw AudioReplacementError(
            QStringLiteral("Запись длиннее 24 часов: разделите её перед автоматическим анализом."));
    file.sourceDuration = info.duration;
    file.sourceStreamIndex = int(info.streamIndex);
    // Must be taken before decoding starts, so that the comparison at the end covers all the time
    // in which the file is read.
    file.sourceIdentity = identity(file.url);

    auto decoding = decodeAnalysis(path, info.streamIndex, ffmpeg, directory, token);
    const QString signal = co_await std::move(decoding);
    auto profiling = profiled(signal, info.duration, token);
    const Profile candidate = co_await std::move(profiling);
    file.activeRanges = candidate.activeRanges;

    if (candidate.activeRanges.empty()) {
        file.status = AudioReplacementMatch::silent;
        file.issue = QStringLiteral("Различимый звук в записи не найден.");
    } else {
        // The closure refers to locals of this coroutine and to the caller's objects, so the work
        // has to be awaited before any of them goes away.
        auto coarse = work(
            [&matchers, &reference, &candidate](const CancellationToken& t) {
                return matchers.coarse(reference.profile, candidate, t);
            },
            token);
        Match chosen = co_await std::move(coarse);
        // A coarse result with a sufficient score and a margin of 0.10 is final; with a margin of
        // 0.03 the fine matcher runs as well.
        if (chosen.score < chosen.minimumScore || chosen.margin < unambiguousMargin) {
            auto fine = work(
                [&matchers, &reference, &candidate, signal](const CancellationToken& t) {
                    return matchers.fine(reference.signal, signal, reference.duration, candidate,
                                         t);
                },
                token);
            const Match refined = co_await std::move(fine);
            // A fine result below its own minimum is discarded and the coarse one stands, so an
            // ambiguous coarse match stays ambiguous instead of becoming unmatched.
            if (refined.score >= refined.minimumScore)
                chosen = refined;
        }
        classify(file, chosen);
    }

    // Applies to silent recordings too. The fields set so far remain when this throws, and the
    // caller replaces the status.
    if (identity(file.url) != file.sourceIdentity)
        throw AudioReplacementError(
            QStringLiteral("Файл изменился во время анализа. Повторите анализ."));
}

} // namespace

QCoro::Task<AudioReplacementAnalysis> analyze(QUrl referenceURL, int referenceStreamIndex,
                                              double duration, std::vector<QUrl> audioURLs,
                                              QString ffmpeg, QString ffprobe,
                                              QString workDirectory, Progress onProgress,
                                              CancellationTokenPtr token) {
    auto analysing =
        analyze(std::move(referenceURL), referenceStreamIndex, duration, std::move(audioURLs),
                std::move(ffmpeg), std::move(ffprobe), std::move(workDirectory),
                std::move(onProgress), std::move(token), Matchers{});
    co_return co_await std::move(analysing);
}

QCoro::Task<AudioReplacementAnalysis> analyze(QUrl referenceURL, int referenceStreamIndex,
                                              double duration, std::vector<QUrl> audioURLs,
                                              QString ffmpeg, QString ffprobe,
                                              QString workDirectory, Progress onProgress,
                                              CancellationTokenPtr token, Matchers matchers) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // durations.
    if (!(duration > 0) || !std::isfinite(duration) || duration > longestInput)
        throw AudioReplacementError(QStringLiteral(
            "Для автосинхронизации нужно видео длительностью до 24 часов с исходным звуком."));
    std::error_code failure;
    std::filesystem::create_directories(QFile::encodeName(workDirectory).toStdString(), failure);
    if (failure)
        throw FileSystemError(workDirectory, failure.value());
    const QString referenceIdentity = identity(referenceURL);
    report(onProgress, 0, QStringLiteral("Анализирую исходный звук…"));

    Reference reference;
    reference.duration = duration;
    auto decoding = decodeAnalysis(referenceURL.toLocalFile(), referenceStreamIndex, ffmpeg,
                                   workDirectory, token);
    reference.signal = co_await std::move(decoding);
    auto profiling = profiled(reference.signal, duration, token);
    reference.profile = co_await std::move(profiling);
    // Nothing can be placed against a silent reference, so this ends the analysis before any
    // recording is opened.
    if (reference.profile.activeRanges.empty())
        throw AudioReplacementError(QStringLiteral("В исходном видео нет различимого звука. "
                                                   "Автоматически определить позиции записей "
                                                   "нельзя."));

    // Keeps the first occurrence of each URL, in the order given.
    std::vector<QUrl> recordings;
    for (const QUrl& url : audioURLs)
        if (const QUrl clean = standardized(url);
            std::find(recordings.begin(), recordings.end(), clean) == recordings.end())
            recordings.push_back(clean);

    AudioReplacementAnalysis analysis;
    analysis.referenceURL = referenceURL;
    analysis.referenceStreamIndex = referenceStreamIndex;
    analysis.referenceIdentity = referenceIdentity;
    analysis.duration = duration;
    const std::size_t n = recordings.size();
    for (std::size_t i = 0; i < n; ++i) {
        token->checkCancellation();
        // Recordings share the range from 0.1 up to 0.95: with four of them the reports are 0.1,
        // 0.3125, 0.525 and 0.7375.
        report(onProgress, double(i) * 0.85 / double(std::max<std::size_t>(n, 1)) + 0.1,
               QStringLiteral("Сопоставляю %1 из %2: %3")
                   .arg(i + 1)
                   .arg(n)
                   .arg(QFileInfo(recordings[i].path()).fileName()));
        AudioReplacementFile file;
        file.url = recordings[i];
        file.status = AudioReplacementMatch::failed;
        try {
            // The coroutine writes into the local record by reference, so it is awaited within the
            // same iteration, before the record is moved into the results.
            auto analysing =
                analyzeRecording(file, reference, ffmpeg, ffprobe, workDirectory, token, matchers);
            co_await std::move(analysing);
        } catch (const CancelledError&) {
            // This handler has to stay ahead of the general one, which could otherwise record a
            // cancellation as a failed file and carry on.
            throw;
        } catch (const std::exception& error) {
            // Set again because classification may already have marked the record as matched
            // before the closing identity check threw.
            file.status = AudioReplacementMatch::failed;
            file.issue = describeError(error);
        }
        analysis.files.push_back(std::move(file));
    }

    token->checkCancellation();
    // All positions are relative to this sound, so a change discards the results of every
    // recording.
    if (identity(referenceURL) != referenceIdentity)
        throw AudioReplacementError(
            QStringLiteral("Исходный звук изменился во время анализа. Повторите анализ."));
    report(onProgress, 1, QStringLiteral("Сопоставление завершено"));
    co_return analysis;
}

} // namespace morvane::AudioReplacementService
