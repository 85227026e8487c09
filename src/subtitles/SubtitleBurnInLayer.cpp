#include "subtitles/SubtitleBurnInLayer.h"

#include "core/FragmentExportError.h"
#include "subtitles/SubtitleRenderer.h"
#include "tools/AtomicFile.h"
#include "tools/ConcatList.h"
#include "tools/FFmpegExporter.h"

#include <QDir>

#include <algorithm>

namespace morvane::SubtitleBurnInLayer {

namespace {

const QString blankName = QStringLiteral("blank.png");

// The times inside a line at which its picture may change.
std::vector<double> changePoints(const SubtitleCue& cue, const SubtitleStyle& style) {
    const bool wordMode = style.displayMode == SubtitleDisplayMode::word;
    if (!style.highlightWords && !wordMode)
        return {};
    std::vector<double> points;
    for (const SubtitleWord& word : cue.presentationWords(style)) {
        points.push_back(word.start);
        if (!wordMode)
            continue;
        points.push_back(word.end);
        // The spring settles within 0.25 s; eight samples of it, every 1/30 s at full length.
        const double h = style.wordSpring ? 0.5 : 1.0;
        const double u = style.wordExitSpring ? std::min((word.end - word.start) * h, 0.25) : 0.25;
        for (int k = 1; k <= 8; ++k) {
            const double offset = k < 8 ? u * (2.0 * k) / 15 : u;
            if (style.wordSpring && word.start + offset < word.end)
                points.push_back(word.start + offset);
            if (style.wordExitSpring && word.end - offset > word.start)
                points.push_back(word.end - offset);
        }
    }
    return points;
}

QString cueName(std::size_t cue, std::size_t stretch) {
    return QStringLiteral("cue_%1_%2.png").arg(cue).arg(stretch);
}

} // namespace

std::vector<Stretch> stretches(const SubtitleTrack& track, double start, double end) {
    std::vector<Stretch> result;
    double cursor = start;
    for (std::size_t i = 0; i < track.cues.size(); ++i) {
        const SubtitleCue& cue = track.cues[i];
        if (!(start < cue.end && cue.start < end))
            continue;
        const double a = std::max(start, cue.start);
        const double b = std::min(cue.end, end);
        if (cursor < a)
            result.push_back({blankName, a - cursor, std::nullopt});
        std::vector<double> points{a};
        std::vector<double> inner = changePoints(cue, track.style);
        std::sort(inner.begin(), inner.end());
        inner.erase(std::unique(inner.begin(), inner.end()), inner.end());
        for (const double point : inner)
            if (a < point && point < b)
                points.push_back(point);
        points.push_back(b);
        for (std::size_t j = 0; j + 1 < points.size(); ++j) {
            const double length = points[j + 1] - points[j];
            const double at = points[j] + std::min(length * 0.5, 0.0000001);
            result.push_back({cueName(i, j), length, cue.displayContent(at, track.style)});
        }
        cursor = std::min(cue.end, end);
    }
    if (cursor < end)
        result.push_back({blankName, end - cursor, std::nullopt});
    return result;
}

QString overlay(const SubtitleTrack& track, double start, double end, int width, int height,
                const QString& directory,
                const std::optional<std::vector<TrackingFrameStamp>>& frameTimes,
                const CancellationToken& token) {
    const QDir folder(directory);
    AtomicFile::write(
        folder.filePath(blankName),
        SubtitleRenderer::encodedPng(SubtitleRenderer::bitmap({}, track.style, width, height)));
    for (const SubtitleCue& cue : track.cues)
        if (cue.typography && start < cue.end && cue.start < end)
            throw FragmentExportError(FragmentExportError::Case::burnedInSubtitles);

    const QString rate = frameTimes ? QStringLiteral("1000000") : QStringLiteral("1000");
    std::vector<ConcatList::Entry> entries;
    for (const Stretch& stretch : stretches(track, start, end)) {
        token.checkCancellation();
        if (const auto& content = stretch.content) {
            const QImage picture = SubtitleRenderer::bitmap(
                content->text, track.style, width, height, content->highlightedRange,
                content->animationElapsed, content->animationRemaining);
            AtomicFile::write(folder.filePath(stretch.fileName),
                              SubtitleRenderer::encodedPng(picture));
        }
        entries.push_back({stretch.fileName, FFmpegExporter::number(stretch.duration), rate});
    }
    entries.push_back({blankName, std::nullopt, rate});
    const QString list = folder.filePath(QStringLiteral("subtitles.ffconcat"));
    ConcatList::write(list, entries);
    return list;
}

} // namespace morvane::SubtitleBurnInLayer
