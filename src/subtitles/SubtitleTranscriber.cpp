/*
 * Turns the sound of one time range into a subtitle track by running ffmpeg, then the recognition
 * worker, then reading the JSON it leaves. transcribe drives the steps in a fixed order, because
 * they hand files on through one work folder: extractAudio writes the WAV, the worker reads it and
 * writes the result, and readResult loads that for parseJSON. Worker times count from the start of
 * the WAV, so parseJSON adds the range's start to put them on the source's timeline. Failures
 * travel as exceptions, while a phrase that cannot be placed is skipped without failing the rest.
 */
#include "subtitles/SubtitleTranscriber.h"

#include "speech/SpeechRuntime.h"

#include "platform/AppPaths.h"
#include "platform/TemporaryFolder.h"
#include "speech/GigaAMEnvironment.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleText.h"
#include "tools/FFmpegExporter.h"
#include "tools/FileSystemError.h"
#include "tools/ProcessRunner.h"
#include "tools/SoundInputSeek.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace morvane::SubtitleTranscriber {

namespace {

const QString notReadyMessage =
    QStringLiteral("Сначала скачайте модель распознавания речи и подготовьте этот компьютер.");
const QString workerMissingMessage =
    QStringLiteral("Не найден сценарий распознавания речи. Переустановите программу.");
const QString unsupportedMessage =
    QStringLiteral("Модель распознавания речи вернула неподдерживаемый результат.");
const QString invalidTrackMessage = QStringLiteral("Некорректные таймкоды субтитров.");
const QString noSpeechMessage =
    QStringLiteral("В этом диапазоне речь не найдена. Проверьте выбранную аудиодорожку.");
// The result's "word_timing" has to equal this exactly for a cue's wordTimingSource to be set.
// With another value or none, word times that fit are still kept.
const QString tokenFramesTiming = QStringLiteral("gigaam-token-frames-v1");
const QString audioName = QStringLiteral("audio.wav");
const QString resultName = QStringLiteral("result.json");
// Recognition always writes Russian subtitles.
const QString recognitionLanguage = QStringLiteral("ru");

// Slack for times that went through milliseconds and frames on the worker's side.
constexpr double tolerance = 0.001;
// The sound is ready at this fraction; the worker's own progress fills the rest.
constexpr double extractedFraction = 0.05;

// A missing key, another JSON type and a non-finite number all read as none, so the caller decides
// what that costs: parseJSON skips the phrase, phraseWords refuses the whole word list.
std::optional<double> finiteNumber(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<QString> text(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// An empty array passes. For "transcription" that means a result without cues; for "words" the
// refusal comes later, in phraseWords.
bool isArrayOfObjects(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(),
                                           [](const Json& item) { return item.is_object(); });
}

// Expects a word already trimmed: a space at either end fails it just as one in the middle does.
bool isOneToken(const QString& word) {
    return !word.isEmpty() && !word.contains(QChar(u'\0')) &&
           std::none_of(word.begin(), word.end(),
                        [](QChar unit) { return SubtitleText::isWhiteSpace(unit.unicode()); });
}

// The words of one phrase, or none when any of them does not fit the phrase and its cue.
std::optional<std::vector<SubtitleWord>> phraseWords(const Json& words, double rangeStart,
                                                     double from, double to, double cueStart,
                                                     double cueEnd) {
    // When the previous cue's end has pushed this cue's start more than 1 ms past the phrase's own
    // start, the word times no longer match the cue. With a phrase from 12.0 and a previous cue
    // ending at 12.3, the words are refused.
    if (words.empty() || words.size() > SubtitleCue::maximumWords ||
        cueStart > std::max(rangeStart, from) + tolerance)
        return std::nullopt;
    std::vector<SubtitleWord> result;
    std::optional<double> previousStart;
    for (const Json& item : words) {
        const std::optional<double> start = finiteNumber(item, "start");
        const std::optional<double> end = finiteNumber(item, "end");
        const std::optional<QString> raw = text(item, "text");
        // Word times are in seconds, unlike the phrase offsets in milliseconds. Starts may repeat
        // but not go back, and words may overlap; the slack applies only to the phrase's bounds.
        // One bad word refuses the list, so a cue never gets part of its words.
        if (!start || !end || !raw || !(0 <= *start && *start < *end) ||
            (previousStart && *start < *previousStart) || rangeStart + *start < from - tolerance ||
            rangeStart + *end > to + tolerance)
            return std::nullopt;
        const QString word = SubtitleText::trimmed(*raw);
        // Cuts the word to the cue, which may be shorter than the phrase. In a cue ending at 20.0,
        // a word at 19.9–20.3 becomes 19.9–20.0, but one at 20.1–20.3 shrinks to nothing and fails
        // the check below.
        const double wordStart = std::max(cueStart, std::min(rangeStart + *start, cueEnd));
        const double wordEnd = std::min(rangeStart + *end, cueEnd);
        if (!isOneToken(word) || !(wordStart < wordEnd))
            return std::nullopt;
        result.push_back({wordStart, wordEnd, word});
        previousStart = start;
    }
    return result;
}

// The input is read from `start` as SoundInputSeek gives it, for a source whose picture begins
// at `pictureStart`; the output's own "-ss 0" keeps its time 0 at `start`. Built outside the
// coroutines: GCC 12 cannot compile QStringLiteral inside one.
QStringList extractionArguments(const QString& input, double start, double end,
                                std::optional<double> pictureStart, std::int64_t audioStreamIndex,
                                const QString& output) {
    // Standard error is limited to errors because extractAudio uses it as the exception's message.
    // "-nostdin" and "-y" keep ffmpeg from waiting for an answer nobody can give.
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                          QStringLiteral("-y")};
    arguments << SoundInputSeek::options(start, pictureStart);
    // ffmpeg applies options to the file named after them, so the seek options must stay before
    // "-i" and the rest after it. "-t" is a length: the range 12 to 20 gives 8.
    arguments += {
        QStringLiteral("-i"),        input,
        QStringLiteral("-ss"),       QStringLiteral("0"),
        QStringLiteral("-t"),        FFmpegExporter::number(end - start),
        QStringLiteral("-map"),      QStringLiteral("0:") + QString::number(audioStreamIndex),
        QStringLiteral("-vn"),       QStringLiteral("-ar"),
        QStringLiteral("16000"),     QStringLiteral("-ac"),
        QStringLiteral("1"),         QStringLiteral("-c:a"),
        QStringLiteral("pcm_s16le"), output,
    };
    return arguments;
}

QStringList workerArguments(const QString& worker, const QString& models, const QString& audio,
                            const QString& output) {
    return {worker, QStringLiteral("--models"), models, QStringLiteral("--audio"),
            audio,  QStringLiteral("--output"), output};
}

// readAll reports no failure itself, so the file's error is checked after it; otherwise a read cut
// short would reach the parser as broken JSON.
QByteArray readResult(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(path, file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(path, file.errorString());
    return data;
}

} // namespace

QString workerURL() {
    return AppPaths::resources() + QStringLiteral("/gigaam-worker.py");
}

// Parameters are taken by value because the coroutine resumes after its caller may have moved on;
// references could dangle by then.
QCoro::Task<void> extractAudio(QString ffmpeg, QString input, double start, double end,
                               std::int64_t audioStreamIndex, QString output,
                               CancellationTokenPtr token) {
    QCoro::Task<std::optional<double>> reading =
        SoundInputSeek::pictureStartFor(input, start, token);
    const std::optional<double> pictureStart = co_await std::move(reading);
    const QStringList arguments =
        extractionArguments(input, start, end, pictureStart, audioStreamIndex, output);
    const ProcessResult result = co_await ProcessRunner::run(ffmpeg, arguments, token);
    if (result.terminationStatus != 0)
        throw SubtitleError(result.standardErrorString());
}

QCoro::Task<SubtitleTrack> transcribe(QString input, QString ffmpeg, QString runtime, double start,
                                      double end, std::int64_t audioStreamIndex,
                                      ProgressHandler onProgress, CancellationTokenPtr token) {
    const QString models = SpeechRuntime::defaultModelsURL();
    // The finite checks are needed beside the comparison, which an infinite end would pass. All of
    // this runs before the work folder is made, so a refusal leaves nothing on disk.
    if (!std::isfinite(start) || !std::isfinite(end) || !(0 <= start && start < end) ||
        audioStreamIndex < 0 || !SpeechRuntime::runtimeReady(runtime) ||
        !SpeechRuntime::modelsReady())
        throw SubtitleError(notReadyMessage);
    const QString worker = workerURL();
    if (!QFileInfo(worker).isFile())
        throw SubtitleError(workerMissingMessage);

    // Has to stay in scope until readResult is done, since the folder goes away with this object
    // and both files are in it.
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(workFolderPrefix);
    const QString audio = folder.filePath(audioName);
    const QString output = folder.filePath(resultName);
    co_await extractAudio(ffmpeg, input, start, end, audioStreamIndex, audio, token);
    onProgress(extractedFraction);

    const QStringList arguments = workerArguments(worker, models, audio, output);
    // The task is made before it is awaited: GCC 12 destroys the temporaries of a co_await
    // expression twice, and a progress handler too big for std::function's own storage was freed
    // twice.
    QCoro::Task<ProcessResult> running =
        ProcessRunner::run(runtime, arguments, token, {}, 1.0, true, [onProgress](double fraction) {
            // Maps the worker's 0…1 onto what is left after extraction: 0.5 becomes 0.05 + 0.95 ×
            // 0.5 = 0.525.
            onProgress(extractedFraction + (1 - extractedFraction) * fraction);
        });
    const ProcessResult result = co_await std::move(running);
    if (result.terminationStatus != 0)
        throw SubtitleError(result.standardErrorString());
    // Catches a cancellation that arrives as the worker finishes, before its result is read.
    token->checkCancellation();

    SubtitleTrack track =
        parseJSON(readResult(output), start, end, audioStreamIndex, recognitionLanguage);
    if (track.cues.empty())
        throw SubtitleError(noSpeechMessage);
    onProgress(1.0);
    co_return track;
}

SubtitleTrack parseJSON(const QByteArray& data, double start, double end,
                        std::int64_t audioStreamIndex, const QString& language) {
    const Json document = Json::parse(data.constData(), data.constData() + data.size());
    // One entry that is not an object refuses the whole result, whereas an object with missing
    // fields is just skipped in the loop below.
    if (!document.is_object() || !document.contains("transcription") ||
        !isArrayOfObjects(document.at("transcription")))
        throw SubtitleError(unsupportedMessage);
    const bool tokenFrames = text(document, "word_timing") == tokenFramesTiming;

    std::vector<SubtitleCue> cues;
    for (const Json& phrase : document.at("transcription")) {
        const auto offsets = phrase.find("offsets");
        if (offsets == phrase.end() || !offsets->is_object())
            continue;
        const std::optional<double> fromMs = finiteNumber(*offsets, "from");
        const std::optional<double> toMs = finiteNumber(*offsets, "to");
        const std::optional<QString> raw = text(phrase, "text");
        if (!fromMs || !toMs || !raw)
            continue;
        const QString line = SubtitleText::trimmed(*raw);
        const double from = start + *fromMs / 1000;
        const double to = start + *toMs / 1000;
        // Cues never overlap: after a cue ending at 63.0, a phrase at 62.8–64.0 becomes 63.0–64.0,
        // and one that ends by 63.0 is dropped. This makes the order of phrases in the result
        // matter.
        const double previousEnd = cues.empty() ? start : cues.back().end;
        const double cueStart = std::max({start, previousEnd, from});
        const double cueEnd = std::min(to, end);
        if (!(cueStart < cueEnd) || line.isEmpty())
            continue;

        SubtitleCue cue;
        cue.start = cueStart;
        cue.end = cueEnd;
        cue.text = line;
        const auto words = phrase.find("words");
        // A phrase without an array of word objects leaves the cue's word fields at their
        // defaults, so it is not marked as estimated here.
        if (words != phrase.end() && isArrayOfObjects(*words)) {
            const std::optional<std::vector<SubtitleWord>> accepted =
                phraseWords(*words, start, from, to, cueStart, cueEnd);
            if (accepted)
                cue.words = CowVector<SubtitleWord>(*accepted);
            // The words are stored first because wordsAreValid judges them inside the cue; on
            // failure they are taken out again and the text stays.
            if (!accepted || !cue.wordsAreValid()) {
                cue.words.reset();
                cue.wordTimingEstimated = true;
            } else if (tokenFrames) {
                cue.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
            }
        }
        cues.push_back(std::move(cue));
    }

    SubtitleTrack track;
    track.start = start;
    track.end = end;
    track.audioStreamIndex = audioStreamIndex;
    track.language = language;
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    track.burnIn = true;
    if (!track.isValid())
        throw SubtitleError(invalidTrackMessage);
    return track;
}

} // namespace morvane::SubtitleTranscriber
