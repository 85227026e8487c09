#pragma once

#include "audio/FileIdentity.h"
#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingSource.h"
#include "audio/VideoAudioPreparationRequest.h"
#include "audio/VideoAudioPreparedClip.h"
#include "audio/VideoAudioRMS.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "audio/VideoAudioSourceInfo.h"
#include "platform/CancellationToken.h"
#include "platform/Json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// The audio engine's services: content keys of the added-audio cache, the probing of audio
// sources, the level analysis of side chains, the ducked and sliced PCM files, the cache's
// publication and pruning, and the preparation of clips and realtime materials through it.
// Stateless apart from the in-memory probe and level caches.
namespace VideoAudioMixService {

// Level curves: one level per 20 ms window.
inline constexpr double rmsStep = 0.02;
// The most windows one curve may hold (60,000 s).
inline constexpr std::int64_t maximumRMSWindows = 3'000'000;
// The most levels one set of side-chain curves may hold together (64 MB of levels).
inline constexpr std::int64_t referenceLevelBudget = 16'000'000;
// The size the added-audio cache is pruned to (8 GiB).
inline constexpr std::int64_t defaultCacheBytes = 8'589'934'592;
// Frames read, ducked and written at a time.
inline constexpr std::int64_t blockFrames = 32'768;

// The added-audio cache: "Morvane-AddedAudioCache" in the private temporary folder, computed
// once. Whoever writes into it creates it. Throws TemporaryFolderError.
QString defaultCacheDirectory();

// Lets other work of this thread's event loop run; long loops of the engine call it between
// blocks.
QCoro::Task<> yieldToOthers();

// The number of 20 ms windows of a curve `duration` seconds long: ceil(duration / 0.02).
std::int64_t rmsWindowCount(double duration);

// The key of any key record or JSON-encodable value: SHA-256 of its compact canonical JSON
// (keys sorted at every level, absent optionals left out) as 64 lower-case hex digits. Throws
// JsonError for a value that cannot be encoded (a non-finite number).
QString hash(const Json& value);

// The identity of a regular file (links resolved, path standardised, size, modification time;
// the content is never read). Throws VideoAudioMixError "Аудиофайл недоступен: <name>.
// Укажите исходник заново." with the last path component as passed when the file cannot be
// examined or is no regular file.
FileIdentity identity(const QString& path);

// The key of the raw rendering of the clip's window ("raw-" + key + ".caf"): the identity of its
// file, its stream, its source offset and its length in whole 48 kHz frames. Throws the errors
// of identity() and JsonError.
QString rawKey(const VideoAudioClip& clip);

// Side-chain sources in their fixed order: by the key of each source, stable.
std::vector<VideoAudioDuckingSource> sortedSources(std::vector<VideoAudioDuckingSource> sources);

// Whether a clip prepared earlier can be reused for `clip`: same id, same preparation, a usable
// file (over 64 bytes), no ducking source or timeline, and the cache key it was named after is
// the one the clip needs now (its raw key, or with ducking on and a known original stream its
// version-3 ducked key). Throws the errors of identity().
bool preparedMatches(const VideoAudioPreparedClip& prepared, const VideoAudioClip& clip,
                     const QString& originalPath,
                     std::optional<std::int64_t> originalAudioStreamIndex, double sourceDuration);

// ffprobe's whole answer ("-show_format -show_streams -of json") for the file at `path`, kept
// in memory (at most 32 answers) while the file's identity stays the same. Throws the
// identity() error, VideoAudioMixError "Не удалось прочитать аудиофайл: <name>. <stderr>" for a
// failed run or an answer that is not an object, JsonError for output that is not JSON, and
// the runner's errors.
QCoro::Task<Json> probe(QString path, QString ffprobe, CancellationTokenPtr token);

// A number in a probe answer: a text that reads wholly as a C-locale floating number
// (hexadecimal, infinity and not-a-number forms included; no surrounding space), or a JSON
// number; otherwise none.
std::optional<double> number(const Json* value);

// The absolute indices of the file's audio streams, in file order (possibly none).
QCoro::Task<std::vector<std::int64_t>> originalAudioStreamIndices(QString path, QString ffprobe,
                                                                  CancellationTokenPtr token);

// The channel count (at least 1) of audio stream `streamIndex`. Throws VideoAudioMixError
// "Выбранная аудиодорожка недоступна." when the first stream with that index is no audio
// stream with a positive integral channel count, and the errors of probe().
QCoro::Task<int> audioChannelCount(QString path, std::int64_t streamIndex, QString ffprobe,
                                   CancellationTokenPtr token);

// The sample rate in Hz of audio stream `streamIndex`, 0 when the file has no audio stream with
// that index or ffprobe gives no readable rate. Throws the errors of probe().
QCoro::Task<double> audioSampleRate(QString path, std::int64_t streamIndex, QString ffprobe,
                                    CancellationTokenPtr token);

// The first audio stream of a file: its index, duration (the stream's, else the file's), codec,
// sample rate and channels. Throws VideoAudioMixError "В файле не найдена аудиодорожка с
// доступной длительностью." when there is no audio stream with an integral index and a finite
// positive duration, and the errors of probe().
QCoro::Task<VideoAudioSourceInfo> inspect(QString path, QString ffprobe,
                                          CancellationTokenPtr token);

// The file's duration from its format. Throws VideoAudioMixError "Не удалось определить
// длительность исходного видео." when it is missing, not finite or not above 0, and the errors
// of probe().
QCoro::Task<double> sourceDuration(QString path, QString ffprobe, CancellationTokenPtr token);

// ffmpeg's arguments that decode audio stream `stream` of `path` for `seconds` (the text of the
// "-t" option) through the audio filter `filter` into `output` as stereo 32-bit float PCM at
// `sampleRate`, with progress lines on standard output.
QStringList pcmDecodingArguments(const QString& path, std::int64_t stream, const QString& seconds,
                                 const QString& filter, int sampleRate, const QString& output);

// The 20 ms level curve of stream `stream` of a file over [0, duration) seconds (duration finite
// and not negative): decoded once by ffmpeg to 16 kHz stereo float into a hidden
// ".reference-<UUID>.caf" in `directory` (removed on every way out), each window's level the
// root of the mean square over both channels, the last window averaged over the frames it has
// and windows past the sound 0. Kept in memory and as "rms-<key>.json" in `directory`, so the
// same stream of the unchanged file is analysed once; a cache file that fails any check is
// analysed again. `onProgress` gets 0.7 × the decoding's fraction, then 0.7 + 0.3 × i / n every
// 256 windows; never 1. Throws VideoAudioMixError "Основная дорожка слишком длинная для анализа
// RMS одним диапазоном. Разделите видео на части." for more than 3,000,000 windows (before
// anything runs), "Не удалось подготовить звук: <stderr>" when ffmpeg fails, the errors of
// identity() and audioChannelCount(), ProcessRunner's, PcmFile::Error, FileSystemError for the
// JSON file, and CancelledError.
QCoro::Task<VideoAudioRMS> rms(QString originalPath, std::int64_t stream, double duration,
                               QString ffmpeg, QString ffprobe, QString directory,
                               std::function<void(double)> onProgress, CancellationTokenPtr token);

// The curve rms() gives, measured from the stream's raw rendering in `directory` when there is
// one ("raw-<key>.caf" of the whole stream from time 0 over `duration`, as prepare() writes it)
// instead of decoding the file again: for a mono or stereo stream at 48 kHz that rendering holds
// the stream's own samples, which are resampled to 16 kHz as ffmpeg's decoding for rms()
// resamples them (a mono stream before it is doubled) and measured as rms() measures. The levels
// are rms()'s but in the windows within a millisecond of where the stream or the curve ends,
// which ffmpeg resamples from the stream's own end or past the curve's, and which come close.
// Served from and kept in rms()'s caches under its key; the measuring runs on workers, in ranges
// of windows side by side. Without such a rendering, for a stream of another rate or more
// channels, or a curve rms() refuses, it is rms() without progress. Throws the errors of rms(),
// audioSampleRate(), PcmFile::Error, av::MediaError and CancelledError.
QCoro::Task<VideoAudioRMS> rmsFromRendering(QString originalPath, std::int64_t stream,
                                            double duration, QString ffmpeg, QString ffprobe,
                                            QString directory, CancellationTokenPtr token);

// The level curve of the clips on the timeline over [0, duration): each clip's whole source
// analysed once (rms()), its used range placed at its timeline position and scaled by its gain;
// several clips are summed by power. Throws MorvaneError invalidRange unless the curve has 1 …
// 3,000,000 windows (before any analysis), the errors of rms() and CancelledError.
QCoro::Task<VideoAudioRMS> placedReference(std::vector<VideoAudioClip> clips, double duration,
                                           QString ffmpeg, QString ffprobe, QString directory,
                                           CancellationTokenPtr token);

// The curves of every side-chain source that the ducked `clips` listen to, on the timeline over
// [0, duration), by source. Streams of the source video are read from `originalReferences`
// (where a stream's sound is stream 0 of its own file) or the video itself, only those in
// `originalStreamIndices` when given and only those present in the file; clip, track and
// primary-soundtrack sources come from the enabled `candidates`. A source that nothing provides,
// or that a ducked clip would take from itself, gets no entry. Sources are visited in their
// fixed order (sortedSources), so the same failure repeats. Throws VideoAudioMixError "Анализ
// выбранных источников сайдчейна превышает 64 МБ. Уменьшите длительность монтажа или
// количество разных источников." once the curves hold more than 16,000,000 levels, and the
// errors of placedReference(), rms() and originalAudioStreamIndices().
QCoro::Task<std::map<VideoAudioDuckingSource, VideoAudioRMS>>
alternateReferences(std::vector<VideoAudioClip> clips, std::vector<VideoAudioClip> candidates,
                    QString originalPath, std::map<std::int64_t, QString> originalReferences,
                    std::optional<std::set<std::int64_t>> originalStreamIndices, double duration,
                    QString ffmpeg, QString ffprobe, QString directory, CancellationTokenPtr token);

// Writes `output` (a float CAF with the raw file's rate and channels): every frame of the clip's
// raw PCM times the clip's ducking gain at that local frame, in blocks of 32,768 frames, with
// `onProgress` after each block (frames written / frames of the input). Throws
// VideoAudioPreviewError incompleteAudio (the clip's name) unless every frame the input holds
// was written, PcmFile::Error and CancelledError; a partial output stays for the caller.
QCoro::Task<> duck(QString raw, QString output, VideoAudioClip clip,
                   std::optional<VideoAudioRMS> rms,
                   std::map<VideoAudioDuckingSource, VideoAudioRMS> references,
                   std::optional<VideoAudioRMS> originalReference,
                   std::function<void(double)> onProgress, CancellationTokenPtr token);

// Writes `output` in the source's own format: the clip's audioFrameCount frames from its
// sourceOffsetFrame. A source that ends at most 48 frames short is completed with silence; one
// that ends earlier throws VideoAudioPreviewError incompleteAudio (the clip's name). Also throws
// PcmFile::Error and CancelledError; a partial output stays for the caller.
QCoro::Task<> slice(QString source, QString output, VideoAudioClip clip,
                    CancellationTokenPtr token);

// Whether a finished cache file can be served: it exists, opens as a sound file and holds exactly
// `frames` frames. Never throws.
bool holdsFrames(const QString& path, std::int64_t frames);

// Whether the file is what a raw rendering of `frames` frames holds: 48 kHz stereo 32-bit float
// CAF of exactly that length. Never throws.
bool isRawRendering(const QString& path, std::int64_t frames);

// Moves a finished work file onto its cache name, replacing an older file in one step. Throws
// CancelledError, and VideoAudioMixError "Не удалось сохранить подготовленный звук." when the
// work file holds 64 bytes or fewer or cannot be moved; the work file then stays for the caller.
void publish(const QString& work, const QString& destination, const CancellationTokenPtr& token);

// Deletes the cache files ("raw-", "duck-", "rms-", "base-reference-" regular files ending in
// ".caf" or ".json") written longest ago, those in `retaining` (links and ".." resolved) passed
// over, until they total at most `maximumBytes`; files of equal date go in listing order and a
// file without a date counts as the oldest. Hidden work files, "clock48-" files, other names and
// folders are neither counted nor touched. Throws FileSystemError when the folder cannot be
// listed or a file deleted, and VideoAudioMixError "Активный кеш звука превышает 8 ГБ. Уменьшите
// длительность добавленных дорожек." when the retained files alone stay above the limit.
void pruneCache(const QString& directory, const std::vector<QString>& retaining,
                std::int64_t maximumBytes = defaultCacheBytes);

// Creates the folder with its missing parents. Throws FileSystemError.
void makeFolder(const QString& directory);

// The most PCM bytes one preparation may write, and the size the cache is pruned to (8 GiB).
inline constexpr std::int64_t preparationBytes = defaultCacheBytes;

// Prepares every enabled clip of the request as one file of the added-audio cache, in list
// order: its window of the source stream as 48 kHz stereo float PCM ("raw-<key>.caf"), and, when
// its ducking acts on an available side chain, that sound times its ducking gains
// ("duck-<key>.caf"). Files are found again by key: an unchanged clip costs one size query. A
// window other than the whole stream from its start is cut from the whole stream's raw file
// (the one the live mixer reads), which an inner preparation finds or decodes; a whole stream
// that already is a raw rendering of the clip's length in the cache folder itself is linked
// instead of decoded. Work files
// (".raw-<UUID>.caf", ".duck-<UUID>.caf") are removed on every way out; the folder is pruned to
// 8 GiB at the end, keeping `retaining` and the result's files.
//
// Progress: 0…0.25 for the level curve of the video's own sound (when measured), then for clip
// i of n the share s = 0.75 / n from b = 0.25 + i·s: 0.55 of it for decoding (0.3 for an inner
// preparation), the rest for ducking, b + s when the clip is done; 1.0 at the end. Nothing is
// reported when no clip is enabled.
//
// Throws VideoAudioMixError "Недопустимый диапазон добавленного звука." (invalid list, gain
// tables over budget, a duration that is not finite and positive, a clip ending more than 1 ms
// after it) before anything is written, "Для подготовки звука требуется больше 8 ГБ PCM. …"
// when the PCM to write may exceed 8 GiB, "Не удалось подготовить звук: <stderr>" when ffmpeg
// fails, "Не удалось сохранить подготовленный звук." for a work file that cannot be published,
// the errors of identity(), audioChannelCount(), rms(), alternateReferences(), slice(), duck()
// and pruneCache(), FileSystemError when the folder cannot be made, ProcessRunner's errors and
// CancelledError. Files published before a failure stay.
QCoro::Task<std::vector<VideoAudioPreparedClip>> prepare(VideoAudioPreparationRequest request,
                                                         std::function<void(double)> onProgress,
                                                         CancellationTokenPtr token);

// The whole source stream of every enabled clip as prepare() writes it, one file per stream
// however many clips play it, in the order the clips first name them: the files
// prepareRealtime() reads, found or decoded. Progress and errors as prepare()'s, and the errors
// of identity().
QCoro::Task<std::vector<VideoAudioPreparedClip>>
prepareStreams(VideoAudioPreparationRequest request, std::function<void(double)> onProgress,
               CancellationTokenPtr token);

// Prepares what the live mixer reads besides the clips: the whole source stream of every
// enabled clip (one file per stream, however many clips play it), the level curve of the
// video's own sound when a stream is named, the curves of the other side chains, and a record of
// the choices and inputs they were made for (see realtimeMaterialsMatch). Progress: 0.35 × the
// curve's, then 0.35 + 0.65 × the preparation's. Throws MorvaneError invalidRange for an invalid
// request (before the folder is made), VideoAudioMixError "Исходный аудиофайл изменился во время
// подготовки. Повторите импорт." when a prepared stream is not found again under its key, and
// the errors of identity(), rms(), prepare() and alternateReferences().
QCoro::Task<VideoAudioRealtimeMaterials> prepareRealtime(VideoAudioPreparationRequest request,
                                                         std::function<void(double)> onProgress,
                                                         CancellationTokenPtr token);

// Whether materials made earlier still serve these clips and side-chain clips (empty: the clips
// themselves): the same side-chain inputs whose files are unchanged, the same side-chain choices
// and, for every enabled clip, its stream prepared in a usable file whose key is still the one
// its file gives. Reads file attributes only; never throws.
bool realtimeMaterialsMatch(const VideoAudioRealtimeMaterials& materials,
                            const std::vector<VideoAudioClip>& clips,
                            const std::vector<VideoAudioClip>& sidechainClips = {});

} // namespace VideoAudioMixService

} // namespace morvane
