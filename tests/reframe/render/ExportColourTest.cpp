/*
 * Exports short generated clips and checks that their colours survive, whatever the size and
 * colour tags of the source. Each test runs once per entry of the source table: it makes the clip,
 * completes the fixture's request with either a two-halves plan or a subtitle track, waits for the
 * export and reads the frame at 1 s back from the file. That frame is then compared with what the
 * preview renderer or the subtitle renderer produces for the same input. The fixture's temporary
 * folder holds the exports for the length of a test.
 */
#include "render/FragmentExporter.h"

#include "editor/assembly/StandardExportStages.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/StackedVideoRenderer.h"
#include "subtitles/SubtitleRenderer.h"
#include "support/AwaitTask.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/TimelineMediaSupport.h"
#include "tools/ToolLocator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// A testsrc2 clip as cameras and screen recorders leave them: untagged, or tagged BT.709.
struct ColourSource {
    const char* name;
    int width;
    int height;
    bool taggedBt709;
};

// Without tags the reader has to assume a matrix, and many readers choose it by picture size,
// BT.601 for small and BT.709 for HD. A mismatch between reading and writing can thus show at one
// size and not at the other.
const std::array<ColourSource, 3> sources{{
    {"untagged-480", 640, 480, false},
    {"untagged-1080", 1920, 1080, false},
    {"tagged-709-1080", 1920, 1080, true},
}};

QString clip(const ColourSource& source) {
    QStringList arguments{QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=2")
                              .arg(source.width)
                              .arg(source.height),
                          QStringLiteral("-c:v"),
                          QStringLiteral("libx264"),
                          QStringLiteral("-crf"),
                          QStringLiteral("12"),
                          QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p")};
    // Conversion and tags belong together. The scale filter changes the pixel values, the three
    // options label the stream; tags alone would describe the pixels wrongly and shift the colours
    // on reading.
    if (source.taggedBt709)
        // The same pictures written with the BT.709 matrix, and saying so.
        arguments << QStringLiteral("-vf") << QStringLiteral("scale=out_color_matrix=bt709")
                  << QStringLiteral("-colorspace") << QStringLiteral("bt709")
                  << QStringLiteral("-color_primaries") << QStringLiteral("bt709")
                  << QStringLiteral("-color_trc") << QStringLiteral("bt709");
    // The source's name is part of the file name, so the variants do not overwrite each other.
    return MediaFixtures::make(QStringLiteral("colour-%1.mp4").arg(source.name), arguments);
}

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ColourSource. Failures then show the name instead of raw bytes.
void PrintTo(const ColourSource& source, std::ostream* out) {
    *out << source.name;
}

class ExportColourTest : public ::testing::TestWithParam<ColourSource> {
protected:
    void SetUp() override {
        // A failed assertion here keeps GoogleTest from running the test body. The check for a
        // complete set of tools must also come before the optional ffmpeg path is read.
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    // Covers the full 2 s of the clip at the parameter's size, which must be the size the clip was
    // made with. The caller adds the plan or the subtitles.
    FragmentExportRequest request(const QString& input, const QString& name) const {
        FragmentExportRequest r;
        r.stages = standardExportStages();
        r.executable = ffmpeg;
        r.input = input;
        r.output = folder.filePath(name);
        r.startTime = 0;
        r.duration = 2;
        r.mode = ExportMode::precise;
        r.sourceWidth = GetParam().width;
        r.sourceHeight = GetParam().height;
        return r;
    }

    // The colours of `image` where `mask` is opaque all around (inside the strokes of the
    // text), as the median of each channel.
    static QColor medianInside(const QImage& image, const QImage& mask) {
        // A pixel counts only if the 7 × 7 square around it is fully opaque in the mask, which
        // leaves out smoothed edges and the places where 4:2:0 colour mixes text with background.
        // Both images must have the same size, since the mask's coordinates are used to read the
        // image.
        std::array<std::vector<int>, 3> channels;
        constexpr int margin = 3;
        // The margin keeps the square within the mask: for y = 3 the top row read is 0, and for
        // the last y, height - 4, the bottom row is height - 1.
        for (int y = margin; y < mask.height() - margin; ++y)
            for (int x = margin; x < mask.width() - margin; ++x) {
                bool inside = true;
                for (int dy = -margin; inside && dy <= margin; ++dy)
                    for (int dx = -margin; inside && dx <= margin; ++dx)
                        inside = qAlpha(mask.pixel(x + dx, y + dy)) == 255;
                if (!inside)
                    continue;
                const QRgb pixel = image.pixel(x, y);
                channels[0].push_back(qRed(pixel));
                channels[1].push_back(qGreen(pixel));
                channels[2].push_back(qBlue(pixel));
            }
        // A default QColor is invalid, which is how the caller learns that no stroke was wide
        // enough.
        if (channels[0].empty())
            return {};
        std::array<int, 3> median{};
        for (std::size_t i = 0; i < 3; ++i) {
            auto& values = channels[i];
            // Only the middle value needs its sorted place. For an even count this is the upper of
            // the two middle values: with four values, index 2, the third smallest.
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            median[i] = values[values.size() / 2];
        }
        return QColor(median[0], median[1], median[2]);
    }

    QTemporaryDir folder;
    QString ffmpeg;
    CancellationTokenPtr token = CancellationToken::create();
};

} // namespace

// The paused preview of a two-halves plan draws the source's frame as the engine reads it; the
// export, read back with its own tags, shows the same colours.
TEST_P(ExportColourTest, ATwoHalvesExportHasThePreviewsColours) {
    const ColourSource& source = GetParam();
    const QString input = clip(source);
    FragmentExportRequest r = request(input, QStringLiteral("halves.mp4"));
    r.verticalReframe = VerticalReframe::stacked(0, 2, source.width, source.height, 1080);
    waitForTask(FragmentExporter::exportFragment(r, token));

    const double at = 1.0;
    const QImage preview =
        StackedVideoRenderer::image(engineFrame(input, at), *r.verticalReframe->stackedLayout,
                                    source.width, source.height, 1080, at)
            .convertToFormat(QImage::Format_RGB32);
    const QImage exported = engineFrame(r.output, at).convertToFormat(QImage::Format_RGB32);
    // The sizes must agree before the two pictures can be compared pixel by pixel.
    ASSERT_EQ(exported.size(), preview.size());
    // Compared a quarter the size: the two scalers and 4:2:0 colour differ at sharp edges, the
    // matrix over the whole picture.
    const auto quarter = [](const QImage& image) {
        return image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    // For 8-bit channels 35 dB means a root mean square error of about 4.5 levels out of 255.
    EXPECT_GE(psnr(quarter(exported), quarter(preview)), 35) << source.name;
}

// A burned line keeps the colour the subtitle renderer gives it, on every kind of source.
TEST_P(ExportColourTest, ABurnedSubtitleKeepsTheRenderersColour) {
    const ColourSource& source = GetParam();
    const QString input = clip(source);
    FragmentExportRequest r = request(input, QStringLiteral("captioned.mp4"));
    SubtitleStyle style;
    style.color = QStringLiteral("mint");
    style.size = 10;
    // An outline would add opaque pixels of another colour to the mask, and the median could then
    // describe the outline instead of the fill.
    style.outline = false;
    SubtitleCue cue;
    // Cue and track span the whole exported 2 s, so the frame read at 1 s carries the text.
    cue.start = 0;
    cue.end = 2;
    cue.text = QStringLiteral("ЖМШ");
    SubtitleTrack track;
    track.start = 0;
    track.end = 2;
    track.burnIn = true;
    track.style = style;
    track.cues = CowVector<SubtitleCue>({cue});
    r.subtitles = track;
    waitForTask(FragmentExporter::exportFragment(r, token));

    // Drawn with the same text, style and frame size as the export, so the mask's strokes lie over
    // the burned ones. No vertical plan is set, and the export therefore keeps the source size.
    const QImage mask = SubtitleRenderer::bitmap(cue.text, style, source.width, source.height);
    const QImage exported = engineFrame(r.output, 1.0).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(exported.size(), mask.size());
    const QColor drawn = medianInside(exported, mask);
    ASSERT_TRUE(drawn.isValid()) << "no inside of a stroke";
    const QColor expected = SubtitleRenderer::textColor(style.color);
    // Two levels leave room for the rounding between RGB and YUV and for the encoder's loss.
    EXPECT_NEAR(drawn.red(), expected.red(), 2) << source.name;
    EXPECT_NEAR(drawn.green(), expected.green(), 2) << source.name;
    EXPECT_NEAR(drawn.blue(), expected.blue(), 2) << source.name;
}

INSTANTIATE_TEST_SUITE_P(Sources, ExportColourTest, ::testing::ValuesIn(sources),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the dashes go: "tagged-709-1080" becomes "tagged7091080".
                             // The names must remain unique without them.
                             QString name = QString::fromLatin1(info.param.name);
                             return name.remove(u'-').toStdString();
                         });
