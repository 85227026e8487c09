/*
 * Draws textured pictures and supplies follower and detector doubles whose results a test can
 * predict exactly. The scripted doubles replay what the test prepared, while SquareFinder really
 * searches the pixels by a grey threshold and carries its box from one update to the next.
 */
#include "tracking/render/TrackingScenes.h"

#include <QPainter>

#include <cstdlib>
#include <random>

namespace morvane::test {

QImage blobTexture(int side, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(20, 235);
    QImage coarse(8, 8, QImage::Format_Grayscale8);
    for (int y = 0; y < coarse.height(); ++y)
        for (int x = 0; x < coarse.width(); ++x)
            coarse.scanLine(y)[x] = std::uint8_t(level(random));
    // Smooth scaling turns the 64 random levels into blobs: at a side of 48 each is about 6 pixels
    // wide.
    return coarse.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGBA8888);
}

QImage sceneWith(QSize size, const std::vector<QRectF>& squares, int background) {
    QImage frame(size, QImage::Format_RGBA8888);
    frame.fill(QColor(background, background, background));
    const QImage texture = blobTexture(256);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QRectF& square : squares)
        painter.drawImage(QRectF(square.x() * size.width(), square.y() * size.height(),
                                 square.width() * size.width(), square.height() * size.height()),
                          texture);
    return frame;
}

void ScriptedFollower::seed(const QImage&, const QRectF& box) {
    ++counts->seeds;
    counts->seededBoxes.push_back(box);
}

std::optional<vision::BoxFollower::Observation> ScriptedFollower::update(const QImage&) {
    ++counts->updates;
    // A used-up script and a scripted empty answer look alike to the caller; the update count
    // still rises.
    if (answers.empty())
        return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

void SquareFinder::seed(const QImage&, const QRectF& seeded) {
    box = seeded;
}

std::optional<vision::BoxFollower::Observation> SquareFinder::update(const QImage& picture) {
    // Without a seed there is no box size to report, which differs from a lost square's confidence
    // of 0.
    if (!box)
        return std::nullopt;
    // In this format red is the first of four bytes, hence the index 4 * x below.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGBA8888);
    QRect found;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* line = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x)
            if (std::abs(line[4 * x] - 128) > 12)
                found |= QRect(x, y, 1, 1);
    }
    if (found.isEmpty())
        return Observation{*box, 0};
    // Pixels 100 to 147 of a width of 320 give (100 + 24) / 320 = 0.3875.
    const QPointF centre((found.x() + 0.5 * found.width()) / pixels.width(),
                         (found.y() + 0.5 * found.height()) / pixels.height());
    box->moveCenter(centre);
    return Observation{*box, 1};
}

vision::PersonDetector::Detections ScriptedFaces::detect(const QImage&,
                                                         const CancellationTokenPtr&) {
    Detections found;
    // The script sees the count before it is raised, so the first call is number 0.
    for (const QRectF& face : faces(*calls))
        found.faces.push_back({face, 1.0});
    ++*calls;
    return found;
}

} // namespace morvane::test
