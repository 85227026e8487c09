/*
 * Lays burned-in subtitles over frames by source time, in two phases. Preparation has each burned
 * track's plain lines written as timed pictures, lays out the lines with styled word blocks, and
 * reads each picture once to find those that are unreadable or wholly transparent. Drawing then
 * looks up each layer's entry by binary search and paints the pictures first, the styled blocks
 * over them. The layers and the set of transparent pictures are settled before the object is
 * handed out; after that only the picture cache changes.
 */
#include "speed/render/VideoSpeedSubtitleFrames.h"

#include "platform/image/PixelFormat.h"
#include "subtitles/SubtitleBurnInLayer.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleRenderer.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <set>

namespace morvane {

namespace {

const QString unreadablePicture = QStringLiteral("Не удалось подготовить изображение субтитров.");

// The pictures are kept as premultiplied RGBA: alpha is every fourth byte.
bool isTransparent(const QImage& picture) {
    // The byte offset holds only for four-byte pixels with alpha last, so pictures must be
    // converted first. Rows are fetched one by one because an image may pad them.
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            if (row[x * 4 + 3] != 0)
                return false;
    }
    return true;
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(path, errno ? errno : EIO, FileSystemError::Operation::read);
    return QString::fromUtf8(file.readAll());
}

} // namespace

VideoSpeedSubtitleFrames::VideoSpeedSubtitleFrames(std::vector<Layer> layers)
    : layerList(std::move(layers)) {}

std::vector<VideoSpeedSubtitleFrames::Entry>
VideoSpeedSubtitleFrames::entries(const QString& listText, double start, const QString& folder) {
    // Each duration starts where the one before ended. From start 10, a.png with duration 1.5 and
    // b.png with duration 2 give [10, 11.5) and [11.5, 13.5).
    std::vector<Entry> result;
    double cursor = start;
    std::optional<QString> current;
    const QDir directory(folder);
    for (const QString& line : listText.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("file '"))) {
            // Six characters of prefix and the closing quote are cut off, so "file 'a.png'" leaves
            // a.png. A closing file line with no duration after it adds no entry.
            current = directory.filePath(line.mid(6).chopped(1));
        } else if (line.startsWith(QStringLiteral("duration "))) {
            bool parsed = false;
            const double duration = line.mid(9).trimmed().toDouble(&parsed);
            if (!parsed || !current)
                continue;
            result.push_back({cursor, cursor + duration, *current});
            cursor += duration;
        }
    }
    // The binary search needs this order. Stability keeps a zero-length entry ahead of the one
    // that follows it at the same start, so the lookup reaches the later one.
    std::stable_sort(result.begin(), result.end(),
                     [](const Entry& a, const Entry& b) { return a.start < b.start; });
    return result;
}

const VideoSpeedSubtitleFrames::Entry*
VideoSpeedSubtitleFrames::entryAt(const std::vector<Entry>& entries, double time) {
    // This finds the first entry starting after the time, so the one before it is the candidate.
    // With [10, 11.5) and [11.5, 13.5), time 11.5 gives the second entry and 13.5 gives none.
    const auto after =
        std::upper_bound(entries.begin(), entries.end(), time,
                         [](double t, const Entry& entry) { return t < entry.start; });
    if (after == entries.begin())
        return nullptr;
    const Entry& entry = *(after - 1);
    return time < entry.end ? &entry : nullptr;
}

QCoro::Task<std::shared_ptr<const VideoSpeedSubtitleFrames>>
VideoSpeedSubtitleFrames::prepare(std::optional<SubtitleTrack> track, double start, double end,
                                  int width, int height, QString directory,
                                  CancellationTokenPtr token) {
    if (!track || !track->burnIn)
        co_return std::shared_ptr<const VideoSpeedSubtitleFrames>();
    std::vector<SubtitleTrack> tracks;
    if (track->timelineTracks)
        tracks.assign(track->timelineTracks->begin(), track->timelineTracks->end());
    else
        tracks.push_back(*track);
    std::vector<Layer> layers;
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        const SubtitleTrack& one = tracks[j];
        if (!one.burnIn)
            continue;
        // The window is the part shared by the export and the track: an export of 10 to 20 and a
        // track of 15 to 30 give 15 to 20. A cue that ends exactly at 15 does not count.
        const double from = std::max(start, one.start);
        const double to = std::min(end, one.end);
        if (!(from < to))
            continue;
        if (std::none_of(one.cues.begin(), one.cues.end(),
                         [&](const SubtitleCue& cue) { return to > cue.start && from < cue.end; }))
            continue;
        // Lines with styled word blocks are drawn at each frame; the others go into the layer.
        Layer layer;
        SubtitleTrack plain = one;
        std::vector<SubtitleCue> kept;
        for (const SubtitleCue& cue : one.cues) {
            if (!cue.typography) {
                kept.push_back(cue);
                continue;
            }
            // A styled line is cut to the window too: a cue of 14 to 16 in a window of 15 to 20 is
            // kept for 15 to 16, and its mask is checked over that span.
            const double a = std::max(from, cue.start);
            const double b = std::min(to, cue.end);
            if (!(a < b))
                continue;
            SubtitleRenderer::validateForeground(cue, a, b);
            layer.lines.push_back({cue,
                                   SubtitleTypographyRenderer::typographyOverlays(
                                       cue, one.style, width, height, cue.typography->foreground),
                                   a, b});
        }
        plain.cues = std::move(kept);
        // The window is tested again because the cue that passed the first test may have been a
        // styled one; then no pictures are written for this track.
        if (std::any_of(plain.cues.begin(), plain.cues.end(),
                        [&](const SubtitleCue& cue) { return to > cue.start && from < cue.end; })) {
            const QString folder = QDir(directory).filePath(QStringLiteral("subtitles-%1").arg(j));
            if (!QDir().mkpath(folder))
                throw FileSystemError(folder, errno ? errno : EIO);
            QCoro::Task<SubtitleBurnInLayer::Layer> writing = SubtitleBurnInLayer::overlay(
                plain, from, to, width, height, folder, std::nullopt, token);
            const SubtitleBurnInLayer::Layer written = co_await std::move(writing);
            token->checkCancellation();
            // The list holds only durations, so it must be read from the same start the layer was
            // written with, or every line would be shifted in time.
            layer.entries = entries(readText(written.list), from, folder);
            layer.origin = written.region.topLeft();
        }
        if (!layer.entries.empty() || !layer.lines.empty())
            layers.push_back(std::move(layer));
    }
    if (layers.empty())
        co_return std::shared_ptr<const VideoSpeedSubtitleFrames>();
    auto frames = std::make_shared<VideoSpeedSubtitleFrames>(std::move(layers));
    // Every picture is read once now: one that cannot be read ends the export here rather
    // than leaving its frames without their line.
    std::set<QString> seen;
    for (const Layer& layer : frames->layers())
        for (const Entry& entry : layer.entries) {
            if (!seen.insert(entry.path).second)
                continue;
            // The cache is bounded, so a picture may be loaded from disk again while frames are
            // drawn; the folder has to outlive the last frame.
            const QImage picture = frames->picture(entry.path);
            if (picture.isNull())
                throw SubtitleError(unreadablePicture);
            if (isTransparent(picture))
                frames->transparent.insert(entry.path);
        }
    co_return frames;
}

QImage VideoSpeedSubtitleFrames::picture(const QString& path) const {
    if (std::optional<QImage> kept = cache.find(path))
        return *kept;
    QImage loaded(path);
    if (loaded.isNull())
        return loaded;
    loaded = loaded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The cost is the pixel data in bytes: a 1920 × 1080 picture counts as 8,294,400.
    cache.insert(path, loaded, qsizetype(loaded.width()) * loaded.height() * 4);
    return loaded;
}

// Answered without decoding a picture, from the entry times and the set of transparent paths.
bool VideoSpeedSubtitleFrames::drawsAt(double time) const {
    return std::any_of(layerList.begin(), layerList.end(), [&](const Layer& layer) {
        const Entry* entry = entryAt(layer.entries, time);
        return (entry && !transparent.contains(entry->path)) ||
               std::any_of(layer.lines.begin(), layer.lines.end(), [&](const TypographyLine& line) {
                   return line.start <= time && time < line.end;
               });
    });
}

QImage VideoSpeedSubtitleFrames::image(QImage frame, double time) const {
    const QImage::Format format = frame.format();
    const QSize size = frame.size();
    QImage canvas;
    std::optional<QPainter> painter;
    // Drawn in place on the opaque frame's own pixels, not on a converted copy.
    const auto paint = [&] {
        // The painter is made at the first real drawing, so a frame with nothing to draw is
        // neither moved nor converted and goes back as it came.
        if (!painter) {
            canvas = image::paintable(std::move(frame));
            painter.emplace(&canvas);
        }
        return &*painter;
    };
    for (const Layer& layer : layerList) {
        const Entry* entry = entryAt(layer.entries, time);
        if (!entry || transparent.contains(entry->path))
            continue;
        const QImage picture = this->picture(entry->path);
        if (!picture.isNull())
            paint()->drawImage(layer.origin, picture);
    }
    // A second loop over the layers puts styled blocks above the plain pictures of every track,
    // including tracks later in the list.
    for (const Layer& layer : layerList) {
        for (const TypographyLine& line : layer.lines) {
            if (!(line.start <= time && time < line.end))
                continue;
            const QImage blocks = SubtitleTypographyRenderer::typographyImage(
                SubtitleRenderer::typographyFrame(line.overlays, line.cue, time), size.width(),
                size.height());
            if (!blocks.isNull())
                paint()->drawImage(0, 0, blocks);
        }
    }
    if (!painter)
        return frame;
    // Painting has to end before the canvas is moved away and brought back to the frame's original
    // format.
    painter.reset();
    return image::restored(std::move(canvas), format);
}

} // namespace morvane
