/*
 * A confirmed replacement plan is rendered into one sound file as long as the video. The inputs
 * are checked first; then each distinct source is decoded and levelled once, each piece is cut
 * from its levelled source, and the cuts are stitched on a worker. All intermediate files live in
 * a private folder beside the output, removed on every way out. The identities of the inputs are
 * compared before and after the work, and only then is the result published, without replacing an
 * existing file. Pieces, sources, source lengths and joins are parallel lists sharing one index.
 */
#include "audio/AudioLoudnessNormalizer.h"
#include "audio/AudioReplacementError.h"
#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixService.h"
#include "audioreplace/AudioReplacementJoins.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "audioreplace/AudioReplacementStitch.h"
#include "core/MorvaneError.h"
#include "platform/Uuid.h"
#include "tools/AbandonedWork.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ScopeExit.h"
#include "tools/SourceDataEnd.h"
#include "tools/StagedPrefixes.h"
#include "tools/ToolLocator.h"
#include "tools/WorkItemRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <system_error>

namespace morvane::AudioReplacementService {

namespace {

using AudioReplacementJoins::frames;
using AudioReplacementStitch::Segment;

// Being noreturn, it lets callers use it as a plain statement in a check and rely on the condition
// afterwards.
[[noreturn]] void fail(const QString& text) {
    throw AudioReplacementError(text);
}

// Whether anything is at `path`, a dangling link too.
bool exists(const QString& path) {
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0;
}

// Folders that already exist are no error; the error code overload is used so that a failure
// surfaces as FileSystemError with its path.
void makeFolders(const QString& path) {
    std::error_code failure;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), failure);
    if (failure)
        throw FileSystemError(path, failure.value());
}

// The folder beside the output that holds the decoded sources, the pieces and the result; noted
// first, so that the next start removes it when this editor is killed meanwhile.
QString makeWorkFolder(const QString& output) {
    // Lying in the output's own directory, the folder shares its file system, so the finished
    // result need not cross to another one.
    const QString folder = QFileInfo(output).absoluteDir().filePath(
        StagedPrefixes::audioStitch + Uuid::text(QUuid::createUuid()));
    AbandonedWork::recordStaged(folder);
    // Access is limited to the current user. An existing folder makes mkdir fail, so the cleanup
    // in render() can only remove a folder created here.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throw FileSystemError(folder, errno);
    return folder;
}

// The sound a piece plays: a usable recording, or the video's own sound.
struct Source {
    QString path;
    int stream = 0;
    double duration = 0;
};

// A single channel is copied at full level to left and right before the conversion. With 48000
// samples a second and first_pts=0, sample k of the decoded file lies at k / 48000 s, which the
// cuts by sample number depend on.
QStringList decodeArguments(const Source& source, int channels, const QString& output) {
    const QString resampling = QStringLiteral("aresample=48000:first_pts=0,"
                                              "aformat=channel_layouts=stereo");
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            source.path,
            QStringLiteral("-map"),
            QStringLiteral("0:") + QString::number(source.stream),
            QStringLiteral("-vn"),
            QStringLiteral("-sn"),
            QStringLiteral("-dn"),
            QStringLiteral("-af"),
            channels == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") + resampling : resampling,
            QStringLiteral("-c:a"),
            QStringLiteral("pcm_f32le"),
            output};
}

// The result has exactly `length` samples: the range is cut out, its timestamps restart at zero,
// and a short remainder is padded with silence. With start 48000 and length 24000, a source of
// 60000 samples gives 12000 samples of sound and 12000 of silence.
QStringList cutArguments(const QString& decoded, std::int64_t start, std::int64_t length,
                         const QString& output) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            decoded,
            QStringLiteral("-af"),
            QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS,"
                           "apad=whole_len=%3,atrim=end_sample=%3")
                .arg(start)
                .arg(start + length)
                .arg(length),
            QStringLiteral("-c:a"),
            QStringLiteral("pcm_f32le"),
            QStringLiteral("-ar"),
            QStringLiteral("48000"),
            QStringLiteral("-ac"),
            QStringLiteral("2"),
            output};
}

} // namespace

QCoro::Task<QUrl> render(AudioReplacementAnalysis analysis, QUrl outputURL,
                         bool fillGapsFromOriginal, QString ffmpeg, Progress onProgress,
                         CancellationTokenPtr token) {
    const AudioReplacementPlan plan = analysis.plan();
    // Looked up before anything is written, so a missing tool leaves no folder behind.
    const std::optional<QString> ffprobe = ToolLocator::locateExecutable(QStringLiteral("ffprobe"));
    if (!ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));
    // Gaps need the caller's consent to be filled with the original sound. A plan without any
    // replacement is rendered only with that same consent and at least one analysed file; the
    // result then consists of the original sound.
    if (plan.hasReplacement()) {
        if (!fillGapsFromOriginal && !plan.gaps.empty())
            fail(QStringLiteral("Есть непокрытые участки. Добавьте записи или подтвердите "
                                "использование исходного звука."));
    } else if (!fillGapsFromOriginal || analysis.files.empty()) {
        fail(QStringLiteral("Нет подтверждённых записей для сшивки."));
    }

    // The plan's offsets hold only for the sound that was analysed, so a changed file is refused
    // before the expensive steps.
    if (identity(analysis.referenceURL) != analysis.referenceIdentity)
        fail(QStringLiteral("Исходный звук изменился. Повторите сопоставление."));
    std::vector<AudioReplacementFile> usable;
    for (const AudioReplacementFile& file : analysis.files)
        if (file.canUse())
            usable.push_back(file);
    for (const AudioReplacementFile& file : usable)
        if (identity(file.url) != file.sourceIdentity)
            fail(QStringLiteral("Запись «") + file.name() +
                 QStringLiteral("» изменилась. Повторите анализ."));

    const QString output = outputURL.toLocalFile();
    // An early answer that spares the user the whole render; the publishing step at the end
    // decides again, since a file may appear meanwhile.
    if (exists(output))
        fail(QStringLiteral("Файл результата уже существует. Выберите другое имя."));
    makeFolders(QFileInfo(output).absolutePath());
    const QString folder = makeWorkFolder(output);
    // The guard follows the creation directly, so errors and cancellation from here on also clear
    // the folder.
    const ScopeExit removeFolder([folder] { removeWorkItem(folder); });
    const QDir workFolder(folder);
    const QString result = workFolder.filePath(QStringLiteral("result.wav"));
    const std::int64_t total = frames(plan.duration);

    // One source per piece, in the order of the plan. A piece without a source, or whose source is
    // not among the usable recordings, plays the video's own sound.
    std::vector<Source> sources;
    std::vector<std::int64_t> sourceLengths;
    for (const AudioReplacementPiece& piece : plan.pieces) {
        const auto recording =
            std::find_if(usable.begin(), usable.end(), [&piece](const AudioReplacementFile& f) {
                return piece.sourceID && f.id == *piece.sourceID;
            });
        sources.push_back(recording != usable.end()
                              ? Source{recording->url.toLocalFile(), recording->sourceStreamIndex,
                                       recording->sourceDuration}
                              : Source{analysis.referenceURL.toLocalFile(),
                                       analysis.referenceStreamIndex, analysis.duration});
        sourceLengths.push_back(frames(sources.back().duration));
    }
    // The source lengths go along because a join needs sound beyond a piece's own edges, and a
    // source has only so much of it.
    const std::vector<AudioReplacementJoins::Join> joins =
        AudioReplacementJoins::plan(plan.pieces, sourceLengths);

    // Each source decoded and levelled whole, by its key.
    std::map<QString, QString> levelled;
    std::vector<Segment> segments;
    const std::size_t n = plan.pieces.size();
    for (std::size_t j = 0; j < n; ++j) {
        token->checkCancellation();
        const Source& source = sources[j];
        // Path and stream together, so pieces from one stream share a levelled file while two
        // streams of one file stay apart.
        const QString key = source.path + u':' + QString::number(source.stream);
        if (!levelled.contains(key)) {
            // A source that ends before its pieces do would be padded with silence in their
            // place: it is told instead.
            double reach = 0;
            // Scanning from j on is enough, as an earlier piece with this key would already have
            // levelled the source. Pieces of 5 s at offset 10 s and 4 s at offset 30 s need the
            // source to reach 34 s.
            for (std::size_t k = j; k < n; ++k)
                if (sources[k].path == source.path && sources[k].stream == source.stream)
                    reach =
                        std::max(reach, plan.pieces[k].sourceOffset + plan.pieces[k].duration());
            auto reaching = SourceDataEnd::check(source.path, reach, token);
            co_await std::move(reaching);
            // The number of sources finished so far serves as a unique suffix, as the map grows by
            // one for each.
            const auto k = levelled.size();
            const QString file = workFolder.filePath(QStringLiteral("source-%1.caf").arg(k));
            // The decode arguments depend on the channel count: only a mono source gets the
            // explicit copy to both sides.
            auto counting = VideoAudioMixService::audioChannelCount(source.path, source.stream,
                                                                    *ffprobe, token);
            const int channels = co_await std::move(counting);
            auto decoding = run(ffmpeg, decodeArguments(source, channels, file), token);
            co_await std::move(decoding);
            // The whole source is levelled once, as a file of its own would be, and its pieces
            // are cut from the result: they keep their levels among themselves, and a pause is
            // never raised to the loudness of speech, as levelling each piece would.
            const QString level = workFolder.filePath(QStringLiteral("levelled-%1.caf").arg(k));
            auto levelling =
                AudioLoudnessNormalizer::normalize(ffmpeg, file, level, source.duration, {}, token);
            co_await std::move(levelling);
            // An hour of decoded sound takes more than a gigabyte: it goes as soon as it is
            // levelled.
            QFile::remove(file);
            // Entered only after levelling has succeeded, so a key in the map stands for a
            // finished file.
            levelled[key] = level;
        }
        const QString& input = levelled[key];

        const AudioReplacementPiece& piece = plan.pieces[j];
        // The edges are converted and then subtracted, instead of converting the duration.
        // Neighbouring pieces that share an edge thus share its rounded frame, and their lengths
        // add up without drift.
        const std::int64_t own = frames(piece.end) - frames(piece.start);
        // The cut is longer than the piece by the sound its joins use on either side.
        const std::int64_t length = own + joins[j].lead + joins[j].tail;
        // A piece that rounds to no frames yields no segment, so there can be fewer segments than
        // pieces.
        if (length <= 0)
            continue;
        // The cut begins earlier by the lead: a source position of 96000 frames with a lead of 480
        // starts at 95520. It is held at 0, as a source has nothing before its first sample.
        const std::int64_t start =
            std::max<std::int64_t>(0, frames(piece.sourceOffset) - joins[j].lead);
        const QString cut = workFolder.filePath(QStringLiteral("cut-%1.caf").arg(j));
        auto cutting = run(ffmpeg, cutArguments(input, start, length, cut), token);
        co_await std::move(cutting);
        // The fraction counts from zero, so four pieces report 0, 0.25, 0.5 and 0.75; 1.0 is left
        // for the published result.
        report(onProgress, double(j) / double(n),
               QStringLiteral("Выравниваю громкость %1 из %2…").arg(j + 1).arg(n));
        // The last two values tell whether the piece stands free at its beginning and at its end:
        // at the first or last piece of the plan, or where the join with that neighbour is 0.
        segments.push_back({cut, length, joins[j].join, j == 0 || joins[j - 1].join == 0,
                            j == n - 1 || joins[j].join == 0});
    }

    token->checkCancellation();
    // The lambda holds its own copies of the path and the segments, so the worker does not depend
    // on this coroutine's variables.
    auto stitching = work(
        [result, segments, total](const CancellationToken& t) {
            return AudioReplacementStitch::stitch(result, segments, total, t);
        },
        token);
    co_await std::move(stitching);

    // The sources were read by path over a long time, so their identities are compared once more;
    // a change in between could have mixed two versions of a recording into the result.
    token->checkCancellation();
    if (identity(analysis.referenceURL) != analysis.referenceIdentity)
        fail(QStringLiteral("Исходный звук изменился во время сшивки."));
    for (const AudioReplacementFile& file : usable)
        if (identity(file.url) != file.sourceIdentity)
            fail(QStringLiteral("Аудиофайл изменился во время сшивки."));
    try {
        // Never replacing: a file that appeared at the output meanwhile stays the user's.
        if (publishFile(result, output, 1, Replace::no) == PublishOutcome::tooSmall)
            fail(QStringLiteral("Сшитый звук не совпал с длительностью видео."));
    } catch (const FileSystemError& error) {
        // A file that appeared since the first check gets the same message as there; other file
        // errors pass through unchanged.
        if (error.errorNumber() == EEXIST)
            fail(QStringLiteral("Файл результата уже существует. Выберите другое имя."));
        throw;
    }
    report(onProgress, 1.0, QStringLiteral("Сшитый звук готов"));
    co_return outputURL;
}

} // namespace morvane::AudioReplacementService
