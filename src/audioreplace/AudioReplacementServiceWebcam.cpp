/*
 * Finds, for each stretch of a screencast's sound, where the same sound lies in a camera
 * recording. Both recordings are decoded once to analysis signals and profiled, then the
 * screencast is walked in consecutive windows. Each window is written to a temporary file,
 * searched for in the camera, and either accepted, split in two and searched again, or reported
 * without a match. The pieces come back in time order, which merging relies on, and the joined
 * list gets a last pass over both recordings. Every step shares one alignment record, which has to
 * be complete before the first window and must outlive all of them.
 */
#include "audio/AudioReplacementError.h"
#include "audio/AudioReplacementService.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "audioreplace/AudioReplacementSignal.h"
#include "audioreplace/AudioReplacementSpectra.h"
#include "core/TimecodeFormatter.h"
#include "platform/Uuid.h"
#include "tools/FileSystemError.h"
#include "tools/ScopeExit.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace morvane::AudioReplacementService {

namespace {

// The longest recordings that are aligned, in seconds.
constexpr double longestInput = 86400;
// In seconds. A rejected full window goes through pieces of 4, 2 and 1 s down to 0.5 s, which is
// no longer above shortestSplit and so is reported as it stands.
constexpr double windowLength = 8;
// A rejected window is split while it is longer than this.
constexpr double shortestSplit = 0.75;
// Silence before the first and after the last sound of an accepted window is its own stretch
// from this length on.
constexpr double longestEdgeSilence = 0.25;
// Least lead of the best offset over the runner-up. Repeating sounds fit several places almost
// equally well, so a high score alone does not settle the position.
constexpr double acceptedMargin = 0.075;
// Only separates the two statuses of a rejected window that is too short to split; it plays no
// part in accepting one.
constexpr double ambiguousScore = 0.56;
// How far a window may reach before the camera's start or past its end.
constexpr double edgeTolerance = 0.001;
// Largest gap or overlap, in seconds, between neighbouring entries that still count as adjacent,
// as their bounds are computed in floating point.
constexpr double touching = 0.001;

// What every window of one alignment shares.
struct Alignment {
    QString screencastSignal;
    QString cameraSignal;
    Profile screencast;
    Profile camera;
    double cameraDuration = 0;
    QString directory;
    // Called from a work() job, one window at a time.
    WebcamSearch search;
    CancellationTokenPtr token;
};

// The missing offset lets appendWebcamEntry join such entries on their status and adjacency alone.
WebcamMatch unplaced(double start, double end, AudioReplacementMatch status, double confidence) {
    return {start, end, std::nullopt, confidence, status};
}

// The screencast's profile of frames s to e − 1, with its sounding ranges between `start` and
// `end` shifted so that the window starts at 0.
Profile windowProfile(const Profile& screencast, double start, double end) {
    // Both bounds are clamped to the profile, and e never falls below s, so a window beyond the
    // last frame gives empty bands instead of a reversed iterator range.
    const long frames = long(screencast.rms.size());
    const long s = std::clamp(long(std::round(start * Profile::framesPerSecond)), 0L, frames);
    const long e = std::clamp(long(std::round(end * Profile::framesPerSecond)), s, frames);
    Profile window;
    for (std::size_t band = 0; band < window.bands.size(); ++band)
        window.bands[band].assign(screencast.bands[band].begin() + s,
                                  screencast.bands[band].begin() + e);
    window.rms.assign(screencast.rms.begin() + s, screencast.rms.begin() + e);
    // A range from 3.5 to 5 s seen by the window 4 to 8 s becomes 0 to 1 s. Ranges that merely
    // touch the window are dropped, and locate() takes a window left with none as silent.
    for (const AudioReplacementRange& range : screencast.activeRanges) {
        const double lo = std::max(range.start, start);
        const double hi = std::min(range.end, end);
        if (lo < hi)
            window.activeRanges.push_back({lo - start, hi - start});
    }
    return window;
}

// Writes the screencast's analysis samples of the window to `path` as raw floats.
void writeWindow(const QString& signalPath, double start, double end, const QString& path) {
    const AudioReplacementSignal signal = AudioReplacementSignal::read(signalPath);
    const auto samples = signal.samples();
    const auto bound = [&](double seconds) {
        // Clamped while still a double, because converting a negative or too large value to an
        // unsigned type is undefined.
        const double sample = std::round(seconds * AudioReplacementSignal::sampleRate);
        return std::size_t(std::clamp(sample, 0.0, double(samples.size())));
    };
    const std::size_t from = bound(start);
    // Keeps the unsigned difference below from wrapping round when the end lies before the start.
    const std::size_t to = std::max(bound(end), from);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileSystemError(path, file.errorString());
    const auto bytes = qint64((to - from) * sizeof(float));
    // A short write counts as a failure, and flushing here brings out errors of buffered data
    // before the search reads the file.
    if (file.write(reinterpret_cast<const char*>(samples.data() + from), bytes) != bytes ||
        !file.flush())
        throw FileSystemError(path, file.errorString());
}

// The search's outcome and whether the profiles agree at its offset.
struct Searched {
    // Its offset is where the window's start falls in the camera, in seconds, and is empty when
    // nothing was found.
    Match match;
    bool agrees = false;
};

// The entries that cover exactly the window from `start` to `end`.
QCoro::Task<std::vector<WebcamMatch>> locate(const Alignment& alignment, double start, double end) {
    // Calls itself on both halves of a rejected window. The alignment is held by reference across
    // suspensions, so the caller must keep it alive until the task has finished.
    alignment.token->checkCancellation();
    Profile window = windowProfile(alignment.screencast, start, end);
    if (window.activeRanges.empty())
        co_return std::vector{unplaced(start, end, AudioReplacementMatch::silent, 0)};

    // The name is unique because a split window's file still exists while its halves write theirs,
    // and writeWindow refuses an existing file.
    const QString path = QDir(alignment.directory)
                             .filePath(QStringLiteral(".webcam-window-") +
                                       Uuid::text(QUuid::createUuid()) + QStringLiteral(".f32"));
    // Removed when this window is done, after both halves when it is split.
    const ScopeExit removeWindow([path] { QFile::remove(path); });
    auto writing = work(
        [&alignment, start, end, path](const CancellationToken&) {
            writeWindow(alignment.screencastSignal, start, end, path);
            return true;
        },
        alignment.token);
    co_await std::move(writing);
    auto searching = work(
        [&alignment, &window, path](const CancellationToken& token) {
            Searched searched;
            searched.match = alignment.search(alignment.cameraSignal, path,
                                              alignment.cameraDuration, window, token);
            // The offset is tested first, so it is never read when the search found none.
            searched.agrees = searched.match.offset &&
                              webcamAgreement(alignment.camera, window, *searched.match.offset);
            return searched;
        },
        alignment.token);
    const Searched searched = co_await std::move(searching);
    const Match& m = searched.match;

    const double length = end - start;
    // The whole window must fit in the camera: with a 60 s camera, an 8 s window at 52.0005 passes
    // and one at 52.1 does not. A good score that fails any other test is still rejected.
    const bool accepted = m.offset && *m.offset >= -edgeTolerance &&
                          *m.offset + length <= alignment.cameraDuration + edgeTolerance &&
                          m.score >= m.minimumScore && m.margin >= acceptedMargin &&
                          searched.agrees;
    if (accepted) {
        // A silent window has returned by now, so front() and back() exist. For a window from 16
        // to 24 s sounding from 1.0 to 7.9, lead is 1 and tail stays 8: silence from 16 to 17,
        // then a match from 17 to 24.
        const double first = window.activeRanges.front().start;
        const double last = window.activeRanges.back().end;
        const double lead = first > longestEdgeSilence ? first : 0;
        const double tail = length - last > longestEdgeSilence ? last : length;
        std::vector<WebcamMatch> entries;
        if (lead > 0)
            entries.push_back(unplaced(start, start + lead, AudioReplacementMatch::silent, 0));
        // The search's offset belongs to the window's start, so it moves by the lead. The lower
        // bound absorbs an offset that edgeTolerance let through just below 0.
        entries.push_back({start + lead, start + tail, std::max(*m.offset + lead, 0.0), m.score,
                           AudioReplacementMatch::matched});
        if (start + tail < end)
            entries.push_back(unplaced(start + tail, end, AudioReplacementMatch::silent, 0));
        co_return entries;
    }
    if (length > shortestSplit) {
        // Rounded down to a whole frame, so that one half's frames end exactly where the other's
        // begin. At 50 frames per second, 16 to 16.9 s splits at 16.44, not 16.45.
        const double mid =
            std::floor((start + end) / 2 * Profile::framesPerSecond) / Profile::framesPerSecond;
        // The halves run one after the other: this keeps the entries in time order, and two
        // searches at once would write lag statistics into the same kept blocks.
        auto before = locate(alignment, start, mid);
        std::vector<WebcamMatch> entries = co_await std::move(before);
        auto after = locate(alignment, mid, end);
        std::vector<WebcamMatch> rest = co_await std::move(after);
        entries.insert(entries.end(), rest.begin(), rest.end());
        co_return entries;
    }
    // The rejected offset is passed on, so an entry with a sourceOffset is not necessarily a
    // match; the status decides.
    co_return std::vector{WebcamMatch{start, end, m.offset, m.score,
                                      m.score >= ambiguousScore
                                          ? AudioReplacementMatch::ambiguous
                                          : AudioReplacementMatch::unmatched}};
}

} // namespace

// Extends the last entry when the new one continues it, else appends. Entries must arrive in time
// order, since only the last one is compared.
void appendWebcamEntry(std::vector<WebcamMatch>& list, const WebcamMatch& entry) {
    if (!list.empty()) {
        WebcamMatch& last = list.back();
        const bool neither = !last.sourceOffset && !entry.sourceOffset;
        // An entry from 0 to 8 s at offset 30 is continued by one starting at 8 s with offset 38.
        // The offset of a joined entry stays that of its first part, so slow drift is measured
        // from there and not from the previous window.
        const bool continued = last.sourceOffset && entry.sourceOffset &&
                               std::abs(*last.sourceOffset + (last.end - last.start) -
                                        *entry.sourceOffset) <= sameWebcamAlignment;
        if (last.status == entry.status && std::abs(last.end - entry.start) < touching &&
            (neither || continued)) {
            last.end = entry.end;
            // A joined entry is only as certain as its weakest part.
            last.confidence = std::min(last.confidence, entry.confidence);
            return;
        }
    }
    list.push_back(entry);
}

// The kept blocks are looked up by start and length, not by recording, so one returned search must
// serve a single camera and duration. Copies of it share the same spectra.
WebcamSearch keepingSpectra() {
    auto spectra = std::make_shared<AudioReplacementSpectra>();
    return [spectra](const QString& camera, const QString& window, double cameraDuration,
                     const Profile& windowProfile, const CancellationToken& token) {
        const AudioReplacementSignal reference = AudioReplacementSignal::read(camera);
        const AudioReplacementSignal candidate = AudioReplacementSignal::read(window);
        return waveformMatch(reference.samples(cameraDuration), candidate.samples(),
                             windowProfile.rms, token, spectra.get());
    };
}

QCoro::Task<std::vector<WebcamMatch>>
analyzeWebcam(QUrl referenceURL, int referenceStreamIndex, double duration, QUrl cameraURL,
              int cameraStreamIndex, double cameraDuration, QString ffmpeg, QString workDirectory,
              Progress onProgress, CancellationTokenPtr token) {
    // A new search for each analysis keeps one camera's spectra from being used for another.
    auto analysing = analyzeWebcam(std::move(referenceURL), referenceStreamIndex, duration,
                                   std::move(cameraURL), cameraStreamIndex, cameraDuration,
                                   std::move(ffmpeg), std::move(workDirectory),
                                   std::move(onProgress), std::move(token), keepingSpectra());
    co_return co_await std::move(analysing);
}

QCoro::Task<std::vector<WebcamMatch>>
analyzeWebcam(QUrl referenceURL, int referenceStreamIndex, double duration, QUrl cameraURL,
              int cameraStreamIndex, double cameraDuration, QString ffmpeg, QString workDirectory,
              Progress onProgress, CancellationTokenPtr token, WebcamSearch search) {
    // The negated comparison also rejects NaN, which would pass a plain test for length <= 0.
    for (const double length : {duration, cameraDuration})
        if (!(length > 0) || !std::isfinite(length) || length > longestInput)
            throw AudioReplacementError(
                QStringLiteral("Для синхронизации нужны записи длительностью до 24 часов."));
    std::error_code failure;
    // An existing directory is no failure, so the error code is checked and not the return value.
    std::filesystem::create_directories(QFile::encodeName(workDirectory).toStdString(), failure);
    if (failure)
        throw FileSystemError(workDirectory, failure.value());
    // Taken before decoding and compared again at the end, so a file replaced meanwhile discards
    // the result.
    const QString screencastIdentity = identity(referenceURL);
    const QString cameraIdentity = identity(cameraURL);
    report(onProgress, 0, QStringLiteral("Читаю звук скринкаста и камеры…"));

    Alignment alignment;
    alignment.cameraDuration = cameraDuration;
    alignment.directory = workDirectory;
    alignment.search = std::move(search);
    alignment.token = token;
    auto decodingScreencast = decodeAnalysis(referenceURL.toLocalFile(), referenceStreamIndex,
                                             ffmpeg, workDirectory, token);
    alignment.screencastSignal = co_await std::move(decodingScreencast);
    auto decodingCamera =
        decodeAnalysis(cameraURL.toLocalFile(), cameraStreamIndex, ffmpeg, workDirectory, token);
    alignment.cameraSignal = co_await std::move(decodingCamera);
    auto profilingScreencast = profiled(alignment.screencastSignal, duration, token);
    alignment.screencast = co_await std::move(profilingScreencast);
    auto profilingCamera = profiled(alignment.cameraSignal, cameraDuration, token);
    alignment.camera = co_await std::move(profilingCamera);

    std::vector<WebcamMatch> entries;
    // Windows start at exact multiples of 8 s, so no rounding error builds up. A 20 s recording
    // gives 0 to 8, 8 to 16 and 16 to 20.
    for (double g = 0;; g += windowLength) {
        token->checkCancellation();
        // Searching fills the range from 0.1 to 0.95; the three windows of a 20 s recording report
        // 0.1, 0.44 and 0.78.
        report(onProgress, 0.1 + 0.85 * g / duration,
               QStringLiteral("Сопоставляю ") + TimecodeFormatter::string(g, true) +
                   QStringLiteral(" из ") + TimecodeFormatter::string(duration, true));
        auto locating = locate(alignment, g, std::min(g + windowLength, duration));
        for (const WebcamMatch& entry : co_await std::move(locating))
            appendWebcamEntry(entries, entry);
        // Tested after the window, so a duration of exactly 16 s ends with the second window and
        // no empty third one is made.
        if (!(duration > g + windowLength))
            break;
    }

    // The job reads these locals by reference, so they must stay unchanged until it has been
    // awaited.
    auto continuing = work(
        [&alignment, &entries, duration](const CancellationToken& t) {
            return webcamContinuity(entries, alignment.screencastSignal, alignment.cameraSignal,
                                    alignment.screencast, alignment.camera, duration,
                                    alignment.cameraDuration, t);
        },
        token);
    std::vector<WebcamMatch> result = co_await std::move(continuing);

    if (identity(referenceURL) != screencastIdentity || identity(cameraURL) != cameraIdentity)
        throw AudioReplacementError(
            QStringLiteral("Запись изменилась во время анализа. Повторите синхронизацию."));
    report(onProgress, 1, QStringLiteral("Сопоставление завершено"));
    co_return result;
}

} // namespace morvane::AudioReplacementService
