// The export stage of VideoForegroundRenderer: subject masks as a PNG sequence and the graph
// text that restores the subject.
#include "foreground/render/VideoForegroundRenderer.h"

#include "blur/render/VideoBlurRenderer.h"
#include "core/MorvaneError.h"
#include "platform/FilterGraphText.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "tools/ConcatList.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>

namespace morvane::VideoForegroundRenderer {
namespace {

constexpr qsizetype maximumLabelLength = 100;
// A billionth of a second above 600, so that a 600 s range whose end - start rounds slightly
// upwards still passes.
constexpr double maximumSpan = 600.000000001;
constexpr double maximumSide = 32768;
// Equal to 8192 × 8192; a picture of exactly this many pixels is accepted.
constexpr double maximumPixels = 67108864;
constexpr std::size_t maximumBoundaries = 18001;
// Masks being encoded at once.
constexpr std::size_t writers = 4;

// Being noreturn, it lets the code after a failed test rely on that test, such as reading
// frameTimes once it was found to be set.
[[noreturn]] void notReady() {
    throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
}

QString g(double value) {
    return QString::fromStdString(NumberText::general17(value));
}

// Writes a grey mask as an 8-bit grey PNG, fast rather than small: it lives only as long as
// the export.
void writeMask(const QImage& picture, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        notReady();
    QImageWriter writer(&file, "png");
    writer.setCompression(1);
    // The flush is tested too, because a write may only have filled the file's buffer and a full
    // disk would show up here. Thrown on a writer thread, the error waits in the future until
    // get().
    if (!writer.write(picture) || !file.flush())
        notReady();
}

// A boundary of the list: from when on the output axis it shows the mask of which moment.
struct Boundary {
    double output = 0;
    double sample = 0;
};

// Turns the frame times into boundaries, renders one mask for each interval between them, encodes
// new pictures on background threads and writes the list once all of them are on disk. The order
// matters: a list must not name a picture that failed or is unfinished.
QString projectedMaskOverlay(const VideoForegroundMask& foreground, double start, double end,
                             int width, int height, const QString& directory,
                             const std::optional<std::vector<TrackingFrameStamp>>& frameTimes,
                             const CancellationToken& token) {
    const VideoBlurRegion& region = foreground.region;
    // Coverage is asked only for the part of the range inside the region's own start and end,
    // since frames outside it show the black picture.
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || start >= end ||
        end - start > maximumSpan || width < 1 || height < 1 || width > maximumSide ||
        height > maximumSide || double(width) * height > maximumPixels || !frameTimes ||
        !foreground.covers(std::max(start, region.start), std::min(end, region.end), std::nullopt))
        notReady();
    if (!QDir().mkpath(directory))
        throw FileSystemError(directory, QStringLiteral("the folder cannot be created"));
    const QDir folder(directory);
    const QString id = Uuid::text(region.id);
    const QString prefix = QStringLiteral("foreground-") + id;
    const QString blank = prefix + QStringLiteral("-blank.png");
    QImage black(width, height, QImage::Format_Grayscale8);
    if (black.isNull())
        notReady();
    black.fill(0);
    // Written before anything else because the list's closing entry names it, even when every
    // frame has a subject.
    writeMask(black, folder.filePath(blank));

    std::vector<Boundary> boundaries;
    for (const TrackingFrameStamp& stamp : *frameTimes)
        boundaries.push_back({start + stamp.commandTime, stamp.time});
    // When the first frame comes later than the start, the gap shows the mask of the start: with
    // start 2 and a first commandTime of 0.04, the added boundary covers 2…2.04.
    if (boundaries.empty() || boundaries.front().output != start)
        boundaries.insert(boundaries.begin(), {start, start});
    // Counts the boundary that may just have been added, but not the closing one pushed next.
    if (boundaries.size() > maximumBoundaries)
        notReady();
    // Gives the last interval its end; its sample is never read, since the loop stops one boundary
    // earlier.
    boundaries.push_back({end, end});

    // The list's entries, consecutive equal masks merged into one.
    std::vector<std::pair<QString, double>> shown;
    QImage previous;
    // Futures of std::async wait in their destructor, so leaving this function by an exception
    // still lets the running writers finish first.
    std::deque<std::future<void>> writing;
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        token.checkCancellation();
        const double from = boundaries[k].output;
        const double until = boundaries[k + 1].output;
        // Intervals without length are dropped, so of boundaries at 1.0, 1.0 and 1.04 the second
        // one supplies the picture for 1.0…1.04.
        if (until <= from)
            continue;
        const double at = boundaries[k].sample;
        QString name = blank;
        QImage subject;
        // Outside the foreground's active time no sample is looked up and the frame stays black.
        const std::optional<VideoBlurMaskSample> sample =
            foreground.isActive(at) ? region.maskSample(at) : std::nullopt;
        if (sample && sample->png) {
            subject = mask(foreground, at, QSizeF(width, height));
            // A null mask is accepted only when the region has no visible pixels at that moment;
            // then the blank picture is shown. A subject in view without a mask stops the export
            // instead of silently vanishing.
            if (subject.isNull() && !region.pixelRect(width, height, at, false, true).isEmpty())
                notReady();
        }
        if (!subject.isNull()) {
            // A blank entry does not reset `previous`, so the name of the last entry has to be
            // tested as well. For the frames A, A, blank, A the second reuses "-0.png", while the
            // fourth writes "-3.png" instead of taking the blank's name.
            if (!shown.empty() && shown.back().first != blank && subject == previous) {
                name = shown.back().first;
            } else {
                name = prefix + u'-' + QString::number(k) + QStringLiteral(".png");
                // Waiting for the oldest writer bounds the pictures held in memory, and get()
                // rethrows its failure here.
                if (writing.size() >= writers) {
                    writing.front().get();
                    writing.pop_front();
                }
                writing.push_back(
                    std::async(std::launch::async, writeMask, subject, folder.filePath(name)));
                previous = subject;
            }
        }
        // Covers runs of blank frames and reused masks alike: the entry grows by the interval
        // instead of being repeated.
        if (!shown.empty() && shown.back().first == name)
            shown.back().second += until - from;
        else
            shown.emplace_back(name, until - from);
    }
    // Each picture has to be complete before the list is written; the first failure is rethrown
    // and no list appears.
    for (std::future<void>& write : writing)
        write.get();
    token.checkCancellation();

    const QString rate = QStringLiteral("1000000");
    std::vector<ConcatList::Entry> list;
    for (const auto& [name, duration] : shown)
        list.push_back({name, g(duration), rate});
    // The closing entry is black and carries no duration; the timed entries before it make up the
    // range.
    list.push_back({blank, std::nullopt, rate});
    const QString path = maskListPath(foreground, directory);
    ConcatList::write(path, list);
    return path;
}

// Outline components as whole levels, halves away from zero.
int level(double component) {
    // For example 0.5 × 255 = 127.5 becomes 128.
    return int(std::lround(component * 255));
}

// The same choice of route that mask() makes. maskListPath() and maskOverlay() both branch on it
// and must keep agreeing, or the path given would not be that of the list written.
bool measuredHere(const VideoForegroundMask& foreground) {
    const std::optional<TrackingProjection>& projection = foreground.region.trackingProjection;
    return !projection || projection->geometryIdentity;
}

} // namespace

QString maskListPath(const VideoForegroundMask& foreground, const QString& directory) {
    if (measuredHere(foreground))
        return VideoBlurRenderer::maskListPath(directory, foreground.region.id);
    return QDir(directory).filePath(QStringLiteral("foreground-") +
                                    Uuid::text(foreground.region.id) + QStringLiteral(".ffconcat"));
}

QString maskOverlay(const VideoForegroundMask& foreground, double start, double end, int width,
                    int height, const QString& directory,
                    const std::optional<std::vector<TrackingFrameStamp>>& frameTimes,
                    const CancellationToken& token) {
    if (!foreground.isValid() || !foreground.supportsProjection())
        notReady();
    if (measuredHere(foreground))
        return VideoBlurRenderer::maskOverlay(foreground.region, start, end, width, height,
                                              directory, frameTimes, token);
    return projectedMaskOverlay(foreground, start, end, width, height, directory, frameTimes,
                                token);
}

// Builds the text in stages: a mask stream in step with the base frames, blacked outside the
// active range if there is one, then the merge that restores the subject, and with an outline the
// ring on top. All checks come first, so the result is either a whole graph or empty.
QString compositeGraph(const QString& baseLabel, const QString& overlaidLabel,
                       const QString& maskLabel, const QString& outputLabel,
                       const VideoForegroundMask& foreground, int width, int height,
                       const std::optional<std::pair<double, double>>& activeRange) {
    const QStringList labels{baseLabel, overlaidLabel, maskLabel, outputLabel};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (!FilterGraphText::isValidLabel(labels[i], maximumLabelLength))
            return {};
        for (qsizetype j = 0; j < i; ++j)
            if (labels[i] == labels[j])
                return {};
    }
    if (!foreground.isValid() || !foreground.supportsProjection() || foreground.needsAnalysis() ||
        width < 1 || height < 1 || width > maximumSide || height > maximumSide)
        return {};
    if (activeRange && (!std::isfinite(activeRange->first) || !std::isfinite(activeRange->second) ||
                        activeRange->first >= activeRange->second))
        return {};

    const bool outline = foreground.outlineEnabled && foreground.outlineWidth > 0;
    // Inner labels contain the output label, so graphs with different outputs can stand in one
    // filter text: the output "v3" gives "fg_v3_restore".
    const QString d = QStringLiteral("fg_") + outputLabel + u'_';
    const auto named = [&](const char* word) { return d + QLatin1String(word); };
    const auto pad = [](const QString& label) { return u'[' + label + u']'; };
    // One copy of the base is kept for the merge, the other is blackened and serves as the clock:
    // overlaying the mask on it yields a mask frame for each base frame, with its timestamp, which
    // the later merges need to pair frames.
    QString text = pad(baseLabel) + QStringLiteral("format=gbrp,split=2") + pad(named("restore")) +
                   pad(named("clock")) + u';' + pad(named("clock")) +
                   QStringLiteral("lutrgb=r=0:g=0:b=0") + pad(named("black")) + u';' +
                   pad(maskLabel) + QStringLiteral("format=gbrp") + pad(named("png")) + u';' +
                   pad(named("black")) + pad(named("png")) +
                   QStringLiteral("overlay=x=0:y=0:format=gbrp:shortest=1") +
                   pad(named("synchronized")) + u';';
    QString mask = named("synchronized");
    // Outside the range the mask is turned black, so neither subject nor ring is drawn. The range
    // is half open: for 1…3 the frame at t = 1 is restored and the one at t = 3 is not. The quotes
    // keep the commas of lt() and gte() from separating filters.
    if (activeRange) {
        text += pad(mask) + QStringLiteral("lutrgb=r=0:g=0:b=0:enable='lt(t,") +
                g(activeRange->first) + QStringLiteral(")+gte(t,") + g(activeRange->second) +
                QStringLiteral(")'") + pad(named("active")) + u';';
        mask = named("active");
    }
    // A labelled output can be consumed only once, and the mask is needed three times: for the
    // merge, for the dilation and for the subtraction.
    if (outline) {
        text += pad(mask) + QStringLiteral("split=3") + pad(named("subject")) +
                pad(named("originalMask")) + pad(named("expand")) + u';';
        mask = named("subject");
    }
    // maskedmerge shows its first input where the mask is black and its second where it is white,
    // so the overlaid frame comes before the restored one.
    text += pad(overlaidLabel) + pad(named("restore")) + pad(mask) + QStringLiteral("maskedmerge") +
            pad(outline ? named("restored") : outputLabel);
    if (!outline)
        return text;

    // Each dilation grows the mask by one pixel towards all eight neighbours, so the filter is
    // chained once per pixel of radius, up to 64 times.
    const int radius = outlineRadius(foreground, width, height);
    QStringList dilations;
    for (int i = 0; i < radius; ++i)
        dilations << QStringLiteral("dilation=coordinates=255");
    const VideoRGBA& colour = foreground.outlineColor;
    const QString alpha = g(colour.alpha);
    // The expanded mask comes first because subtract takes the second input from the first.
    // Scaling by alpha turns the ring into the weight of the last merge: 255 at alpha 0.5 mixes
    // colour and frame about evenly. The solid colour is made from a copy of the restored frame,
    // which gives it the same size and timing.
    text += u';' + pad(named("expand")) + dilations.join(u',') + pad(named("expanded")) + u';' +
            pad(named("expanded")) + pad(named("originalMask")) +
            QStringLiteral("blend=all_mode=subtract,lutrgb=r='val*") + alpha +
            QStringLiteral("':g='val*") + alpha + QStringLiteral("':b='val*") + alpha +
            QStringLiteral("'") + pad(named("edge")) + u';' + pad(named("restored")) +
            QStringLiteral("split=2") + pad(named("keep")) + pad(named("colorClock")) + u';' +
            pad(named("colorClock")) +
            QStringLiteral("lutrgb=r=%1:g=%2:b=%3")
                .arg(level(colour.red))
                .arg(level(colour.green))
                .arg(level(colour.blue)) +
            pad(named("solid")) + u';' + pad(named("keep")) + pad(named("solid")) +
            pad(named("edge")) + QStringLiteral("maskedmerge") + pad(outputLabel);
    return text;
}

} // namespace morvane::VideoForegroundRenderer
