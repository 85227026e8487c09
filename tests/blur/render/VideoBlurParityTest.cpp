/*
 * Compares VideoBlurRenderer with ffmpeg, pixel by pixel or by PSNR, at 1920 × 1080. Frames go to
 * an ffmpeg process as raw files, pass through a filter graph and come back as a QImage or as
 * Planes. The tests hold the renderer against hand-written graphs, then the generated stage
 * against a blur of the whole frame, first in planar RGB and then in 4:2:0. The ffmpeg program
 * must be on the PATH; when it fails, the helpers return empty values, which the tests check
 * before they read pixels.
 */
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

// The ffmpeg arguments below spell the size out again as 1920x1080, so a change here has to be
// made there too. Otherwise the byte counts no longer match and the frames come back null.
constexpr int width = 1920;
constexpr int height = 1080;

// Returns what ffmpeg writes to its standard output, or an empty array when it cannot start, takes
// longer than two minutes or exits with an error. The -nostdin option keeps it from reading the
// test's own input.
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
    // A short or empty answer gives a null image, so a failed ffmpeg run ends at the caller's
    // assertion and not in the copy below.
    if (bytes.size() != qsizetype(width) * height * 4)
        return QImage();
    QImage image(width, height, QImage::Format_RGBA8888);
    // One copy is enough because a row of 1920 × 4 = 7680 bytes is a multiple of four, so QImage
    // adds no padding between rows.
    std::memcpy(image.bits(), bytes.constData(), bytes.size());
    return image;
}

// One testsrc2 frame as RGBA.
QImage testFrame() {
    return rawFrame(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                               "1", "-pix_fmt", "rgba", "-f", "rawvideo", "-"}));
}

// The raw frame `input` of the pixel format `from` through the graph, as raw `to` bytes.
QByteArray filtered(const QString& input, const char* from, const QString& graph, const char* to) {
    // Raw video has no header, so the format and size must stand before -i, where they describe
    // the input. The second -pix_fmt comes after it and sets the output.
    return runFfmpeg({"-f", "rawvideo", "-pix_fmt", from, "-s", "1920x1080", "-i", input,
                      "-filter_complex", graph, "-frames:v", "1", "-pix_fmt", to, "-f", "rawvideo",
                      "-"});
}

// The frame through a hand-written graph of the export's filters.
QImage throughFfmpeg(const QString& input, const QString& graph) {
    return rawFrame(filtered(input, "rgba", graph, "rgba"));
}

// The bytes of a frame in YCbCr 4:2:0, as ffmpeg's yuv420p lays them out.
struct Planes {
    QByteArray bytes;

    // A frame takes 1920 × 1080 × 3 / 2 = 3,110,400 bytes: one luma byte a pixel and two chroma
    // planes of a quarter of that each. The accessors below do not check their range, so this has
    // to hold before they are used.
    bool isValid() const { return bytes.size() == qsizetype(width) * height * 3 / 2; }
    // Without quint8 a level above 127 would come out negative where char is signed.
    int luma(int x, int y) const { return quint8(bytes[qsizetype(y) * width + x]); }
    // Sample (i, j) of chroma plane 0 (Cb) or 1 (Cr), covering pixels 2i…2i+1, 2j…2j+1.
    int chroma(int plane, int i, int j) const {
        // The factor (4 + plane) / 4 skips the luma plane, and for Cr the Cb plane as well: Cb
        // starts at byte 2,073,600 and Cr at 2,592,000. A chroma row is 960 bytes long.
        return quint8(
            bytes[qsizetype(width) * height * (4 + plane) / 4 + qsizetype(j) * (width / 2) + i]);
    }
};

// Coloured 48-pixel checks: every pixel a blur window leaves out would count.
QImage checks() {
    QImage frame(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.setPixel(x, y, (x / 48 + y / 48) % 2 ? qRgb(255, 240, 16) : qRgb(0, 24, 200));
    return frame;
}

// The box of the whole pixels x…x + w − 1, y…y + h − 1 as pixelRect() gives it back.
SubjectBox pixels(int x, int y, int w, int h) {
    // The edges are drawn in by a quarter of a pixel so that rounding outwards lands on the wanted
    // pixels despite floating-point error. For x = 301 and w = 333 the box runs from 301.25 to
    // 633.75, which rounds out to 301…634, again 333 pixels.
    return {(x + 0.25) / width, (y + 0.25) / height, (w - 0.5) / width, (h - 0.5) / height};
}

// The frame's RGBA bytes in a file of the folder; "" when it cannot be written.
QString rawFile(const QTemporaryDir& folder, const QImage& frame) {
    // The name is fixed, so a second call with the same folder replaces the first frame. The file
    // is closed on return, before ffmpeg opens it.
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

// Builds the exposure as an ffmpeg lookup expression: the sRGB level is decoded to linear light,
// multiplied by 2^exposure, clipped to 0…1 and encoded again. At exposure 1, level 128 decodes to
// about 0.216, doubles to 0.432 and encodes to 0.688, which is level 175.6. The bound 10.31475 is
// 0.04045 × 255 and the divisor 3294.6 is 12.92 × 255, because val runs from 0 to 255.
QString exposureFilter(double exposure) {
    const QString x =
        QStringLiteral("st(0,clip(if(lte(val,10.31475),val/3294.6,pow((val/255+0.055)/1.055,2.4))"
                       "*%1,0,1));255*if(lte(ld(0),0.0031308),12.92*ld(0),1.055*pow(ld(0),0."
                       "4166666666666667)-0.055)")
            .arg(number(std::exp2(exposure)));
    // The single arg() call fills all three places. The quotes keep the commas inside the
    // expression from being read as the end of the filter.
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
    // The crop and the overlay below take the place from pixelRect(), so the reference covers the
    // same whole pixels as the renderer. The graphs stay in gbrp, which has no subsampled chroma
    // that would smear the edge of the patch.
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
             // The graph swaps the roles for this row: the patch is cut from the untouched copy
             // and laid over the blurred frame.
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
             // With the blur off, this row compares the exposure curve alone.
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
        // With a peak of 255, 38 dB stands for a root-mean-square error of about 3.2 levels. The
        // recorded value shows a drift in the test report before it reaches the limit.
        const double quality = psnr(ours, reference);
        RecordProperty(row.name, QString::number(quality, 'f', 1).toStdString());
        EXPECT_GE(quality, 38) << row.name;
    }
}

TEST(VideoBlurParity, TheStageBlursAWindowOfTheBoxAsTheWholeFrameWould) {
    const QImage frame = checks();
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
        // A colour correction keeps the stage in planar RGB; darkening, it cannot make two
        // levels of a pixel further apart.
        region.exposure = -1;
        // This makes sure the stage takes the planar RGB path. The 4:2:0 path has its own test
        // below.
        ASSERT_FALSE(VideoBlurRenderer::drawsInPicture(std::vector{region}, width, height, 0, 10));
        const QString stage = VideoBlurRenderer::filterGraph(
            QStringLiteral("base"), QStringLiteral("blurred"), std::vector{region}, width, height,
            0, 10, std::nullopt, {});
        ASSERT_FALSE(stage.isEmpty()) << row.name;
        // The stage is a fragment that reads the label base and writes the label blurred. The null
        // filters tie these to the input file and to the graph's output.
        const QImage windowed = throughFfmpeg(input, QStringLiteral("[0:v]null[base];") + stage +
                                                         QStringLiteral(";[blurred]null"));
        ASSERT_FALSE(windowed.isNull()) << row.name;
        const QRectF rect = region.pixelRect(width, height, 1, false, true);
        // The reference runs the same effect filters over the whole frame and crops afterwards, so
        // the extent of the blurred area is what differs between the two graphs.
        const QImage whole = throughFfmpeg(
            input, QStringLiteral("format=gbrp,split=2[keep][copy];[copy]%1,"
                                  "crop=%2:%3:%4:%5:exact=1[patch];[keep][patch]overlay=x=%4:y=%5:"
                                  "format=gbrp")
                       .arg(VideoBlurRenderer::effectFilters(region, width, height))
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
        // A Gaussian has about 0.27 % of its weight beyond 3σ. Along one axis that is at most 0.7
        // of 255 levels, hence a tolerance of one level.
        EXPECT_LE(largest, 1) << row.name;
        const QImage ours = VideoBlurRenderer::image(frame, {&region, 1}, 1, 1);
        EXPECT_GE(psnr(ours, windowed), 38) << row.name;
    }
}

TEST(VideoBlurParity, InThePicturesYcbcrABoxOfAnyParityChangesOnlyItsOwnPixels) {
    // The checks in 4:2:0, as an export's picture comes, and as the preview would show them.
    QTemporaryDir folder;
    const QString rgba = rawFile(folder, checks());
    ASSERT_FALSE(rgba.isEmpty());
    const QString input = folder.filePath(QStringLiteral("frame.yuv"));
    {
        // The block closes the file, and so flushes it, before ffmpeg reads it. A failed
        // conversion yields no bytes and stops the test at the size check.
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = filtered(rgba, "rgba", QStringLiteral("null"), "yuv420p");
        ASSERT_EQ(file.write(bytes), qsizetype(width) * height * 3 / 2);
    }
    const Planes source{filtered(input, "yuv420p", QStringLiteral("null"), "yuv420p")};
    // The preview starts from ffmpeg's own decoding of the 4:2:0 frame, so the PSNR below does not
    // count a difference in colour conversion.
    const QImage shown = rawFrame(filtered(input, "yuv420p", QStringLiteral("null"), "rgba"));
    ASSERT_TRUE(source.isValid());
    ASSERT_FALSE(shown.isNull());

    // Tracked boxes stand still at their centre, a pixel larger than their box rounded up: 195 ×
    // 111 pixels at (479, 377), and 196 × 112 against the edges, where its even hull is held in.
    const double w = 193.3 / width, h = 109.3 / height;
    const double W = 194.3 / width, H = 110.3 / height;
    const struct {
        const char* name;
        SubjectBox box;
        bool tracked = false;
        // The least PSNR against the preview, which blurs the RGB the 4:2:0 checks decode to,
        // clipped at their colour edges, where the export blurs their 4:2:0 values: over a
        // whole frame of checks that leaves a few levels between the two.
        double quality = 38;
    } table[] = {
        {"even place and size", pixels(480, 270, 480, 270)},
        {"odd place and size", pixels(301, 211, 333, 145)},
        {"odd place, even size", pixels(301, 211, 334, 146)},
        {"even place, odd size", pixels(300, 210, 333, 145)},
        {"odd size in the bottom right corner", pixels(1587, 935, 333, 145)},
        {"all but the first pixel of each side", pixels(1, 1, 1919, 1079), false, 35},
        {"tracked at an odd place", {0.3 - w / 2, 0.4 - h / 2, w, h}, true},
        {"tracked against the right and bottom edges", {1 - W - 1e-9, 1 - H - 1e-9, W, H}, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        VideoBlurRegion region = blurRegion(row.box);
        region.blurEnabled = true;
        std::optional<QString> commandPath;
        if (row.tracked) {
            // Track samples hold the centre of the box, not its corner. Two equal samples make the
            // region tracked while its place stays the same from 0 to 10 s.
            const double x = row.box.x + row.box.width / 2;
            const double y = row.box.y + row.box.height / 2;
            region.samples = CowVector<ReframeSample>{{0, x, y, true, std::nullopt},
                                                      {10, x, y, true, std::nullopt}};
            commandPath = folder.filePath(QStringLiteral("commands.txt"));
            QFile file(*commandPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The graph refers to this file by its path, so it must be written and closed before
            // ffmpeg runs. Still boxes need no commands and leave commandPath empty.
            file.write(VideoBlurRenderer::cropCommands(std::vector{region}, width, height, 0, 10)
                           .toUtf8());
        }
        ASSERT_TRUE(VideoBlurRenderer::drawsInPicture(std::vector{region}, width, height, 0, 10));
        const QString stage = VideoBlurRenderer::filterGraph(
            QStringLiteral("base"), QStringLiteral("blurred"), std::vector{region}, width, height,
            0, 10, commandPath, {});
        ASSERT_FALSE(stage.isEmpty());
        const QString graph =
            QStringLiteral("[0:v]null[base];") + stage + QStringLiteral(";[blurred]null");
        const Planes drawn{filtered(input, "yuv420p", graph, "yuv420p")};
        ASSERT_TRUE(drawn.isValid());
        // The whole frame blurred as the stage blurs its window: σ on the luma, σ / 2 on the
        // chroma at half the resolution.
        const double sigma = region.radius(width, height, 1);
        // The planes option is a bit mask: 1 selects the luma and 6 = 2 + 4 both chroma planes.
        const Planes whole{filtered(input, "yuv420p",
                                    QStringLiteral("gblur=sigma=%1:steps=3:planes=1,gblur=sigma=%2:"
                                                   "steps=3:planes=6")
                                        .arg(number(sigma), number(sigma / 2)),
                                    "yuv420p")};
        ASSERT_TRUE(whole.isValid());

        const QRect box = region.pixelRect(width, height, 0, false, true).toRect();
        int lumaInside = 0;
        // Counts luma and chroma samples alike, and the limit is zero: outside the box the export
        // must return the source values exactly, not merely close ones.
        int changedOutside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (box.contains(x, y))
                    lumaInside =
                        std::max(lumaInside, std::abs(drawn.luma(x, y) - whole.luma(x, y)));
                else if (drawn.luma(x, y) != source.luma(x, y))
                    ++changedOutside;
            }
        // A chroma sample inside the box is blurred, one outside is kept, and one that shares
        // its pixels with the box lies between the two.
        int chromaInside = 0;
        // How far a shared sample leaves the span between its kept and its blurred value; 0 means
        // it lies within. With 100 kept and 120 blurred, a result of 122 counts as 2.
        int chromaBeyond = 0;
        for (int plane = 0; plane < 2; ++plane)
            for (int j = 0; j < height / 2; ++j)
                for (int i = 0; i < width / 2; ++i) {
                    // Counts how many of the sample's four pixels lie in the box. For a box that
                    // starts at (301, 211), sample (150, 105) covers pixels 300…301 × 210…211 and
                    // has one of them inside, while its neighbours along the two edges have two.
                    const int covered = int(box.contains(2 * i, 2 * j)) +
                                        int(box.contains(2 * i + 1, 2 * j)) +
                                        int(box.contains(2 * i, 2 * j + 1)) +
                                        int(box.contains(2 * i + 1, 2 * j + 1));
                    const int ours = drawn.chroma(plane, i, j);
                    const int kept = source.chroma(plane, i, j);
                    const int blurred = whole.chroma(plane, i, j);
                    if (covered == 0)
                        changedOutside += int(ours != kept);
                    else if (covered == 4)
                        chromaInside = std::max(chromaInside, std::abs(ours - blurred));
                    else
                        chromaBeyond = std::max({chromaBeyond, std::min(kept, blurred) - ours,
                                                 ours - std::max(kept, blurred)});
                }
        RecordProperty(row.name, QStringLiteral("%1 %2 %3")
                                     .arg(lumaInside)
                                     .arg(chromaInside)
                                     .arg(chromaBeyond)
                                     .toStdString());
        EXPECT_LE(lumaInside, 1);
        EXPECT_EQ(changedOutside, 0);
        EXPECT_LE(chromaInside, 1);
        EXPECT_LE(chromaBeyond, 1);

        const QImage exported = rawFrame(filtered(input, "yuv420p", graph, "rgba"));
        const QImage preview = VideoBlurRenderer::image(shown, {&region, 1}, 0, 1);
        const double quality = psnr(preview, exported);
        // The key needs its suffix, since a second property under the same name would replace the
        // three numbers recorded above.
        RecordProperty(row.name + std::string(" PSNR"),
                       QString::number(quality, 'f', 1).toStdString());
        EXPECT_GE(quality, row.quality);
    }
}
