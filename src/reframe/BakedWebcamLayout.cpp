/*
 * Splits a screen recording frame into a camera window and the content beside it. A frame is
 * shrunk, its border gives a background colour, and blobs that differ from it become candidate
 * windows; one that passes the size, place and face tests becomes the camera, and the pieces clear
 * of it are joined into the content. Layouts observed over time are then merged pair by pair into
 * runs, and a layout can be turned into a two-panel scene. Boxes are fractions of the frame, so
 * pixel sizes are passed along only where an aspect is needed. The functions keep no state between
 * calls.
 */
#include "reframe/BakedWebcamLayout.h"

#include "reframe/BakedWebcamObservation.h"
#include "reframe/BakedWebcamRun.h"
#include "reframe/SceneBoxes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>

namespace morvane {
namespace {

using SceneBoxes::area;
using SceneBoxes::edgeDistance;
using SceneBoxes::united;

using Pixel = std::array<int, 3>;

// Reads four bytes a pixel and drops the fourth, so the image must already be in Format_RGBX8888
// and the position inside it; neither is checked here.
Pixel pixelAt(const QImage& image, int x, int y) {
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2]};
}

// The largest difference over the three channels, not their sum: (10, 10, 10) against (10, 30, 10)
// gives 20, which is above foregroundThreshold.
int contrast(const Pixel& pixel, const Pixel& background) {
    return std::max({std::abs(pixel[0] - background[0]), std::abs(pixel[1] - background[1]),
                     std::abs(pixel[2] - background[2])});
}

// Walks the four edges at a stride that gives about borderSteps points a side. A 480 × 270 image
// has strides 7 and 4, so 2 × 69 + 2 × 68 = 274 samples; corners can be counted twice.
std::vector<Pixel> borderSamples(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    // Below borderSteps pixels the integer division would give 0 and the loop would never advance,
    // hence the stride of 1.
    const int sx = w >= BakedWebcamLayout::borderSteps ? w / BakedWebcamLayout::borderSteps : 1;
    const int sy = h >= BakedWebcamLayout::borderSteps ? h / BakedWebcamLayout::borderSteps : 1;
    std::vector<Pixel> samples;
    for (int x = 0; x < w; x += sx) {
        samples.push_back(pixelAt(image, x, 0));
        samples.push_back(pixelAt(image, x, h - 1));
    }
    for (int y = 0; y < h; y += sy) {
        samples.push_back(pixelAt(image, 0, y));
        samples.push_back(pixelAt(image, w - 1, y));
    }
    return samples;
}

// Takes the median of each channel on its own, so the result may be a colour that no sample has.
// The samples must not be empty; of an even number the upper middle value is taken.
Pixel medianOf(const std::vector<Pixel>& samples) {
    Pixel median{};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        std::vector<int> values;
        values.reserve(samples.size());
        for (const Pixel& sample : samples)
            values.push_back(sample[channel]);
        std::sort(values.begin(), values.end());
        median[channel] = values[values.size() / 2];
    }
    return median;
}

// Blobs of pixels standing out from the background, four-connected, in the order their seeds
// are met row by row.
std::vector<SubjectBox> windowCandidates(const QImage& image, const Pixel& background) {
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint8_t> contrasting(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            contrasting[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                contrast(pixelAt(image, x, y), background) > BakedWebcamLayout::foregroundThreshold;
    std::vector<std::uint8_t> visited(contrasting.size());
    std::vector<SubjectBox> candidates;
    std::deque<std::pair<int, int>> queue;
    const double total = double(w) * double(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t seed = std::size_t(y) * std::size_t(w) + std::size_t(x);
            if (visited[seed])
                continue;
            // Pixels are marked when they are queued, not when they are taken out, so none enters
            // the queue twice and `count` stays exact.
            visited[seed] = 1;
            if (!contrasting[seed])
                continue;
            std::int64_t count = 0;
            int minX = x, maxX = x, minY = y, maxY = y;
            queue.emplace_back(x, y);
            while (!queue.empty()) {
                const auto [px, py] = queue.front();
                queue.pop_front();
                ++count;
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
                const std::array<std::pair<int, int>, 4> neighbours{
                    {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}}};
                for (const auto& [nx, ny] : neighbours) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const std::size_t at = std::size_t(ny) * std::size_t(w) + std::size_t(nx);
                    if (visited[at])
                        continue;
                    visited[at] = 1;
                    if (contrasting[at])
                        queue.emplace_back(nx, ny);
                }
            }
            // Both ends are inclusive: a blob one pixel wide has minX equal to maxX and a width of
            // 1, which also keeps the fill division away from zero.
            const double boxWidth = maxX - minX + 1;
            const double boxHeight = maxY - minY + 1;
            // At 480 × 270 a blob needs at least 1037 of the 129600 pixels. The fill test drops
            // thin outlines and sparse shapes: a 100 × 100 box needs 3500 contrasting pixels.
            if (double(count) / total >= BakedWebcamLayout::minimumBlobShare &&
                double(count) / (boxWidth * boxHeight) >= BakedWebcamLayout::minimumBlobFill)
                candidates.push_back(
                    SubjectBox{minX / double(w), minY / double(h), boxWidth / w, boxHeight / h});
        }
    return candidates;
}

bool isCamera(const SubjectBox& window, const std::vector<SubjectBox>& faces,
              std::int64_t sourceWidth, std::int64_t sourceHeight) {
    // The size test must come first: it guarantees a window area of at least 0.02, by which
    // holdsFace divides.
    return BakedWebcamLayout::mayBeCamera(window, sourceWidth, sourceHeight) &&
           std::any_of(faces.begin(), faces.end(), [&](const SubjectBox& face) {
               return BakedWebcamLayout::holdsFace(window, face);
           });
}

// Overlapping less than 5 % of both boxes.
bool apart(const SubjectBox& piece, const SubjectBox& camera) {
    // Both shares are tested because a small piece lying wholly inside the camera may cover little
    // of the camera but covers all of itself. The floor keeps the limits above zero, so a box
    // without area that overlaps nothing still counts as apart.
    const double overlap = SceneBoxes::intersectionArea(piece, camera);
    return overlap < 0.05 * std::max(area(piece), 0.000001) &&
           overlap < 0.05 * std::max(area(camera), 0.000001);
}

SmartPanel plainPanel(QUuid id, const QString& title, const SubjectBox& source,
                      const SubjectBox& destination) {
    SmartPanel panel;
    panel.id = id;
    panel.title = title;
    panel.source = source;
    panel.destination = destination;
    panel.fit = SmartFitMode::fit;
    panel.zoom = 1;
    return panel;
}

} // namespace

std::optional<BakedWebcamLayout>
BakedWebcamLayout::detect(const QImage& image, const std::vector<SubjectBox>& faces,
                          const std::vector<SubjectBox>& rectangles) {
    if (faces.empty() || image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    // The size handed on is that of the original image, not of the shrunk one; the windows are
    // already normalised, so the two fit together.
    return select(faces, windows(image), rectangles, image.width(), image.height());
}

std::vector<SubjectBox> BakedWebcamLayout::windows(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    // The scale is capped at 1, so small images are not enlarged: 1920 × 1080 becomes 480 × 270.
    // The lower bound of 1 below keeps a very thin image from rounding to a zero side.
    const double a = std::min(double(workingSide) / std::max(image.width(), image.height()), 1.0);
    const int w = std::max(1, int(std::lround(a * image.width())));
    const int h = std::max(1, int(std::lround(a * image.height())));
    const QImage working = (image.size() == QSize(w, h) ? image
                                                        : image.scaled(w, h, Qt::IgnoreAspectRatio,
                                                                       Qt::SmoothTransformation))
                               .convertToFormat(QImage::Format_RGBX8888);

    const std::vector<Pixel> border = borderSamples(working);
    const Pixel background = medianOf(border);
    const auto plain = std::count_if(border.begin(), border.end(), [&](const Pixel& sample) {
        return contrast(sample, background) <= backgroundTolerance;
    });
    // With 274 samples at least 233 must lie within backgroundTolerance of the median. Otherwise
    // there is no single background to compare with, and the blobs would mean nothing.
    if (double(plain) < plainBorderShare * double(border.size()))
        return {};
    return windowCandidates(working, background);
}

bool BakedWebcamLayout::mayBeCamera(const SubjectBox& window, std::int64_t sourceWidth,
                                    std::int64_t sourceHeight) {
    if (!window.isValid() || sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    const double windowArea = area(window);
    // The aspect is measured in source pixels, since normalised sides are fractions of different
    // lengths: a 0.2 × 0.2 window in 1920 × 1080 is 384 × 216, an aspect of about 1.78.
    const double aspect =
        (window.width * double(sourceWidth)) / (window.height * double(sourceHeight));
    return windowArea >= 0.02 && windowArea <= 0.35 && aspect >= 0.3 && aspect <= 2.0 &&
           window.x > 0.002 && window.y > 0.002 && window.x + window.width < 0.998 &&
           window.y + window.height < 0.998;
}

bool BakedWebcamLayout::holdsFace(const SubjectBox& window, const SubjectBox& face) {
    const double faceArea = area(face);
    if (!face.isValid() || faceArea < 0.001 || faceArea >= 0.18)
        return false;
    const double share = faceArea / area(window);
    if (share < 0.08 || share > 0.85)
        return false;
    const double inside = SceneBoxes::intersectionArea(face, window);
    return inside > 0 && inside >= 0.9 * std::max(faceArea, 0.000001);
}

std::optional<BakedWebcamLayout>
BakedWebcamLayout::select(const std::vector<SubjectBox>& faces,
                          const std::vector<SubjectBox>& panels,
                          const std::vector<SubjectBox>& contentRectangles,
                          std::int64_t sourceWidth, std::int64_t sourceHeight) {
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return std::nullopt;
    std::optional<SubjectBox> camera;
    for (const SubjectBox& panel : panels)
        if (isCamera(panel, faces, sourceWidth, sourceHeight)) {
            // Two matching windows leave no way to tell which one is the camera, so the frame
            // gives no layout rather than the first match. The same box listed twice has this
            // effect too.
            if (camera)
                return std::nullopt;
            camera = panel;
        }
    if (!camera)
        return std::nullopt;
    return around(*camera, panels, contentRectangles);
}

// The panels may include the camera itself: it overlaps itself entirely, so `take` leaves it out
// of the content.
std::optional<BakedWebcamLayout>
BakedWebcamLayout::around(const SubjectBox& camera, const std::vector<SubjectBox>& panels,
                          const std::vector<SubjectBox>& contentRectangles) {
    std::optional<SubjectBox> content;
    const auto take = [&](const SubjectBox& piece) {
        if (!piece.isValid() || area(piece) < 0.02 || !apart(piece, camera))
            return;
        content = content ? united(*content, piece) : piece;
    };
    for (const SubjectBox& panel : panels)
        take(panel);
    for (const SubjectBox& rectangle : contentRectangles)
        take(rectangle);
    // The union has to be tested again although its pieces are apart from the camera: one piece to
    // its left and one to its right join into a box that spans it.
    if (!content || area(*content) < 0.12 ||
        SceneBoxes::intersectionArea(*content, camera) >= 0.05 * std::max(area(camera), 0.000001))
        return std::nullopt;
    return BakedWebcamLayout{camera, *content};
}

// Tries the candidates in turn as the camera, with the others as possible content, so one frame
// can give several layouts. The choice among them is left to supportedRuns.
std::vector<BakedWebcamLayout>
BakedWebcamLayout::faceless(const std::vector<SubjectBox>& panels,
                            const std::vector<SubjectBox>& contentRectangles,
                            std::int64_t sourceWidth, std::int64_t sourceHeight) {
    std::vector<BakedWebcamLayout> layouts;
    for (const SubjectBox& panel : panels)
        if (mayBeCamera(panel, sourceWidth, sourceHeight))
            if (const auto layout = around(panel, panels, contentRectangles))
                layouts.push_back(*layout);
    return layouts;
}

// Works in two stages: gaps are first filled from the neighbours' layouts, then neighbouring pairs
// that agree are turned into stretches and joined. Observations are expected in time order; a pair
// whose times do not rise is skipped.
std::vector<BakedWebcamRun>
BakedWebcamLayout::supportedRuns(const std::vector<BakedWebcamObservation>& given, double start,
                                 double end, double snap) {
    std::vector<BakedWebcamRun> runs;
    if (!std::isfinite(start) || !std::isfinite(end) || start >= end || given.size() < 2)
        return runs;
    const auto steady = [](const BakedWebcamLayout& a, const BakedWebcamLayout& b) {
        return edgeDistance(a.camera, b.camera) <= cameraSteadiness &&
               edgeDistance(a.content, b.content) <= contentSteadiness;
    };
    // A frame without a camera window takes the faceless layout that stands where its
    // neighbour's camera stands, outward from the frames that showed the face.
    std::vector<BakedWebcamObservation> observations = given;
    // Fills a gap in the local copy only, with the first faceless layout that is steady with the
    // known one. A layout already present is not replaced.
    const auto bridge = [&](std::size_t from, std::size_t to) {
        const std::optional<BakedWebcamLayout>& known = observations[from].layout;
        BakedWebcamObservation& next = observations[to];
        if (!known || next.layout)
            return;
        for (const BakedWebcamLayout& layout : next.faceless)
            if (steady(*known, layout)) {
                next.layout = layout;
                return;
            }
    };
    // A filled observation serves as the known one for the next step, so a layout travels over
    // several gaps. If only observation 3 of 0 to 5 has one, this pass can fill 4 and 5, and the
    // backward pass 2, 1 and 0. A gap with no steady match stops it.
    for (std::size_t k = 1; k < observations.size(); ++k)
        bridge(k - 1, k);
    for (std::size_t k = observations.size() - 1; k-- > 0;)
        bridge(k + 1, k);
    for (std::size_t k = 0; k + 1 < observations.size(); ++k) {
        const BakedWebcamObservation& a = observations[k];
        const BakedWebcamObservation& b = observations[k + 1];
        if (!std::isfinite(a.time) || !std::isfinite(b.time) || !(a.time < b.time) ||
            !(start <= a.time) || !(b.time <= end) || !a.layout || !b.layout ||
            !steady(*a.layout, *b.layout))
            continue;
        const bool last = k + 2 == observations.size();
        // Only the final pair is stretched. With `end` 10 and `snap` 0.04, a last observation at
        // 9.97 gives a run up to 10; a smaller `snap` still leaves endSnap in force.
        const double pairEnd = last && end - b.time <= std::max(snap, endSnap) ? end : b.time;
        const BakedWebcamLayout pair{united(a.layout->camera, b.layout->camera),
                                     united(a.layout->content, b.layout->content)};
        // The pair is compared with the run's grown union, not just with its last pair, so a
        // window that drifts slowly at some point begins a new run. That run starts at a.time,
        // where the previous one ended.
        if (!runs.empty() && std::abs(runs.back().end - a.time) <= continuation &&
            steady(runs.back().layout, pair)) {
            BakedWebcamRun& run = runs.back();
            run.end = pairEnd;
            // The boxes only grow while a run goes on, so the final layout covers the camera and
            // content of the observations in it.
            run.layout = {united(run.layout.camera, pair.camera),
                          united(run.layout.content, pair.content)};
        } else {
            runs.push_back({a.time, pairEnd, pair});
        }
    }
    return runs;
}

SmartSceneProposal BakedWebcamLayout::proposal(const std::vector<SmartPanel>& initial) const {
    SmartSceneProposal result;
    // The camera panel takes over the id of the first initial panel when there is one. The content
    // panel gets a new id on each call, so two proposals from the same layout are not equal.
    result.panels.push_back(plainPanel(initial.empty() ? QUuid::createUuid() : initial[0].id,
                                       QStringLiteral("Вебкамера"), camera,
                                       SubjectBox{0, 0, 1, cameraBand}));
    // The height 0.65 is what cameraBand leaves of the frame; the two must change together, or the
    // panels would overlap or leave a gap.
    result.panels.push_back(plainPanel(QUuid::createUuid(), QStringLiteral("Основной контент"),
                                       content, SubjectBox{0, cameraBand, 1, 0.65}));
    result.note = QStringLiteral("Предложено разделение встроенной вебкамеры и контента; "
                                 "проверьте границы окон. Окно камеры сохраняется целиком.");
    return result;
}

// A trace of editing, such as a zoom, a subject, samples or a webcam group, is enough to refuse,
// so that a proposal does not overwrite it. Range lists that are absent and ones that are empty
// count alike.
bool BakedWebcamLayout::canReplaceInitial(const std::vector<SmartPanel>& panels) {
    if (panels.size() != 1)
        return false;
    const SmartPanel& panel = panels.front();
    return panel.source == SceneBoxes::wholeFrame && panel.destination == SceneBoxes::wholeFrame &&
           panel.zoom == 1 && !panel.subject && !panel.subjectTime && !panel.framingAnchor &&
           panel.samples.empty() && (!panel.manualRanges || panel.manualRanges->empty()) &&
           (!panel.trackingRepairs || panel.trackingRepairs->empty()) && !panel.webcamGroupID;
}

} // namespace morvane
