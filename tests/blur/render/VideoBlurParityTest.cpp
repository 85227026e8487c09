#include "blur/render/VideoBlurRenderer.h"

#include "BlurRenderSupport.h"
#include "support/ImageComparison.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

QByteArray runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-nostdin")} +
                      arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QImage rawFrame(const QByteArray& bytes) {
    if (bytes.size() != qsizetype(width) * height * 4)
        return QImage();
    QImage image(width, height, QImage::Format_RGBA8888);
    std::memcpy(image.bits(), bytes.constData(), bytes.size());
    return image;
}

// One testsrc2 frame as RGBA.
QImage testFrame() {
    return rawFrame(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                               "1", "-pix_fmt", "rgba", "-f", "rawvideo", "-"}));
}

// The frame through a hand-written graph of the export's filters.
QImage throughFfmpeg(const QString& input, const QString& graph) {
    return rawFrame(runFfmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1920x1080", "-i", input,
                               "-filter_complex", graph, "-frames:v", "1", "-pix_fmt", "rgba", "-f",
                               "rawvideo", "-"}));
}

// The frame's RGBA bytes in a file of the folder; "" when it cannot be written.
QString rawFile(const QTemporaryDir& folder, const QImage& frame) {
    QFile file(folder.filePath(QStringLiteral("frame.rgba")));
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes()) !=
            frame.sizeInBytes())
        return {};
    return file.fileName();
}

QString number(double value) {
    return QString::number(value, 'f', 6);
}

QString exposureFilter(double exposure) {
    const QString x =
        QStringLiteral("st(0,clip(if(lte(val,10.31475),val/3294.6,pow((val/255+0.055)/1.055,2.4))"
                       "*%1,0,1));255*if(lte(ld(0),0.0031308),12.92*ld(0),1.055*pow(ld(0),0."
                       "4166666666666667)-0.055)")
            .arg(number(std::exp2(exposure)));
    return QStringLiteral("lutrgb=r='%1':g='%1':b='%1'").arg(x);
}

} // namespace

TEST(VideoBlurParity, TheRendererMatchesTheExportsFilters) {
    const QImage frame = testFrame();
    ASSERT_FALSE(frame.isNull()) << "ffmpeg made no testsrc2 frame";
    QTemporaryDir folder;
    const QString input = rawFile(folder, frame);
    ASSERT_FALSE(input.isEmpty());
    VideoBlurRegion region = blurRegion({0.2, 0.25, 0.4, 0.5});
    region.blurEnabled = true;
    const QRectF rect = region.pixelRect(width, height, 1, false, true);
    const QString crop = QStringLiteral("crop=%1:%2:%3:%4:exact=1")
                             .arg(rect.width())
                             .arg(rect.height())
                             .arg(rect.x())
                             .arg(rect.y());
    const QString at = QStringLiteral("x=%1:y=%2").arg(rect.x()).arg(rect.y());
    const QString blur =
        QStringLiteral("gblur=sigma=%1:steps=3").arg(number(region.radius(width, height, 1)));

    const struct {
        const char* name;
        VideoBlurRegion region;
        QString graph;
    } table[] = {
        {"rectangle", region,
         QStringLiteral("format=gbrp,split=2[keep][copy];[copy]%1,%2[patch];"
                        "[keep][patch]overlay=%3:format=gbrp")
             .arg(blur, crop, at)},
        {"inverted",
         [&] {
             VideoBlurRegion inverted = region;
             inverted.inverted = true;
             return inverted;
         }(),
         QStringLiteral("format=gbrp,split=2[keep][copy];[keep]%2[patch];[copy]%1[inverse];"
                        "[inverse][patch]overlay=%3:format=gbrp")
             .arg(blur, crop, at)},
        {"exposure",
         [&] {
             VideoBlurRegion exposed = region;
             exposed.blurEnabled = false;
             exposed.exposure = 1;
             return exposed;
         }(),
         QStringLiteral("format=gbrp,split=2[keep][copy];[copy]%1,%2[patch];"
                        "[keep][patch]overlay=%3:format=gbrp")
             .arg(exposureFilter(1), crop, at)},
    };
    for (const auto& row : table) {
        const QImage reference = throughFfmpeg(input, row.graph);
        ASSERT_FALSE(reference.isNull()) << row.name;
        const QImage ours = VideoBlurRenderer::image(frame, {&row.region, 1}, 1, 1);
        const double quality = psnr(ours, reference);
        RecordProperty(row.name, QString::number(quality, 'f', 1).toStdString());
        EXPECT_GE(quality, 38) << row.name;
    }
}

TEST(VideoBlurParity, TheStageBlursAWindowOfTheBoxAsTheWholeFrameWould) {
    // Coloured 48-pixel checks: every pixel the window leaves out would count.
    QImage frame(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.setPixel(x, y, (x / 48 + y / 48) % 2 ? qRgb(255, 240, 16) : qRgb(0, 24, 200));
    QTemporaryDir folder;
    const QString input = rawFile(folder, frame);
    ASSERT_FALSE(input.isEmpty());
    // In the middle the window reaches 3σ around the box; at the corners the frame cuts it.
    const struct {
        const char* name;
        SubjectBox box;
    } table[] = {
        {"middle", {0.3, 0.35, 0.15, 0.2}},
        {"top left corner", {0, 0, 0.15, 0.2}},
        {"bottom right corner", {0.85, 0.8, 0.15, 0.2}},
        {"wider than the frame's margins", {0.05, 0.1, 0.9, 0.8}},
    };
    for (const auto& row : table) {
        VideoBlurRegion region = blurRegion(row.box);
        region.blurEnabled = true;
        const QString stage = VideoBlurRenderer::filterGraph(
            QStringLiteral("base"), QStringLiteral("blurred"), std::vector{region}, width, height,
            0, 10, std::nullopt, {});
        ASSERT_FALSE(stage.isEmpty()) << row.name;
        const QImage windowed = throughFfmpeg(input, QStringLiteral("[0:v]null[base];") + stage +
                                                         QStringLiteral(";[blurred]null"));
        ASSERT_FALSE(windowed.isNull()) << row.name;
        const QRectF rect = region.pixelRect(width, height, 1, false, true);
        const QImage whole = throughFfmpeg(
            input, QStringLiteral("format=gbrp,split=2[keep][copy];[copy]gblur=sigma=%1:steps=3,"
                                  "crop=%2:%3:%4:%5:exact=1[patch];[keep][patch]overlay=x=%4:y=%5:"
                                  "format=gbrp")
                       .arg(number(region.radius(width, height, 1)))
                       .arg(rect.width())
                       .arg(rect.height())
                       .arg(rect.x())
                       .arg(rect.y()));
        ASSERT_FALSE(whole.isNull()) << row.name;
        // What the window leaves out lies beyond 3σ: inside the box, a level here and there.
        const QRect box = rect.toRect();
        int largest = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb a = windowed.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                largest =
                    std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
            }
        RecordProperty(row.name, largest);
        EXPECT_LE(largest, 1) << row.name;
        const QImage ours = VideoBlurRenderer::image(frame, {&region, 1}, 1, 1);
        EXPECT_GE(psnr(ours, windowed), 38) << row.name;
    }
}
