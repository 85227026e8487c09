/*
 * Makes and keeps proxy videos made up of key frames alone, so that showing one of their pictures
 * needs no other frame decoded first. `prepare` covers a whole source and `prepareRange` a window
 * around one of the places that `locations` finds. Both pass one shared build gate, encode into a
 * staged file, compare it with the source and hand its folder to a FileLease, whose end deletes
 * it. `replacingVideo` then puts finished ranges into a copy of what is being played. The mutex
 * guards the gate, the waiting promises, the range list and the file list behind the byte budget.
 * Once `shutdown` has begun, no new build starts.
 */
#include "playback/editing/SeekPreviewCache.h"

#include "platform/TemporaryFolder.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"
#include "platform/av/PacketIndex.h"
#include "playback/editing/SeekPreviewCommand.h"
#include "playback/editing/SeekPreviewProbe.h"
#include "playback/editing/SeekPreviewWindow.h"
#include "tools/AbandonedWork.h"
#include "tools/FileSystemError.h"
#include "tools/OpenedSources.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/SourceIdentity.h"
#include "tools/WorkItemRemoval.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace morvane {
namespace {

// A build starts only with this much free on the temporary volume (144 MiB).
constexpr std::int64_t minimumTemporarySpace = 150994944;
// The most frames of a source that gets a whole-source proxy.
constexpr std::size_t maximumSourceFrames = 1440;
// A range proxy is never larger than 16 MiB, and is built only with 4 MiB of budget left.
constexpr std::int64_t largestRangeProxy = 16777216;
constexpr std::int64_t smallestRangeBudget = 4194304;
// No time or duration of the system reaches 365 days.
constexpr double timeLimit = 31536000;
// Natural sizes whose longer side reaches this are 4K-class.
constexpr int largeSide = 3840;
// Two times of the engine, doubles in seconds, are one time of a stream when they lie within
// a thousandth of its unit of each other.
constexpr double unitTolerance = 1e-3;

// The encoder writes under the staged name. The second name is given by a rename after the probe
// comparison, so a half-written file does not appear under it.
const QString stagedName = QStringLiteral("staged.mov");
const QString proxyName = QStringLiteral("video.mov");

// The free bytes of the volume that holds `path`. Throws FileSystemError.
std::int64_t freeBytes(const QString& path) {
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        throw FileSystemError(path, errno);
    // The available blocks are counted in units of f_frsize. Both are widened before they are
    // multiplied, since their own types may be 32 bits wide: 2,000,000 blocks of 4096 bytes are
    // 8,192,000,000 bytes, more than 32 bits hold.
    return std::int64_t(volume.f_bavail) * std::int64_t(volume.f_frsize);
}

// The size of a file in bytes. Throws FileSystemError.
std::int64_t fileSize(const QString& path) {
    struct stat facts {};
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        throw FileSystemError(path, errno);
    return std::int64_t(facts.st_size);
}

// Moves the verified proxy to its final name. Throws FileSystemError.
void moveFile(const QString& from, const QString& to) {
    // Both callers pass two names in one folder, so the rename stays within a volume and takes
    // effect in a single step, without copying data.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw FileSystemError(from, errno);
}

// Opens a file on a worker: reading a 4K file's stream information decodes pictures.
QCoro::Task<av::MediaAsset> openAsset(QString path) {
    // The lambda holds its own copy of the path, because the worker may still be using it while
    // this coroutine is suspended.
    auto opening = runOnWorker([path]() { return av::MediaAsset::open(path); });
    co_return co_await std::move(opening);
}

bool isLarge(const av::MediaTrack& track) {
    // The longer side decides, so portrait pictures count too: 2160x3840 is large, 3838x2160 is
    // not.
    const QSize size = track.naturalSize();
    return std::max(size.width(), size.height()) >= largeSide;
}

// A track's time range as engine ticks, ending exactly where the track's end rounds to.
av::TimeRange trackRange(const av::MediaTrack& track) {
    // The length is the difference of two rounded ends, not the rounded duration. If the start
    // rounds to tick 10 and the end to tick 31, the length is 21, even where rounding the duration
    // alone would give 20.
    const std::int64_t start = av::MediaTime::ticks(track.start);
    return {start, av::MediaTime::ticks(track.end()) - start};
}

// Whether `seconds` is at or after `bound` on a stream of time scale `scale`.
bool atOrAfter(double seconds, double bound, std::int32_t scale) {
    // The slack is a thousandth of a stream unit, enough for rounding in doubles but far less than
    // a frame. At scale 600 and a bound of 10 s the limit is 5999.999 units: 9.999999 s gives
    // 5999.9994 and passes, 9.99999 s gives 5999.994 and fails.
    return seconds * scale >= bound * scale - unitTolerance;
}

// Whether a probed proxy is the re-encoded source stream: the same time scale, colour tags,
// rotation and sample aspect ratio, the expected size, exactly the expected timestamps, one
// packet per timestamp and every one a key frame.
bool isExactProxy(const SeekPreviewCache::Probe& proxy,
                  const SeekPreviewCache::Probe::Stream& source, QSize size,
                  const std::vector<std::int64_t>& timestamps) {
    if (proxy.streams.empty())
        return false;
    const auto& stream = proxy.streams.front();
    // The time scale must be present before it is compared, because two absent values would count
    // as equal. The packet count is compared as well as the timestamps, so the key frame test
    // below runs over exactly one packet per expected frame.
    return stream.width == size.width() && stream.height == size.height() && stream.timeScale() &&
           stream.timeScale() == source.timeScale() && stream.colors() == source.colors() &&
           stream.rotation() == source.rotation() &&
           stream.sampleAspectRatio() == source.sampleAspectRatio() &&
           proxy.timestamps() == timestamps && proxy.packets.size() == timestamps.size() &&
           std::all_of(proxy.packets.begin(), proxy.packets.end(),
                       [](const auto& packet) { return packet.isKey(); });
}

// The packet index of a proxy file's first video track, read on a worker; none when reading
// its packets fails midway. Throws MediaError when the file cannot be opened.
QCoro::Task<std::shared_ptr<const av::PacketIndex>> proxySamples(QString path, int trackId) {
    auto reading = runOnWorker([path, trackId]() -> std::shared_ptr<const av::PacketIndex> {
        const av::MediaAsset proxy = av::MediaAsset::open(path);
        try {
            return proxy.packetIndex(trackId);
        } catch (const av::MediaError& error) {
            // Opening the file lies outside the try block, so its errors pass through unchanged. A
            // read that breaks off becomes an empty result, which `prepareRange` takes as a failed
            // check.
            if (error.errorCase() != av::MediaError::Case::decodingFailed)
                throw;
            return nullptr;
        }
    });
    co_return co_await std::move(reading);
}

} // namespace

// The identity is computed from the member `url`, since `path` has been moved from by then. This
// relies on `url` being declared before `revision` in the class.
SeekPreviewCache::FileLease::FileLease(QString path, std::int64_t size)
    : url(std::move(path)), bytes(size), revision(TrackingReprojection::sourceIdentity(url)) {}

// Removes the whole folder around the file, so a lease may be made only for a file in a folder of
// its own, as `makeDirectory` provides. Shared pointers hold the lease, and this runs when the
// last of them goes, be it in an entry or in a composition.
SeekPreviewCache::FileLease::~FileLease() {
    const QString folder = QFileInfo(url).absolutePath();
    removeWorkItem(folder);
}

// An entry is stale once either file differs from its recorded identity: a changed proxy may hold
// other pictures, and a changed source no longer matches a good proxy.
bool SeekPreviewCache::RangeEntry::isCurrent() const {
    return TrackingReprojection::hasSourceIdentity(file->url, file->revision) &&
           TrackingReprojection::hasSourceIdentity(key.source, key.revision);
}

// The key holds a cleaned path, so the location's path is cleaned before the comparison:
// "/a/../b.mov" matches "/b.mov". The time is one of the source file, not of the timeline.
bool SeekPreviewCache::RangeEntry::covers(const Location& location) const {
    return key.source == QDir::cleanPath(location.source) && key.trackID == location.trackID &&
           sourceRange.contains(location.time);
}

bool SeekPreviewCache::Entry::isCurrent() const {
    return TrackingReprojection::hasSourceIdentity(original, originalRevision) &&
           TrackingReprojection::hasSourceIdentity(file->url, file->revision);
}

SeekPreviewCache& SeekPreviewCache::shared() {
    static SeekPreviewCache cache;
    return cache;
}

// Takes the single build slot or returns false at once; it does not wait. A caller that gets true
// must call `finishBuild` on every way out, or later builds are refused and `shutdown` waits
// forever.
bool SeekPreviewCache::beginBuild() {
    const std::lock_guard lock(mutex);
    if (shuttingDown || building)
        return false;
    building = true;
    return true;
}

void SeekPreviewCache::finishBuild() {
    std::vector<std::shared_ptr<void>> waiters;
    {
        const std::lock_guard lock(mutex);
        building = false;
        // The waiters are taken out under the lock but finished after it is released: finishing a
        // promise can set off its continuations, and `shutdown` locks the mutex again after its
        // wait.
        waiters.swap(idleWaiters);
    }
    for (const auto& waiter : waiters) {
        // The list stores untyped pointers. The cast holds because `shutdown`, the one place that
        // adds to the list, puts in QPromise<void> objects.
        auto* promise = static_cast<QPromise<void>*>(waiter.get());
        promise->finish();
    }
}

bool SeekPreviewCache::isBuilding() const {
    const std::lock_guard lock(mutex);
    return building;
}

bool SeekPreviewCache::isShuttingDown() const {
    const std::lock_guard lock(mutex);
    return shuttingDown;
}

// Closes the gate, waits for the running build, then drops the ranges. The order matters: the
// running build may still append a range, and it does so before its `finishBuild`, so the list is
// emptied after the wait.
QCoro::Task<> SeekPreviewCache::shutdown() {
    std::optional<QFuture<void>> idle;
    {
        const std::lock_guard lock(mutex);
        shuttingDown = true;
        // The waiter is registered under the same lock that reads `building`. Otherwise the build
        // could finish between the two steps and leave a promise that nobody completes.
        if (building) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            idle = promise->future();
            idleWaiters.push_back(promise);
        }
    }
    if (idle)
        co_await *idle;
    std::vector<std::shared_ptr<RangeEntry>> dropped;
    {
        const std::lock_guard lock(mutex);
        dropped.swap(ranges);
    }
    // The leases nobody else holds remove their folders here, outside the lock.
    dropped.clear();
}

// Tests and sets the flag in one locked step, so a single caller gets true in the life of the
// cache. The claim comes before the work, so a clean-up that fails is not tried again.
bool SeekPreviewCache::claimReclaim() {
    const std::lock_guard lock(mutex);
    if (checkedAbandonedFiles)
        return false;
    checkedAbandonedFiles = true;
    return true;
}

// Shares its one claim with the overload below: whichever is called first does the work, and later
// calls of either do nothing.
void SeekPreviewCache::reclaimAbandonedFiles() {
    if (!claimReclaim())
        return;
    try {
        reclaimIn(TemporaryFolder::path());
    } catch (const TemporaryFolderError&) {
        // No private folder: nothing of ours can be in it.
    }
}

void SeekPreviewCache::reclaimAbandonedFiles(const QString& temporaryFolder) {
    if (claimReclaim())
        reclaimIn(temporaryFolder);
}

void SeekPreviewCache::reclaimIn(const QString& folder) {
    AbandonedWork::reclaimIn(folder, folderPrefix);
}

QString SeekPreviewCache::makeDirectory(const QString& base) {
    reclaimAbandonedFiles();
    const QString path = base + u'/' + TemporaryFolder::ownedName(ownerPrefix);
    // Mode 0700 gives access to the owner alone. mkdir fails when the name exists, so a folder
    // already there is not taken over; that matters because the lease later deletes the folder
    // with all its contents.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw FileSystemError(path, errno);
    return path;
}

void SeekPreviewCache::recordFile(const std::shared_ptr<FileLease>& lease) {
    const std::lock_guard lock(mutex);
    // The list holds weak pointers: it counts the bytes of living files without keeping them on
    // disk.
    files.push_back(lease);
}

void SeekPreviewCache::appendRange(std::shared_ptr<RangeEntry> entry) {
    const std::lock_guard lock(mutex);
    // New entries go to the back, and `availableBytes` evicts from the front.
    ranges.push_back(std::move(entry));
}

// Returns a copy of the list, so a caller can walk it without the lock while its shared pointers
// keep the entries and their files alive.
std::vector<std::shared_ptr<SeekPreviewCache::RangeEntry>> SeekPreviewCache::rangeEntries() const {
    const std::lock_guard lock(mutex);
    return ranges;
}

// The caller must hold the mutex. The sum covers every living lease, including those of evicted
// ranges that a composition still holds. With a budget of 100 MiB and living leases of 30 and 15
// MiB, 55 MiB remain.
std::int64_t SeekPreviewCache::remaining() {
    std::erase_if(files, [](const std::weak_ptr<FileLease>& file) { return file.expired(); });
    std::int64_t used = 0;
    for (const auto& file : files)
        if (const auto lease = file.lock())
            used += lease->bytes;
    return budgetBytes - used;
}

// Evicts ranges from the front until enough budget is free or none are left, so the result can
// still be below the minimum and callers must compare it. An evicted range that someone else still
// holds frees nothing yet, and the loop goes on to the next. The sum is taken anew after each
// relock, because other threads may have changed the lists meanwhile.
std::int64_t SeekPreviewCache::availableBytes() {
    std::unique_lock lock(mutex);
    std::int64_t left = remaining();
    while (left < minimumFreeBytes && !ranges.empty()) {
        std::shared_ptr<RangeEntry> oldest = std::move(ranges.front());
        ranges.erase(ranges.begin());
        // A lease let go here removes its folder: outside the lock.
        lock.unlock();
        oldest.reset();
        lock.lock();
        left = remaining();
    }
    return left;
}

SeekPreviewCache::PlayedAsset SeekPreviewCache::PlayedAsset::of(const av::PlayerItem& item) {
    // A composition item leaves the file and audio track empty and brings its mix along; a file
    // item fills in the path and the selected audio track instead.
    if (item.isComposition())
        return {QString(), std::nullopt, item.composition(), item.audioMix()};
    return {item.path(), item.selectedAudioTrack(), std::nullopt, {}};
}

// What `encode` hands back: the measured size, which the lease later counts against the budget,
// and the probe that is compared with the source.
struct SeekPreviewCache::StagedProxy {
    std::int64_t bytes = 0;
    Probe probe;
};

QCoro::Task<std::optional<SeekPreviewCache::StagedProxy>>
SeekPreviewCache::encode(QString ffmpeg, QStringList arguments, QString staged, std::int64_t limit,
                         QString ffprobe, CancellationTokenPtr token) {
    auto encoding = ProcessRunner::run(ffmpeg, arguments, token);
    const ProcessResult result = co_await std::move(encoding);
    // Cancellation is checked before the exit status, so that a run stopped by the token is not
    // taken for an encode that failed.
    token->checkCancellation();
    if (result.terminationStatus != 0)
        co_return std::nullopt;
    const std::int64_t bytes = fileSize(staged);
    // An exit status of zero does not prove a usable file, so an empty one is refused. One above
    // the limit is refused too, which keeps the sum of the leases within the budget.
    if (bytes <= 0 || bytes > limit)
        co_return std::nullopt;
    auto probing = probe(staged, ffprobe, std::nullopt, token);
    Probe written = co_await std::move(probing);
    co_return StagedProxy{bytes, std::move(written)};
}

// Builds a proxy of the whole source and wraps it in a composition with the original sound. An
// unsuitable source, a busy gate or a failed comparison gives a null entry, while file system
// errors are thrown. The checks run from cheap to costly, with the encode after all that the
// source alone can decide.
QCoro::Task<std::shared_ptr<SeekPreviewCache::Entry>>
SeekPreviewCache::prepare(QString original, QString ffmpeg, QString ffprobe,
                          CancellationTokenPtr token) {
    const std::shared_ptr<Entry> none;
    token->checkCancellation();
    // A source replaced since it was opened gets no proxy: it would show other pictures than the
    // editor read.
    if (!OpenedSources::isAsOpened(original) || !beginBuild())
        co_return none;
    // Lives in the coroutine frame, so the gate reopens on a return as well as on an exception,
    // however often the coroutine was suspended.
    const ScopeExit finished([this] { finishBuild(); });

    const QString temporary = TemporaryFolder::path();
    if (freeBytes(temporary) < minimumTemporarySpace)
        co_return none;
    // Read before the file is opened and compared again after the encode, so a change at any point
    // between the two shows.
    const QString originalRevision = TrackingReprojection::sourceIdentity(original);
    auto opening = openAsset(original);
    const av::MediaAsset source = co_await std::move(opening);
    const double duration = source.duration();
    // NaN compares false with both bounds and would slip past them, so finiteness is tested first.
    if (!std::isfinite(duration) || duration < 0.5 || duration > maximumDuration)
        co_return none;
    const std::vector<av::MediaTrack> videos = source.tracks(av::MediaType::video);
    const std::vector<av::MediaTrack> audios = source.tracks(av::MediaType::audio);
    if (videos.size() != 1 || audios.size() > 1)
        co_return none;
    const av::MediaTrack& video = videos.front();
    if (video.start != 0 || !std::isfinite(video.duration) || video.duration <= 0 ||
        video.end() > duration)
        co_return none;

    auto probing = probe(original, ffprobe, std::nullopt, token);
    const Probe sourceProbe = co_await std::move(probing);
    if (sourceProbe.streams.empty())
        co_return none;
    const Probe::Stream& stream = sourceProbe.streams.front();
    const std::optional<std::int32_t> scale = stream.timeScale();
    const std::vector<std::int64_t> timestamps = sourceProbe.timestamps();
    // The proxy must reproduce these timestamps one for one, hence a first frame at 0, at least
    // two frames and no duplicates. The limit of 1440 frames is 60 s at 24 frames per second, but
    // 24 s at 60.
    if (!scale || !stream.allowsProxy() || timestamps.size() < 2 || timestamps.front() != 0 ||
        timestamps.size() > maximumSourceFrames || !sourceProbe.hasDistinctTimestamps())
        co_return none;
    const std::optional<QSize> size = stream.proxySize();
    if (!size)
        co_return none;
    const std::int64_t budget = availableBytes();
    if (budget < minimumFreeBytes)
        co_return none;

    const QString folder = makeDirectory(temporary);
    bool kept = false;
    // Declared after the gate's guard and so destroyed before it: a failed build's folder is
    // removed before the next build can begin. `kept` is captured by reference, so setting it
    // later turns the removal off.
    const ScopeExit removeFolder([&folder, &kept] {
        if (!kept)
            removeWorkItem(folder);
    });
    const QString staged = folder + u'/' + stagedName;
    const QString output = folder + u'/' + proxyName;
    const QStringList arguments =
        SeekPreviewCommand::sourceProxy(original, stream, *size, budget, staged);
    auto encoding = encode(ffmpeg, arguments, staged, budget, ffprobe, token);
    const std::optional<StagedProxy> written = co_await std::move(encoding);
    if (!written || !isExactProxy(written->probe, stream, *size, timestamps))
        co_return none;
    const std::int64_t bytes = written->bytes;
    // If the source changed during the encode, the proxy may show old pictures or a mix of old and
    // new.
    if (TrackingReprojection::sourceIdentity(original) != originalRevision)
        co_return none;
    moveFile(staged, output);

    auto openingProxy = openAsset(output);
    const av::MediaAsset proxy = co_await std::move(openingProxy);
    const av::MediaTrack* proxyVideo = proxy.firstVideoTrack();
    // The proxy's track may run longer than the source's, but not shorter, since the source's full
    // range is cut from it below.
    if (!proxyVideo || proxyVideo->start != video.start ||
        !atOrAfter(proxyVideo->end(), video.end(), *scale) ||
        proxyVideo->rotation != video.rotation)
        co_return none;

    // The proxy's picture under the source's video track id, with the source's own sound: the
    // composition plays exactly like the source.
    av::Composition composition;
    if (!composition.addTrack(av::MediaType::video, video.id))
        co_return none;
    // Ranges go in at their own start times, which keeps the offset between picture and sound:
    // audio that starts at 0.02 s in the source starts at 0.02 s here.
    const av::TimeRange videoRange = trackRange(video);
    composition.insertTimeRange(video.id, output, proxyVideo->id, videoRange, videoRange.start);
    for (const av::MediaTrack& audio : audios) {
        if (!composition.addTrack(av::MediaType::audio, audio.id))
            co_return none;
        const av::TimeRange audioRange = trackRange(audio);
        composition.insertTimeRange(audio.id, original, audio.id, audioRange, audioRange.start);
    }
    // The length must match to the tick. A source whose stated duration runs past its tracks is
    // refused here.
    if (composition.duration() != av::MediaTime::ticks(duration))
        co_return none;

    token->checkCancellation();
    // Nothing suspends after the cancellation check, so the steps to the end run in one go. If
    // making the lease throws, `kept` is still false and the guard removes the folder.
    auto lease = std::make_shared<FileLease>(output, bytes);
    kept = true; // the lease owns the folder now
    recordFile(lease);
    // The composition holds the lease too, so the proxy file stays on disk while the composition
    // is in use, even after the entry is gone.
    composition.retain(lease);
    co_return std::make_shared<Entry>(original, std::move(composition), std::move(lease),
                                      originalRevision);
}

// Finds the 4K-class video tracks at `time`, with the matching time in their own file. For a file
// item that is `time` itself. In a composition, a segment that shows source 3-13 s at 10-20 s
// gives 5 s for a time of 12 s.
std::vector<SeekPreviewCache::Location> SeekPreviewCache::locations(const PlayedAsset& asset,
                                                                    std::int64_t time) {
    std::vector<Location> found;
    if (!asset.isComposition()) {
        const av::MediaAsset file = av::MediaAsset::open(asset.file);
        for (const av::MediaTrack& track : file.tracks(av::MediaType::video))
            if (isLarge(track))
                found.push_back({asset.file, track.id, time});
        return found;
    }
    // A composition track has no size of its own: the source track of its segment at that time
    // decides whether it is 4K-class.
    std::map<QString, av::MediaAsset> files;
    // The map opens a source file once per call, even when several tracks use it.
    for (const av::CompositionTrack& track : asset.composition->tracks()) {
        if (track.type != av::MediaType::video)
            continue;
        const auto segment =
            std::find_if(track.segments.begin(), track.segments.end(), [time](const auto& segment) {
                return segment.kind != av::CompositionSegment::Kind::empty &&
                       segment.target.contains(time);
            });
        if (segment == track.segments.end() || segment->kind != av::CompositionSegment::Kind::media)
            continue;
        auto file = files.find(segment->path);
        if (file == files.end())
            file = files.emplace(segment->path, av::MediaAsset::open(segment->path)).first;
        const av::MediaTrack* source = file->second.track(segment->sourceTrackId);
        if (source && source->type == av::MediaType::video && isLarge(*source))
            found.push_back({segment->path, segment->sourceTrackId, segment->sourceTime(time)});
    }
    return found;
}

// Looks for a current range with the same key or one whose frames include the time, and moves it
// to the back of the list. Eviction therefore takes the range that has gone unused longest. The
// second test leaves out the revision, which `isCurrent` then checks.
std::shared_ptr<SeekPreviewCache::RangeEntry>
SeekPreviewCache::reuseRange(const RangeKey& key, const Location& location) {
    for (const auto& entry : rangeEntries()) {
        const bool candidate = entry->key == key || (entry->key.source == key.source &&
                                                     entry->key.trackID == key.trackID &&
                                                     entry->sourceRange.contains(location.time));
        // The identities are read outside the lock.
        if (!candidate || !entry->isCurrent())
            continue;
        const std::lock_guard lock(mutex);
        // The walk goes over a copy, so the entry has to be looked up again in the real list under
        // the lock.
        const auto place = std::find(ranges.begin(), ranges.end(), entry);
        if (place == ranges.end())
            continue; // evicted meanwhile
        ranges.erase(place);
        ranges.push_back(entry);
        return entry;
    }
    return nullptr;
}

// Builds a proxy of a window around the location's time, or returns one that already covers it. A
// null result can also mean that another build holds the gate, so a later call for the same place
// may succeed.
QCoro::Task<std::shared_ptr<SeekPreviewCache::RangeEntry>>
SeekPreviewCache::prepareRange(Location location, QString ffmpeg, QString ffprobe,
                               CancellationTokenPtr token) {
    const std::shared_ptr<RangeEntry> none;
    token->checkCancellation();
    if (isShuttingDown())
        co_return none;
    const double time = av::MediaTime::seconds(location.time);
    if (!std::isfinite(time) || time < 0 || time >= timeLimit ||
        !QDir::isAbsolutePath(location.source))
        co_return none;
    const QString source = QDir::cleanPath(location.source);
    // Times with the same anchor share a key and therefore a window. The identity is read here,
    // before the file is opened, and serves for the comparison after the encode.
    const RangeKey key{source, TrackingReprojection::sourceIdentity(source), location.trackID,
                       SeekPreviewWindow::anchor(time)};
    // Answered before the gate: a window already built serves while another one is encoded.
    if (auto reused = reuseRange(key, location))
        co_return reused;
    if (!OpenedSources::isAsOpened(source) || !beginBuild())
        co_return none;
    const ScopeExit finished([this] { finishBuild(); });

    const QString temporary = TemporaryFolder::path();
    if (freeBytes(temporary) < minimumTemporarySpace)
        co_return none;
    auto opening = openAsset(source);
    const av::MediaAsset asset = co_await std::move(opening);
    const std::vector<av::MediaTrack> videos = asset.tracks(av::MediaType::video);
    if (videos.size() != 1 || videos.front().id != location.trackID)
        co_return none;
    const av::MediaTrack& video = videos.front();
    // The track's end is exclusive: no frame is shown at exactly that time.
    if (video.start != 0 || !std::isfinite(video.end()) || time >= video.end())
        co_return none;

    const std::optional<QString> interval = SeekPreviewCommand::probeInterval(key.anchor);
    auto probing = probe(source, ffprobe, interval, token);
    const Probe sourceProbe = co_await std::move(probing);
    if (sourceProbe.streams.empty())
        co_return none;
    const Probe::Stream& stream = sourceProbe.streams.front();
    const std::optional<std::int32_t> scale = stream.timeScale();
    // The stream's start is tested here, not the first timestamp as in `prepare`, because the
    // probe is given an interval and its first packet need not lie at 0.
    if (!scale || stream.start_pts != 0 || !stream.allowsProxy())
        co_return none;
    const std::optional<QSize> size = stream.proxySize();
    if (!size)
        co_return none;
    const std::optional<SeekPreviewWindow> window =
        SeekPreviewWindow::make(sourceProbe, key.anchor, *scale, video.end());
    if (!window)
        co_return none;
    const av::TimeRange sourceRange = window->sourceRange(*scale);

    const std::int64_t budget = availableBytes();
    if (budget < smallestRangeBudget)
        co_return none;
    // With 40 MiB left the limit is 16 MiB; with 6 MiB left it is 6 MiB.
    const std::int64_t sizeLimit = std::min(budget, largestRangeProxy);
    const QString folder = makeDirectory(temporary);
    bool kept = false;
    const ScopeExit removeFolder([&folder, &kept] {
        if (!kept)
            removeWorkItem(folder);
    });
    const QString staged = folder + u'/' + stagedName;
    const QString output = folder + u'/' + proxyName;
    const QStringList arguments =
        SeekPreviewCommand::rangeProxy(source, stream, *window, *size, sizeLimit, staged);
    auto encoding = encode(ffmpeg, arguments, staged, sizeLimit, ffprobe, token);
    const std::optional<StagedProxy> written = co_await std::move(encoding);
    // Timestamps tell where frames begin, so they say nothing about how long the last one lasts;
    // its duration is compared separately.
    if (!written || !isExactProxy(written->probe, stream, *size, window->frames) ||
        written->probe.packets.back().duration != window->lastDuration)
        co_return none;
    const std::int64_t bytes = written->bytes;
    if (TrackingReprojection::sourceIdentity(source) != key.revision)
        co_return none;

    // Opened under its staged name, so that all remaining checks come before the rename.
    auto openingProxy = openAsset(staged);
    const av::MediaAsset proxy = co_await std::move(openingProxy);
    const av::MediaTrack* proxyVideo = proxy.firstVideoTrack();
    if (!proxyVideo || proxyVideo->start != 0 || proxyVideo->rotation != video.rotation)
        co_return none;
    // A container may give the track a little more time than its samples: accepted only up to
    // the last frame's duration, and only when the samples are exactly the window's.
    const std::int64_t windowLength = window->end - window->start;
    const double proxyLength = proxyVideo->duration * *scale;
    // Lengths are in stream units. For a window of 3000 units with a last frame of 1001, a track
    // of 3000.0005 passes at once, 3500 passes only if the samples match, and 2999 or 4002 is
    // refused.
    if (std::abs(proxyLength - double(windowLength)) > unitTolerance) {
        if (!std::isfinite(proxyLength) || proxyLength < double(windowLength) ||
            proxyLength > double(windowLength + window->lastDuration) + unitTolerance)
            co_return none;
        auto reading = proxySamples(staged, proxyVideo->id);
        const std::shared_ptr<const av::PacketIndex> samples = co_await std::move(reading);
        if (!samples || !hasExactSamples(*samples, windowLength, window->frames, *scale))
            co_return none;
    }

    token->checkCancellation();
    moveFile(staged, output);
    auto lease = std::make_shared<FileLease>(output, bytes);
    kept = true; // the lease owns the folder now
    auto entry = std::make_shared<RangeEntry>(key, lease, sourceRange);
    // Recorded for the budget before it is offered for reuse, so a range in the list is already
    // counted.
    recordFile(lease);
    appendRange(entry);
    co_return entry;
}

// Compares the samples one by one with the expected timestamps and ignores those that start at or
// after `duration`. The last one compared must end exactly there. Samples out of time order make
// the check fail, and so does an empty index, because `end` then stays unset.
bool SeekPreviewCache::hasExactSamples(const av::PacketIndex& samples, std::int64_t duration,
                                       const std::vector<std::int64_t>& timestamps,
                                       std::int32_t scale) {
    // Times of two time bases compared exactly: a/b s equals c/scale s when a·scale = c·b.
    const AVRational base = samples.timeBase();
    const auto inScale = [&base, scale](std::int64_t value) {
        // The product of a 64-bit time and two 32-bit factors can exceed 64 bits. With a time base
        // of 1/600 and a scale of 30000, sample time 20 gives 600,000, and timestamp 1000 times
        // 600 gives the same, so the two are equal.
        return __int128(value) * base.num * scale;
    };
    const auto ofScale = [&base](std::int64_t value) { return __int128(value) * base.den; };
    std::size_t index = 0;
    std::optional<std::int64_t> end;
    for (const auto& sample : samples.entries()) {
        if (inScale(sample.pts) >= ofScale(duration))
            break;
        if (index >= timestamps.size() || inScale(sample.pts) != ofScale(timestamps[index]))
            return false;
        end = sample.pts + sample.duration;
        ++index;
    }
    return end && index == timestamps.size() && inScale(*end) == ofScale(duration);
}

// Returns a copy of what is played in which stretches covered by the entries show the proxies. The
// result is empty when nothing was replaced, an entry is stale or the length would change. The
// asset passed in is not altered.
std::optional<av::Composition>
SeekPreviewCache::replacingVideo(const PlayedAsset& asset,
                                 const std::vector<std::shared_ptr<RangeEntry>>& entries) {
    // Run at the start and again at the end, because a file may change while the copy is being
    // made.
    const auto allCurrent = [&entries] {
        return std::all_of(entries.begin(), entries.end(),
                           [](const auto& entry) { return entry->isCurrent(); });
    };
    if (entries.empty() || !allCurrent())
        return std::nullopt;

    av::Composition copy;
    std::int64_t duration = 0;
    if (asset.isComposition()) {
        copy = *asset.composition;
        duration = asset.composition->duration();
    } else {
        // A file item plays its first video track and the audio track it sounds.
        const av::MediaAsset file = av::MediaAsset::open(asset.file);
        const av::MediaTrack* sound =
            asset.audioTrack ? file.track(*asset.audioTrack) : file.firstAudioTrack();
        // A selected id that names a track of another type is treated as no sound.
        if (sound && sound->type != av::MediaType::audio)
            sound = nullptr;
        for (const av::MediaTrack* track : {file.firstVideoTrack(), sound}) {
            if (!track)
                continue;
            if (!copy.addTrack(track->type, track->id))
                return std::nullopt;
            const av::TimeRange range = trackRange(*track);
            copy.insertTimeRange(track->id, asset.file, track->id, range, range.start);
        }
        // What the item plays lasts as long as these tracks (another audio track of the file
        // may run longer): the replacement must keep exactly that.
        duration = copy.duration();
    }

    // The proxy track of each entry, in the entries' order.
    std::vector<int> proxyTracks;
    for (const auto& entry : entries) {
        const av::MediaAsset proxy = av::MediaAsset::open(entry->file->url);
        const av::MediaTrack* video = proxy.firstVideoTrack();
        if (!video)
            return std::nullopt;
        proxyTracks.push_back(video->id);
    }

    std::vector<int> videoTracks;
    // The ids are gathered first, so that the edits below do not disturb a walk over the tracks.
    for (const auto& track : copy.tracks())
        if (track.type == av::MediaType::video)
            videoTracks.push_back(track.id);
    std::vector<std::shared_ptr<FileLease>> leases;
    for (const int trackId : videoTracks) {
        // Read once before the track changes, and visited from the last segment back, so that a
        // replacement never moves a segment still to be visited.
        const std::vector<av::CompositionSegment> segments = copy.track(trackId)->segments;
        for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
            if (segment->kind != av::CompositionSegment::Kind::media || segment->path.isEmpty())
                continue;
            const QString source = QDir::cleanPath(segment->path);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const RangeEntry& entry = *entries[i];
                if (entry.key.source != source || entry.key.trackID != segment->sourceTrackId)
                    continue;
                // The overlap of segment and proxy, in source time. If a segment shows source
                // 100-400 at target 1000-1300 and the proxy covers 250-700, the overlap is
                // 250-400. It is replaced at 1150-1300 with the proxy's own 0-150, since the
                // proxy's time starts at 0.
                const std::int64_t from = std::max(segment->source.start, entry.sourceRange.start);
                const std::int64_t to = std::min(segment->source.end(), entry.sourceRange.end());
                if (to <= from)
                    continue;
                const std::int64_t targetStart = segment->targetTime(from);
                const std::int64_t targetEnd = segment->targetTime(to);
                // In a strongly sped-up segment a short overlap can shrink to no ticks at all; the
                // whole replacement is then given up.
                if (targetEnd <= targetStart)
                    return std::nullopt;
                const av::TimeRange target{targetStart, targetEnd - targetStart};
                copy.removeTimeRange(trackId, target);
                copy.insertTimeRange(trackId, entry.file->url, proxyTracks[i],
                                     {from - entry.sourceRange.start, to - from}, target.start);
                // A segment that plays at another speed needs its proxy stretched to match: 150
                // ticks of source that fill 75 on the timeline are inserted as 150 and scaled to
                // 75, which restores the old length.
                if (to - from != target.duration)
                    copy.scaleTimeRange(trackId, {target.start, to - from}, target.duration);
                leases.push_back(entry.file);
                // The first entry that overlaps is used and the rest of the segment keeps the
                // original, since `segments` no longer describes the track once it has been
                // edited.
                break;
            }
        }
    }
    if (leases.empty() || copy.duration() != duration || !allCurrent())
        return std::nullopt;
    // The result now shares ownership of the proxy files, so evicting their ranges from the cache
    // does not delete them during playback.
    for (auto& lease : leases)
        copy.retain(std::move(lease));
    return copy;
}

} // namespace morvane
