/*
 * Turns the media overlays that show during an export into ffmpeg inputs and the filter chains
 * that trim, shift and label them. planInputs decides everything without writing a file: it
 * collects arguments and chains and lists the pictures, cut-out masks and reveal masks they refer
 * to. writeFiles then produces those from the same plan, so it has to finish before ffmpeg opens
 * the inputs. Input indices, seek points and label names are shared between the arguments and the
 * chains, so a change to one side needs the matching change on the other. foregroundProjection
 * later carries labels made for the original overlays over to the pieces that replaced them.
 */
#include "media/render/VideoMediaExport.h"

#include "blur/render/VideoBlurRenderer.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "media/VideoMediaError.h"
#include "media/VideoMediaPictureLoader.h"
#include "media/VideoMediaSmartLayout.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "platform/av/MediaAsset.h"
#include "reframe/VerticalReframe.h"
#include "tools/UntaggedVideoColour.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

namespace morvane::VideoMediaExport {

namespace {

QString real(double value) {
    return QString::fromStdString(NumberText::fixed9(value));
}

QString integer(std::int64_t value) {
    return QString::number(value);
}

bool hasEnabledRemoval(const VideoMediaOverlay& overlay) {
    return overlay.backgroundRemoval && overlay.backgroundRemoval->foreground.region.enabled;
}

// Counts the stamps earlier than time by more than a nanosecond, so a stamp equal to time but for
// rounding is not counted. With stamps 0, 0.04 and 0.08, a time of 0.04 gives 1, which is also the
// index of the first frame at or after it. The stamps have to be sorted by time.
std::size_t stampsBelow(const std::vector<TrackingFrameStamp>& stamps, double time) {
    return static_cast<std::size_t>(
        std::lower_bound(
            stamps.begin(), stamps.end(), time - 1e-9,
            [](const TrackingFrameStamp& stamp, double value) { return stamp.time < value; }) -
        stamps.begin());
}

// The times of one overlay in an export of start…end.
struct Window {
    double visible; // D: how long it shows
    double delay;   // when it appears, from the export's start
    double need;    // the source time shown then
    double last;    // the source time shown at its end
};

// Clips the overlay to the export and maps the clipped ends to source time. An overlay of 2…8 with
// sourceOffset 5 in an export of 4…7 gives visible 3, delay 0, need 7 and last 10; last - need
// equals visible. The overlay must overlap the export, or visible is not positive.
Window windowOf(const VideoMediaOverlay& o, double start, double end) {
    return {std::min(o.end, end) - std::max(o.start, start), std::max(o.start - start, 0.0),
            o.sourceOffset + std::max(start - o.start, 0.0),
            o.sourceOffset + std::min(o.end, end) - o.start};
}

// The start of the mask frame that holds the overlay's first needed source time, a microsecond
// early; 0 without source frame times.
double maskBoundary(const VideoMediaOverlay& o, double need) {
    const auto& times = o.backgroundRemoval->foreground.region.sourceFrameTimes;
    if (!times || times->empty())
        return 0;
    const auto& list = times->vector();
    // The nanosecond of tolerance lets a frame that starts exactly at need count as the holder
    // despite rounding.
    const auto after = std::upper_bound(list.begin(), list.end(), need + 1e-9);
    if (after == list.begin())
        return 0;
    // Rounding down to a microsecond and stepping back one more keeps the seek ahead of the frame
    // itself: a frame at 1.0333337 gives 1.033332. A seek past the frame's start could drop it.
    return std::max(std::floor(*(after - 1) * 1000000) / 1000000 - 0.000001, 0.0);
}

QString mediaLabel(const VideoMediaOverlay& o) {
    return QStringLiteral("media_input_") + Uuid::label(o.id);
}

// Builds one chain that trims in input time and then moves the result by shift seconds. The
// timebase is set to a nanosecond first, so the final -2 puts frames two nanoseconds early and
// rounding does not make one miss the output frame it belongs to. The shift may be negative, hence
// the parentheses around it.
QString timedChain(const QString& source, const QString& trim, double shift, const QString& out) {
    return u'[' + source + QStringLiteral("]trim=") + trim +
           QStringLiteral(",format=rgba,setsar=1,settb=expr=1/1000000000,setpts=PTS+(") +
           real(shift) + QStringLiteral(")/TB-2[") + out + u']';
}

// Names the copies prefix0, prefix1 and so on. The chains that use them work out the same names
// from a piece's position in its group.
QString splitChain(const QString& source, std::size_t count, const QString& prefix) {
    QString text = u'[' + source + QStringLiteral("]split=") + integer(std::int64_t(count));
    for (std::size_t k = 0; k < count; ++k)
        text += u'[' + prefix + integer(std::int64_t(k)) + u']';
    return text;
}

VideoMediaError invalidGeometry() {
    return VideoMediaError(VideoMediaError::Case::invalidGeometry);
}

// Options before a video's input: its frames without colour tags are read with the matrix the
// preview reads them with, not ffmpeg's BT.601 at every size.
QStringList readsAsThePreview(const VideoMediaOverlay& o) {
    return o.sourceHeight > 0 ? UntaggedVideoColour::tagOptions(o.sourceHeight) : QStringList();
}

} // namespace

// Tells whether the overlay's pixels are decoded with the given matrix. A picture, a file without
// a video track, a track that is not limited-range YCbCr and a file that fails to open all give
// false. The height test has to stay the same as in readsAsThePreview, or the answer no longer
// matches what the input is told.
bool readInMatrix(const VideoMediaOverlay& overlay, const QString& matrix) {
    if (overlay.kind != VideoMediaKind::video)
        return false;
    try {
        const av::MediaAsset asset = av::MediaAsset::open(overlay.sourcePath);
        const av::MediaTrack* track = asset.firstVideoTrack();
        if (!track || !track->limitedYCbCr)
            return false;
        // Untagged pictures take what readsAsThePreview() tells the input, or else ffmpeg's
        // BT.601.
        const QString read = !track->taggedMatrix.isEmpty() ? track->taggedMatrix
                             : overlay.sourceHeight > 0
                                 ? UntaggedVideoColour::matrix(overlay.sourceHeight)
                                 : QStringLiteral("bt601");
        return read == matrix;
    } catch (const std::exception&) {
        return false;
    }
}

InputPlan planInputs(std::span<const VideoMediaOverlay> overlays, double start, double end,
                     int startInputIndex, const QString& directory, const FrameTimes& frameTimes,
                     std::optional<int> canvasWidth, std::optional<int> canvasHeight,
                     const CowOptional<VerticalReframe>& smartPlan) {
    // Width and height fall back separately: first the caller's canvas, then the reframe plan,
    // then 720 by 1280.
    const std::int64_t width = canvasWidth ? *canvasWidth
                               : smartPlan ? smartPlan->outputWidth
                                           : 720;
    const std::int64_t height = canvasHeight ? *canvasHeight
                                : smartPlan  ? smartPlan->outputHeight()
                                             : 1280;
    const VideoMediaSmartLayout::ExportProjection projection =
        VideoMediaSmartLayout::exportProjection({overlays.begin(), overlays.end()}, smartPlan,
                                                start, end, width, height);
    // The check comes after the projection so that it covers the overlays that are really planned.
    // Writing !(start < end) rejects an empty span as well as a reversed one.
    if (!VideoMediaOverlay::valid(projection.overlays) || !std::isfinite(start) ||
        !std::isfinite(end) || !(start < end) || startInputIndex < 0)
        throw invalidGeometry();
    const std::vector<VideoMediaOverlay> visible =
        visibleOverlays(projection.overlays, start, end, frameTimes);
    const bool stamped = frameTimes && !frameTimes->empty();
    const bool revealed =
        std::any_of(visible.begin(), visible.end(), [](const VideoMediaOverlay& o) {
            return o.webcamReveals && !o.webcamReveals->empty();
        });
    // Reveal masks are drawn per export frame at canvas size, so they need frame stamps and an
    // explicit canvas. The fallback sizes above do not count here, and the reveal plan below
    // dereferences both optionals.
    if (revealed &&
        (!stamped || !canvasWidth || !canvasHeight || *canvasWidth <= 0 || *canvasHeight <= 0))
        throw invalidGeometry();

    InputPlan plan;
    Prepared& result = plan.prepared;
    QStringList chains;
    int counter = 0;
    // ffmpeg numbers inputs in the order of their -i options, so each index has to be taken in the
    // same order as its arguments are appended.
    const auto nextIndex = [&] { return startInputIndex + counter++; };
    struct Opened {
        int index;
        // The source time that lies at time zero of the opened input; a piece's offset in that
        // input is its need minus this.
        double seek;
    };
    // Keyed by source path, so pieces of one recording share a single decoded input.
    std::map<QString, Opened> webcams;
    std::map<QString, Opened> masks;
    const QDir folder(directory);

    // A revealed webcam piece reads the recording and its own mask list once, each opened at the
    // piece's window.
    const auto alone = [&](const VideoMediaOverlay& o) {
        // A revealing piece with a cut-out, in block mode or without a webcam group does not
        // qualify; it sets sharedMask below and uses the full-length mask sequence.
        return stamped && o.webcamGroupID && o.webcamReveals && !o.webcamReveals->empty() &&
               !hasEnabledRemoval(o) && o.mode != VideoMediaMode::block;
    };
    bool sharedMask = false;
    std::vector<RevealWindow> windows;

    for (const VideoMediaOverlay& o : visible) {
        const QString path = QFileInfo(o.sourcePath).absoluteFilePath();
        // A missing source stops the plan here, with the file's name, rather than once ffmpeg is
        // running.
        if (!QFileInfo::exists(path))
            throw VideoMediaError(VideoMediaError::Case::missingFile, o.sourceURL().fileName());
        const Window w = windowOf(o, start, end);
        const bool cutout = hasEnabledRemoval(o);
        const QString label = mediaLabel(o);
        if (alone(o)) {
            const std::vector<TrackingFrameStamp>& stamps = *frameTimes;
            const int i = nextIndex();
            // Opens up to a second early, because the frame on screen at need may have started
            // before it. A need of 5.5 seeks to 4.5; a need of 0.4 starts at 0 and adds no -ss.
            const double u = std::max(w.need - 1, 0.0);
            result.arguments << readsAsThePreview(o);
            if (u > 0)
                result.arguments << QStringLiteral("-ss") << real(u);
            result.arguments << QStringLiteral("-t") << real(std::max(w.last - u, 0.001))
                             << QStringLiteral("-i") << path;
            // Where the first needed moment lies in the opened input: 1 after a full second of
            // lead, less near the start of the source. Shifting by delay - a puts that moment at
            // the time the piece appears.
            const double a = w.need - u;
            chains << timedChain(integer(i) + QStringLiteral(":v"),
                                 QStringLiteral("start=") + real(std::max(a - 1, 0.0)) +
                                     QStringLiteral(":end=") + real(w.visible + a),
                                 w.delay - a, label);
            // From the start of the piece's first frame interval to the end of its last.
            const std::size_t i0 = stampsBelow(stamps, std::max(start, o.start));
            const std::size_t i1 = stampsBelow(stamps, std::min(o.end, end));
            const auto boundary = [&](std::size_t k) {
                // Frame k's interval starts midway between its stamp and the one before. With
                // relative times 0, 0.04 and 0.08, boundary(1) is 0.02 and boundary(2) is 0.06,
                // while 0 and 3 give the two ends of the export.
                return k == 0 ? 0.0
                       : k >= stamps.size()
                           ? end - start
                           : (stamps[k - 1].relativeTime + stamps[k].relativeTime) / 2;
            };
            // The number in the name is the count of windows so far, which gives each piece its
            // own list. The list does not exist yet; the window goes into plan.reveal and from
            // there to revealMaskOverlay.
            const RevealWindow window{boundary(i0), boundary(i1),
                                      folder.filePath(QStringLiteral("camera-reveal-window-") +
                                                      integer(std::int64_t(windows.size())) +
                                                      QStringLiteral(".ffconcat")),
                                      o.id};
            windows.push_back(window);
            const int m = nextIndex();
            result.arguments << QStringLiteral("-f") << QStringLiteral("concat")
                             << QStringLiteral("-safe") << QStringLiteral("0")
                             << QStringLiteral("-i") << window.list;
            const QString mask = label + QStringLiteral("_mask");
            // The list's own time starts at zero, so its frames move forward to where the window
            // begins in the export.
            chains << u'[' + integer(m) +
                          QStringLiteral(":v]format=rgb24,setsar=1,settb=expr=1/"
                                         "1000000000,setpts=PTS+(") +
                          real(window.from) + QStringLiteral(")/TB[") + mask + u']';
            result.sliceSources[label] = SliceSource{mask};
            result.mediaLabels[o.id] = label;
            // Nothing below applies to this piece: alone() has ruled out a cut-out, and its mask
            // comes from its own list.
            continue;
        }
        if (o.webcamReveals && !o.webcamReveals->empty())
            sharedMask = true;
        if (o.webcamGroupID) {
            // Rebuilt for each piece but in the order of visible, so a piece keeps the same
            // position and therefore the same split label. Pieces are matched by source path; the
            // group ID need only be present, not equal.
            std::vector<const VideoMediaOverlay*> group;
            for (const VideoMediaOverlay& p : visible)
                if (p.webcamGroupID && p.sourcePath == o.sourcePath && !alone(p))
                    group.push_back(&p);
            if (!webcams.contains(o.sourcePath)) {
                const int i = nextIndex();
                // The first piece to arrive opens the recording for the whole group, so the input
                // has to span from the earliest need to the latest end.
                double earliest = std::numeric_limits<double>::infinity();
                double latest = -std::numeric_limits<double>::infinity();
                for (const VideoMediaOverlay* p : group) {
                    const Window pw = windowOf(*p, start, end);
                    earliest = std::min(earliest, pw.need);
                    latest = std::max(latest, pw.last);
                }
                double u = std::max(earliest - 1, 0.0);
                // A cut-out may need a mask frame that starts more than a second before its need,
                // so the shared seek moves back to the earliest such frame. Without source frame
                // times the boundary is 0 and the recording is read from its beginning.
                for (const VideoMediaOverlay* p : group)
                    if (hasEnabledRemoval(*p))
                        u = std::min(u, maskBoundary(*p, windowOf(*p, start, end).need));
                result.arguments << readsAsThePreview(o);
                if (u > 0)
                    result.arguments << QStringLiteral("-ss") << real(u);
                result.arguments << QStringLiteral("-t") << real(std::max(latest - u, 0.001))
                                 << QStringLiteral("-i") << path;
                // A lone piece reads the input directly, and the source label below makes the same
                // distinction.
                if (group.size() >= 2)
                    chains << splitChain(integer(i) + QStringLiteral(":v"), group.size(),
                                         QStringLiteral("webcam_") + integer(i) + u'_');
                webcams[o.sourcePath] = {i, u};
            }
            const Opened opened = webcams[o.sourcePath];
            const std::size_t k = std::find(group.begin(), group.end(), &o) - group.begin();
            const QString source = group.size() == 1
                                       ? integer(opened.index) + QStringLiteral(":v")
                                       : QStringLiteral("webcam_") + integer(opened.index) + u'_' +
                                             integer(std::int64_t(k));
            // The seek is shared, so this can be large. With a seek of 4, a need of 12 and 3
            // seconds visible, a is 8, the trim is 7 to 11 and the shift is delay - 8.
            const double a = w.need - opened.seek;
            // A cut-out gets no start bound, since that could trim away the frame its mask
            // boundary points to when it began over a second before need.
            const QString trim =
                (cutout ? QString()
                        : QStringLiteral("start=") + real(std::max(a - 1, 0.0)) + u':') +
                QStringLiteral("end=") + real(w.visible + a);
            chains << timedChain(source, trim, w.delay - a, label);
        } else if (o.kind == VideoMediaKind::video && cutout) {
            const int i = nextIndex();
            // Seeks straight to the frame that holds need, without the second of lead the other
            // routes use; t is what remains from there to need.
            const double boundary = maskBoundary(o, w.need);
            const double t = w.need - boundary;
            result.arguments << readsAsThePreview(o);
            if (boundary > 0)
                result.arguments << QStringLiteral("-ss") << real(boundary);
            result.arguments << QStringLiteral("-t") << real(w.visible + t) << QStringLiteral("-i")
                             << path;
            chains << timedChain(integer(i) + QStringLiteral(":v"),
                                 QStringLiteral("end=") + real(w.visible + t), w.delay - t, label);
        } else {
            const int i = nextIndex();
            QString input = path;
            if (o.kind == VideoMediaKind::video) {
                // Seeking exactly to need puts the first shown moment at time zero, so the chain
                // below only trims to the visible length and adds the delay.
                result.arguments << readsAsThePreview(o) << QStringLiteral("-ss") << real(w.need);
            } else {
                // A picture's cut-out is drawn into its PNG by writePicture, so it must be ready
                // now and gets no mask input of its own.
                if (cutout && (!o.backgroundRemoval->covers(o, std::nullopt, std::nullopt) ||
                               !o.backgroundRemoval->matchesSource(o)))
                    throw VideoMediaError(VideoMediaError::Case::backgroundRemovalNotReady);
                // The file is not there yet. writeFiles creates it from plan.pictures, and the
                // overlay's ID keeps two uses of one source picture apart.
                input = folder.filePath(QStringLiteral("media-") + Uuid::text(o.id) +
                                        QStringLiteral(".png"));
                plan.pictures.push_back({o, input});
                // Repeats the single picture as an endless stream; the trim in the chain below is
                // what ends it.
                result.arguments << QStringLiteral("-loop") << QStringLiteral("1")
                                 << QStringLiteral("-framerate") << QStringLiteral("30");
            }
            result.arguments << QStringLiteral("-i") << input;
            // A video is scaled to its layer before it turns to RGB: from YCbCr, with an alpha
            // plane only where a fitted picture's margins need it, it costs a third.
            const QString format = o.kind != VideoMediaKind::video ? QStringLiteral(",format=rgba")
                                   : o.fit == SmartFitMode::fit ? QStringLiteral(",format=yuva420p")
                                                                : QString();
            // The delay is never negative, so it can follow the plus sign without parentheses.
            chains << u'[' + integer(i) + QStringLiteral(":v]trim=duration=") + real(w.visible) +
                          format + QStringLiteral(",setsar=1,setpts=PTS+") + real(w.delay) +
                          QStringLiteral("/TB[") + label + u']';
        }

        if (o.kind != VideoMediaKind::video || !cutout) {
            result.mediaLabels[o.id] = label;
            continue;
        }

        // The cut-out: the source's alpha multiplied by its subject mask.
        const VideoMediaBackgroundRemoval& removal = *o.backgroundRemoval;
        if (!removal.covers(o, start, end) || !removal.matchesSource(o))
            throw VideoMediaError(VideoMediaError::Case::backgroundRemovalNotReady);
        // Pieces with the same source and an equal removal share one mask sequence. The piece
        // itself always matches, so front() exists, and each member finds the same front and so
        // builds the same key.
        std::vector<const VideoMediaOverlay*> sharing;
        for (const VideoMediaOverlay& p : visible)
            if (p.sourcePath == o.sourcePath && p.backgroundRemoval == o.backgroundRemoval)
                sharing.push_back(&p);
        const VideoBlurRegion& region = removal.foreground.region;
        const QString key =
            o.sourcePath + u':' + Uuid::text(region.id) + u':' + Uuid::text(sharing.front()->id);
        if (!masks.contains(key)) {
            const int m = nextIndex();
            // The sequence covers the source times of every sharing piece, including any gap
            // between them.
            double first = std::numeric_limits<double>::infinity();
            double last = -std::numeric_limits<double>::infinity();
            for (const VideoMediaOverlay* p : sharing) {
                const Window pw = windowOf(*p, start, end);
                first = std::min(first, pw.need);
                last = std::max(last, pw.last);
            }
            // Limits the longer side of the mask to 1920 and never enlarges: 3840 by 2160 becomes
            // 1920 by 1080, while 1280 by 720 stays. The lower limit of 1 below keeps a very
            // narrow side from rounding to nothing.
            const double f =
                std::min(1920.0 / double(std::max(o.sourceWidth, o.sourceHeight)), 1.0);
            MaskFile file;
            file.region = region;
            file.start = first;
            file.end = last;
            file.width = std::max(1, int(std::round(f * double(o.sourceWidth))));
            file.height = std::max(1, int(std::round(f * double(o.sourceHeight))));
            file.folder = folder.filePath(QStringLiteral("cutout-") + Uuid::text(region.id) + u'-' +
                                          Uuid::text(sharing.front()->id));
            if (frameTimes) {
                std::vector<double> sources;
                for (const VideoMediaOverlay* p : sharing)
                    for (const TrackingFrameStamp& stamp : *frameTimes)
                        if (p->isActive(stamp.time))
                            sources.push_back(stamp.time + p->sourceOffset - p->start);
                std::sort(sources.begin(), sources.end());
                // Two pieces can show the same source moment, which needs one mask. unique drops
                // only neighbours, so the sort has to come first.
                sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
                std::vector<TrackingFrameStamp> frames;
                // Times are made relative to the start of the sequence, and each interval begins
                // midway from the previous time. Sources 6, 6.04 and 6.08 with first 6 give
                // relative times 0, 0.04, 0.08 and starts 0, 0.02, 0.06.
                for (std::size_t k = 0; k < sources.size(); ++k)
                    frames.push_back({sources[k], sources[k] - first,
                                      k == 0 ? 0 : (sources[k] + sources[k - 1]) / 2 - first});
                file.frames = std::move(frames);
            } else {
                // Changes the copy in the mask file only; the overlay's own region keeps its
                // projection.
                file.region.trackingProjection.reset();
            }
            // Asks for the path from the same folder and region that writeFiles later passes to
            // maskOverlay, so the argument and the written list have to agree.
            file.list = VideoBlurRenderer::maskListPath(file.folder, region.id);
            result.arguments << QStringLiteral("-f") << QStringLiteral("concat")
                             << QStringLiteral("-safe") << QStringLiteral("0")
                             << QStringLiteral("-i") << file.list;
            // The move leaves file empty, so its list path has to be in the arguments before this.
            plan.masks.push_back(std::move(file));
            if (sharing.size() >= 2)
                chains << splitChain(integer(m) + QStringLiteral(":v"), sharing.size(),
                                     QStringLiteral("cutout_") + integer(m) + u'_');
            masks[key] = {m, first};
        }
        const Opened mask = masks[key];
        const std::size_t k = std::find(sharing.begin(), sharing.end(), &o) - sharing.begin();
        const QString maskSource =
            sharing.size() == 1
                ? integer(mask.index) + QStringLiteral(":v")
                : QStringLiteral("cutout_") + integer(mask.index) + u'_' + integer(std::int64_t(k));
        // The piece's place in the mask sequence: when pieces with needs 6 and 12 share it, the
        // second starts 6 seconds in.
        const double b = w.need - mask.seek;
        const QString n = QStringLiteral("cutout_") + Uuid::label(o.id);
        QString picture = label;
        QString suffix;
        if (stamped) {
            // A video outside a webcam group gets a fresh group ID on this copy, so that
            // cameraClock treats it as a webcam piece; the overlay itself is unchanged.
            VideoMediaOverlay clocked = o;
            clocked.webcamGroupID = o.webcamGroupID.value_or(QUuid::createUuid());
            const Clock clock = cameraClock(std::span<const VideoMediaOverlay>(&clocked, 1),
                                            frameTimes, n + QStringLiteral("_clock"));
            // The last character is cut because join() at the end puts the separators between
            // chains.
            chains << clock.graph.chopped(1);
            const std::size_t lo = stampsBelow(*frameTimes, std::max(start, o.start));
            const std::size_t hi = stampsBelow(*frameTimes, std::min(o.end, end));
            // Takes the clock's frames for this piece and zeroes their colour and alpha, leaving
            // transparent frames at source size that carry only the export's timing.
            chains << u'[' + clock.labels.at(o.id) + QStringLiteral("]trim=start_frame=") +
                          integer(std::int64_t(lo)) + QStringLiteral(":end_frame=") +
                          integer(std::int64_t(hi)) +
                          QStringLiteral(",format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,"
                                         "scale=") +
                          integer(o.sourceWidth) + u':' + integer(o.sourceHeight) +
                          QStringLiteral(":flags=neighbor[") + n + QStringLiteral("_clear]");
            // Laying the picture over the clear frames makes it follow the export's frame times
            // instead of the source's, with the latest picture repeated between its own frames.
            chains << u'[' + n + QStringLiteral("_clear][") + label +
                          QStringLiteral(
                              "]overlay=0:0:format=auto:eof_action=repeat:repeatlast=1[") +
                          n + QStringLiteral("_clocked]");
            picture = n + QStringLiteral("_clocked");
            // Holds the result to the piece's export frames: with lo 10 and hi 85, that is 75.
            suffix = QStringLiteral(",trim=end_frame=") + integer(std::int64_t(hi - lo));
        }
        // Moves the mask by its own offset b, so mask and picture both reach need at the delay.
        // Scaling back to source size is required because blend takes only inputs of equal size.
        chains << u'[' + maskSource + QStringLiteral("]trim=end=") + real(b + w.visible) +
                      QStringLiteral(",settb=expr=1/1000000000,setpts=PTS+(") + real(w.delay - b) +
                      QStringLiteral(")/TB,scale=") + integer(o.sourceWidth) + u':' +
                      integer(o.sourceHeight) + QStringLiteral(":flags=bilinear,format=gray[") + n +
                      QStringLiteral("_mask]");
        // The picture is split because its alpha is read separately from its colour. Multiplying
        // keeps the source's own transparency: a half-clear pixel under a half-strength mask ends
        // at a quarter, and the merged result takes its colour from the other copy.
        chains << u'[' + picture + QStringLiteral("]split=2[") + n + QStringLiteral("_rgb][") + n +
                      QStringLiteral("_oldAlpha];[") + n +
                      QStringLiteral("_oldAlpha]alphaextract[") + n + QStringLiteral("_alpha];[") +
                      n + QStringLiteral("_alpha][") + n +
                      QStringLiteral("_mask]blend=all_mode=multiply:eof_action=repeat:"
                                     "repeatlast=1[") +
                      n + QStringLiteral("_combined];[") + n + QStringLiteral("_rgb][") + n +
                      QStringLiteral("_combined]alphamerge") + suffix + u'[' + n +
                      QStringLiteral("_out]");
        result.mediaLabels[o.id] = n + QStringLiteral("_out");
    }

    // The reveal mask sequence, played from the export's start where a revealing piece shares it.
    if (revealed) {
        // Filled even when each revealing piece has its own window, since those lists are written
        // through this plan too. It follows the loop because windows is complete only then.
        plan.reveal =
            RevealFile{visible,    start,     end,    int(*canvasWidth), int(*canvasHeight),
                       frameTimes, directory, windows};
    }
    if (sharedMask) {
        // Opened once after the loop, so this input comes after those of the pieces.
        const int r = nextIndex();
        result.arguments << QStringLiteral("-f") << QStringLiteral("concat")
                         << QStringLiteral("-safe") << QStringLiteral("0") << QStringLiteral("-i")
                         << folder.filePath(QStringLiteral("camera-reveal.ffconcat"));
        result.revealMaskLabel = QStringLiteral("media_reveal_mask");
        chains << u'[' + integer(r) + QStringLiteral(":v]format=rgb24,setsar=1[") +
                      *result.revealMaskLabel + u']';
    }

    result.prefixGraph = chains.join(u';');
    // The next free input index for the caller is startInputIndex plus this count.
    result.inputCount = counter;
    // Left unset when the projection replaced no overlay, which makes foregroundProjection hand
    // its labels back unchanged.
    if (!projection.originalIDs.empty())
        result.renderMedia = visible;
    result.originalMediaIDs = projection.originalIDs;
    return plan;
}

// Moves labels keyed by original overlay to the pieces rendered in their place. If an original
// labelled fg became two pieces, the prefix is [fg]split=2[smart_fg_0][smart_fg_1]; and each piece
// gets one copy, since a filter output can be consumed only once.
Prepared::Projection Prepared::foregroundProjection(const Labels& labels) const {
    if (!renderMedia)
        return {{}, labels};
    std::map<QString, std::vector<QUuid>> groups;
    std::vector<QString> order;
    for (const VideoMediaOverlay& overlay : *renderMedia) {
        const auto original = originalMediaIDs.find(overlay.id);
        const QUuid id = original != originalMediaIDs.end() ? original->second : overlay.id;
        if (const auto label = labels.find(id); label != labels.end()) {
            // Records labels as they first appear, so the splits follow the order of the overlays
            // rather than the map's sorting.
            if (!groups.contains(label->second))
                order.push_back(label->second);
            groups[label->second].push_back(overlay.id);
        }
    }
    Projection result;
    for (const QString& label : order) {
        const std::vector<QUuid>& members = groups[label];
        if (members.size() == 1) {
            result.labels[members.front()] = label;
            continue;
        }
        result.prefix +=
            u'[' + label + QStringLiteral("]split=") + integer(std::int64_t(members.size()));
        for (std::size_t j = 0; j < members.size(); ++j) {
            const QString copy = QStringLiteral("smart_") + label + u'_' + integer(std::int64_t(j));
            result.prefix += u'[' + copy + u']';
            result.labels[members[j]] = copy;
        }
        result.prefix += u';';
    }
    // Several pieces can come from one original; the set visits it once, so its label is not sunk
    // twice.
    std::set<QUuid> originals;
    for (const auto& [projected, original] : originalMediaIDs)
        originals.insert(original);
    // An original with no piece in this export still has a labelled output, and ffmpeg rejects a
    // graph that leaves one unconnected, so it is discarded.
    for (const QUuid& original : originals)
        if (const auto label = labels.find(original);
            label != labels.end() && !groups.contains(label->second))
            result.prefix += u'[' + label->second + QStringLiteral("]nullsink;");
    return result;
}

// Writes the PNG that planInputs named for a picture, with any background removed first. The mask
// is taken at overlay.start, as a still has no later frames to follow.
void writePicture(const VideoMediaOverlay& overlay, const QString& path) {
    QImage picture = VideoMediaPictureLoader::loadImage(overlay.sourcePath).image;
    if (overlay.backgroundRemoval && overlay.backgroundRemoval->foreground.region.enabled) {
        picture = VideoMediaRenderer::removingBackground(
            picture, overlay, overlay.start,
            [](const VideoForegroundMask& foreground, double at, QSize size) {
                return VideoForegroundRenderer::mask(foreground, at, QSizeF(size));
            });
        if (picture.isNull())
            throw VideoMediaError(VideoMediaError::Case::frameUnavailable);
    }
    QImage redrawn(picture.size(), QImage::Format_RGBA8888_Premultiplied);
    // An image without a size, such as one that did not load, also ends up here.
    if (redrawn.isNull())
        throw VideoMediaError(VideoMediaError::Case::invalidImage, overlay.name);
    redrawn.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is converted. Source mode copies alpha
        // as it is rather than blending it with the cleared background.
        QPainter painter(&redrawn);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, picture);
    }
    // Painting used premultiplied alpha, while PNG stores straight alpha. Setting the colour space
    // afterwards only tags the pixels and does not convert them.
    QImage written = redrawn.convertToFormat(QImage::Format_RGBA8888);
    written.setColorSpace(QColorSpace::SRgb);
    QImageWriter writer(path, "png");
    writer.setCompression(1);
    if (!writer.write(written))
        throw VideoMediaError(VideoMediaError::Case::invalidImage, overlay.name);
}

// Creates the files the planned arguments name. Cancellation is checked before each one and the
// token also goes into both mask writers; files already finished stay in place when a later step
// stops.
void writeFiles(const InputPlan& plan, const CancellationToken& token) {
    for (const PictureFile& picture : plan.pictures) {
        token.checkCancellation();
        writePicture(picture.overlay, picture.path);
    }
    for (const MaskFile& mask : plan.masks) {
        token.checkCancellation();
        VideoBlurRenderer::maskOverlay(mask.region, mask.start, mask.end, mask.width, mask.height,
                                       mask.folder, mask.frames, token);
    }
    if (const auto& reveal = plan.reveal) {
        token.checkCancellation();
        revealMaskOverlay(reveal->overlays, reveal->start, reveal->end, reveal->width,
                          reveal->height, reveal->frames, reveal->folder, token, reveal->windows);
    }
}

} // namespace morvane::VideoMediaExport
