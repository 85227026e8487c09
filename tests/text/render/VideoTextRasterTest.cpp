/*
 * Checks how one text becomes a bitmap: its size and limits, font choice, plate, stroke colours,
 * caching, pinned warp and PNG output. Sizes scale with s, the frame's shorter side divided by
 * 720, and an empty text has a size that can be worked out by hand, so many cases use one.
 * baseSize and baseBitmap deal with the text before its corners are pinned, while bitmap and
 * plateMask give the warped result. Failures arrive as TextRenderError, which failure() turns into
 * a value that a table can hold. Rendered bitmaps stay in a cache shared by the process, so the
 * order of calls matters where hits or first measurements are checked.
 */
#include "text/render/VideoTextRenderer.h"

#include "text/TextRenderError.h"
#include "text/render/TextRenderSupport.h"

#include <QColorSpace>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace morvane {
namespace {

using Error = TextRenderError::Case;

// Returns nullopt when the bitmap is made. Exceptions of other types pass through and fail the
// test.
std::optional<Error> failure(const VideoTextOverlay& text, int width, int height) {
    try {
        VideoTextRenderer::bitmap(text, width, height);
        return std::nullopt;
    } catch (const TextRenderError& error) {
        return error.errorCase();
    }
}

// The channels are premultiplied: half transparent red reads as about (128, 0, 0, 128). Each call
// converts the whole image, so loops over many pixels convert once and read the copy.
QRgb pixel(const QImage& image, int x, int y) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y);
}

TEST(VideoTextRaster, SizesFollowTheShorterSideOfTheFrame) {
    const VideoTextOverlay text = test::shownText(QStringLiteral("Привет, мир"));
    const QImage landscape = VideoTextRenderer::bitmap(text, 1920, 1080);
    const QImage portrait = VideoTextRenderer::bitmap(text, 1080, 1920);
    // Both frames have a shorter side of 1080, and the text is short enough not to wrap at either
    // width.
    EXPECT_EQ(landscape, portrait);
    // At s = 1.5 the 44-point font, the 12-point paddings and the text grow alike.
    const QImage small = VideoTextRenderer::bitmap(text, 1280, 720);
    // The margins of 4 and 6 pixels do not scale, so they are taken off before the ratio. The
    // tolerance absorbs rounding to whole pixels.
    EXPECT_NEAR(double(landscape.width() - 4) / (small.width() - 4), 1.5, 0.03);
    EXPECT_NEAR(double(landscape.height() - 6) / (small.height() - 6), 1.5, 0.03);
    EXPECT_EQ(landscape.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(landscape.colorSpace(), QColorSpace(QColorSpace::SRgb));

    // An empty text shows the plate alone: ceil(2p + 5) × ceil(2q + 6).
    VideoTextOverlay empty = test::shownText(QString());
    // At s = 1.5 the paddings are 18.45 and 10.65, so the size is ceil(41.9) × ceil(27.3) = 42 ×
    // 28.
    empty.style.paddingHorizontal = 12.3;
    empty.style.paddingVertical = 7.1;
    EXPECT_EQ(VideoTextRenderer::bitmap(empty, 1920, 1080).size(),
              QSize(int(std::ceil(2 * 18.45 + 5)), int(std::ceil(2 * 10.65 + 6))));

    // One word in a wide box is as wide as the word; a long text wraps at the box's width.
    VideoTextOverlay word = test::shownText(QStringLiteral("Да"));
    const QImage narrow = VideoTextRenderer::bitmap(word, 1280, 720);
    EXPECT_LT(narrow.width(), 200);
    word.text = QString(QStringLiteral("слово ")).repeated(60);
    // Half of 1280 is 640, the most a wrapped line may take. The lower bound below shows that the
    // lines really fill the box.
    word.width = 0.5;
    const QImage wrapped = VideoTextRenderer::bitmap(word, 1280, 720);
    EXPECT_LE(wrapped.width(), 640);
    EXPECT_GT(wrapped.width(), 450);
    EXPECT_GT(wrapped.height(), 5 * narrow.height());
}

TEST(VideoTextRaster, SizeLimits) {
    // On a 21600-pixel square frame s = 30: an empty text's bitmap is exactly
    // ceil(60·ph + 5) × ceil(60·pv + 6).
    const auto empty = [](double horizontal, double vertical) {
        // Dividing by s lets the arguments be paddings in bitmap pixels.
        VideoTextOverlay text = test::shownText(QString());
        text.style.paddingHorizontal = horizontal / 30;
        text.style.paddingVertical = vertical / 30;
        return text;
    };
    // At s = 1, forty lines of 400 points need about 16,000 pixels or more in height, far past
    // 8192.
    VideoTextOverlay tall = test::shownText(QString(QStringLiteral("строка\n")).repeated(40));
    tall.style.fontSize = 400;
    struct Case {
        const char* name;
        VideoTextOverlay text;
        int width;
        int height;
        std::optional<Error> expected;
    };
    // Sums end in a half so that rounding in the division cannot tip the ceiling: 2 × 4093.75 + 5
    // = 8192.5 becomes 8193, and 2 × 2045.25 + 5 = 4095.5 becomes 4096. The first two cases break
    // only the side limit, as their other side is tiny. The 4097 square breaks only the area
    // limit, since 4096 × 4096 = 16,777,216 pixels is the largest area allowed.
    const Case cases[] = {
        {"8193 wide", empty(4093.75, 10), 21600, 21600, Error::tooLarge},
        {"8193 high", empty(10, 4093.25), 21600, 21600, Error::tooLarge},
        {"4097 square", empty(2045.75, 2045.25), 21600, 21600, Error::tooLarge},
        {"4096 square", empty(2045.25, 2044.75), 21600, 21600, std::nullopt},
        {"too tall to lay out", tall, 1280, 720, Error::tooLarge},
        {"no width", test::shownText(), 0, 720, Error::invalidGeometry},
        {"no height", test::shownText(), 1280, 0, Error::invalidGeometry},
        {"too wide a frame", test::shownText(), 32769, 720, Error::invalidGeometry},
        {"too high a frame", test::shownText(), 1280, 32769, Error::invalidGeometry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.text, c.width, c.height), c.expected) << c.name;
    EXPECT_EQ(VideoTextRenderer::bitmap(empty(2045.25, 2044.75), 21600, 21600).size(),
              QSize(4096, 4096));
    VideoTextOverlay broken = test::shownText();
    // The frame is valid here; the text's own width is refused, with the same error as a bad
    // frame.
    broken.width = 0;
    EXPECT_EQ(failure(broken, 1280, 720), Error::invalidGeometry);
    // The message names the limits tested above: 8192 pixels a side and 16 megapixels.
    EXPECT_EQ(TextRenderError(Error::tooLarge).errorDescription(),
              QStringLiteral("Текстовый слой слишком большой. Уменьшите размер шрифта или длину "
                             "текста (слой до 8192 пикселей и 16 мегапикселей)."));
}

TEST(VideoTextRaster, TheMeasuredSizeIsTheBitmapsWithoutDrawingIt) {
    // Takes the change as a function so that each case can be built inside the initialiser.
    const auto text = [](const QString& words, auto change) {
        VideoTextOverlay overlay = test::shownText(words);
        change(overlay);
        return overlay;
    };
    const auto none = [](VideoTextOverlay&) {};
    const VideoTextOverlay cases[] = {
        text(QStringLiteral("Один"), none),
        text(QString(QStringLiteral("перенос строки ")).repeated(40),
             [](VideoTextOverlay& t) { t.width = 0.35; }),
        text(QStringLiteral("первая\nвторая\n\nчетвёртая"), none),
        text(QStringLiteral("цветной текст"),
             [](VideoTextOverlay& t) {
                 // Colours the four characters from index 2 on. Together with the traits this
                 // checks that measuring takes the same styling into account as drawing.
                 t.colorRanges = {{.location = 2, .length = 4, .color = {1, 0, 0, 1}}};
                 t.style.strikethrough = true;
                 t.style.underline = true;
                 t.style.bold = true;
             }),
        text(QStringLiteral("полупрозрачный"),
             [](VideoTextOverlay& t) {
                 t.style.blockOpacity = 0.5;
                 // Fractional paddings make a difference in rounding between the two paths
                 // visible.
                 t.style.paddingHorizontal = 31.7;
                 t.style.paddingVertical = 3.3;
             }),
        text(QString(), none),
    };
    // These frames give s = 1, 3 and 1.5, and the last one also narrows the box in which lines
    // wrap.
    for (const QSize frame : {QSize(1280, 720), QSize(3840, 2160), QSize(1080, 1920)}) {
        for (const VideoTextOverlay& overlay : cases) {
            SCOPED_TRACE(overlay.text.left(20).toStdString() + " " + std::to_string(frame.width()));
            // Measured first, while nothing of this text is cached, then drawn.
            const QSize measured =
                VideoTextRenderer::baseSize(overlay, frame.width(), frame.height());
            EXPECT_EQ(measured,
                      VideoTextRenderer::baseBitmap(overlay, frame.width(), frame.height()).size());
        }
    }
    VideoTextOverlay tall = test::shownText(QString(QStringLiteral("строка\n")).repeated(40));
    tall.style.fontSize = 400;
    // Measuring enforces the size limit itself, so a caller learns of a text that is too large
    // before drawing it.
    EXPECT_THROW(VideoTextRenderer::baseSize(tall, 1280, 720), TextRenderError);
}

TEST(VideoTextRaster, FontsResolveByPostScriptName) {
    // Returns the PostScript name of the face chosen after fallback and traits. The expectations
    // need the DejaVu and Symbola fonts installed.
    const auto resolved = [](std::optional<QString> name, bool bold, bool italic) {
        VideoTextStyle style;
        style.fontName = std::move(name);
        style.bold = bold;
        style.italic = italic;
        return VideoTextRenderer::resolvedFontName(style);
    };
    // Case is ignored in the lookup, and the answer has the installed font's own spelling.
    EXPECT_EQ(resolved(QStringLiteral("dejavusans-bold"), false, false), "DejaVuSans-Bold");
    EXPECT_EQ(resolved(QStringLiteral("DEJAVUSANS-BOLD"), false, false), "DejaVuSans-Bold");
    EXPECT_EQ(resolved(std::nullopt, false, false), "DejaVuSans");
    EXPECT_EQ(resolved(QStringLiteral("NoSuchFont-Regular"), false, false), "DejaVuSans");
    EXPECT_EQ(resolved(std::nullopt, true, false), "DejaVuSans-Bold");
    EXPECT_EQ(resolved(std::nullopt, false, true), "DejaVuSans-Oblique");
    EXPECT_EQ(resolved(std::nullopt, true, true), "DejaVuSans-BoldOblique");
    EXPECT_EQ(resolved(QStringLiteral("DejaVuSerif"), false, true), "DejaVuSerif-Italic");
    // A family without a bold face keeps its plain one.
    EXPECT_EQ(resolved(QStringLiteral("Symbola"), true, false), "Symbola");
    EXPECT_TRUE(VideoTextRenderer::isFontAvailable(QStringLiteral("symbola")));
    // This is a family name, with a space; only PostScript names count.
    EXPECT_FALSE(VideoTextRenderer::isFontAvailable(QStringLiteral("DejaVu Sans")));

    // A name that is not installed draws the system font at the same size.
    VideoTextOverlay text = test::shownText(QStringLiteral("Шрифт"));
    const QImage system = VideoTextRenderer::bitmap(text, 1280, 720);
    text.style.fontName = QStringLiteral("NoSuchFont-Regular");
    EXPECT_EQ(VideoTextRenderer::bitmap(text, 1280, 720), system);
    // The bold face is wider than the regular one, and drawn, not synthesised.
    text.style.fontName = QStringLiteral("dejavusans-bold");
    const QImage bold = VideoTextRenderer::bitmap(text, 1280, 720);
    EXPECT_GT(bold.width(), system.width());
    // Asking for the bold trait on the system font must reach the same face as naming that face
    // directly.
    text.style.fontName.reset();
    text.style.bold = true;
    EXPECT_EQ(VideoTextRenderer::bitmap(text, 1280, 720), bold);
}

TEST(VideoTextRaster, PlatesAndBlockOpacity) {
    VideoTextOverlay plate = test::shownText(QString());
    plate.style.paddingHorizontal = 40;
    plate.style.paddingVertical = 20;
    plate.style.backgroundEnabled = true;
    plate.style.backgroundColor = {1, 0, 0, 1};
    // Zero opacity hides the plate even though it is enabled and its colour is opaque.
    plate.style.backgroundOpacity = 0;
    EXPECT_EQ(test::countPixels(VideoTextRenderer::bitmap(plate, 720, 720),
                                [](QRgb p) { return qAlpha(p) > 0; }),
              0);

    plate.style.backgroundOpacity = 1;
    plate.style.cornerRadius = 0;
    const QImage square = VideoTextRenderer::bitmap(plate, 720, 720);
    // On this frame s = 1, so the size is 2 × 40 + 5 by 2 × 20 + 6. The plate inside is 81 × 42,
    // with 2 clear pixels on each side.
    ASSERT_EQ(square.size(), QSize(85, 46));
    EXPECT_EQ(test::opaqueArea(square), QRect(2, 2, 81, 42));
    EXPECT_EQ(pixel(square, 2, 2), qRgba(255, 0, 0, 255));
    // A radius beyond half the shorter side rounds the ends fully: a pill.
    plate.style.cornerRadius = 300;
    const QImage pill = VideoTextRenderer::bitmap(plate, 720, 720);
    EXPECT_EQ(qAlpha(pixel(pill, 4, 4)), 0);
    // The radius is held to 42 / 2 = 21, so the left end is an arc around (23, 23). The centre of
    // pixel (12, 3) is 10.5 across and 19.5 up from there, about 22.1 away and so outside. Pixel
    // (3, 23) is 19.5 away and inside.
    EXPECT_EQ(qAlpha(pixel(pill, 12, 3)), 0);
    EXPECT_EQ(qAlpha(pixel(square, 12, 3)), 255);
    EXPECT_EQ(qAlpha(pixel(pill, 3, 23)), 255);
    EXPECT_EQ(qAlpha(pixel(pill, 42, 2)), 255);

    // Block opacity is baked in over a colour plate; glass keeps the block opaque.
    plate.style.blockOpacity = 0.5;
    // Half of 255 is 127.5, so either neighbour will do.
    EXPECT_NEAR(qAlpha(pixel(VideoTextRenderer::bitmap(plate, 720, 720), 42, 23)), 128, 1);
    // For glass the opacity has to wait until the text is composited, where it mixes the frosted
    // video and the plate together; baking it in here would apply it twice.
    plate.style.backgroundMode = VideoTextBackgroundMode::blur;
    EXPECT_EQ(qAlpha(pixel(VideoTextRenderer::bitmap(plate, 720, 720), 42, 23)), 255);
}

TEST(VideoTextRaster, StrikethroughFollowsTheColourRanges) {
    // Underscores leave the height of the stroke free of ink.
    VideoTextOverlay text = test::shownText(QStringLiteral("________"));
    text.style.strikethrough = true;
    // The first four characters are red and the last four blue, so the colour changes at the
    // middle of the stroke.
    text.colorRanges = {{0, 4, {1, 0, 0, 1}}, {4, 4, {0, 0, 1, 1}}};
    const QImage struck = VideoTextRenderer::bitmap(text, 720, 720);
    const QImage argb = struck.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The topmost ink of each half is its stroke.
    const auto topInk = [&](int x) {
        for (int y = 0; y < argb.height(); ++y)
            if (qAlpha(argb.pixel(x, y)) > 200)
                return y;
        return -1;
    };
    // The columns lie in the middle of each half, well away from the change of colour.
    const int left = struck.width() / 4;
    const int right = struck.width() * 3 / 4;
    const int leftStroke = topInk(left);
    // Must stop the test here, because -1 would be used as a row below.
    ASSERT_GE(leftStroke, 0);
    EXPECT_EQ(topInk(right), leftStroke);
    EXPECT_EQ(argb.pixel(left, leftStroke), qRgba(255, 0, 0, 255));
    EXPECT_EQ(argb.pixel(right, leftStroke), qRgba(0, 0, 255, 255));
    // Without the trait that row is empty; the stroke lies above the underscores.
    text.style.strikethrough = false;
    const QImage plain = VideoTextRenderer::bitmap(text, 720, 720);
    EXPECT_EQ(qAlpha(pixel(plain, left, leftStroke)), 0);
    EXPECT_GT(test::opaqueArea(plain, 200).top(), leftStroke + 5);
}

TEST(VideoTextRaster, CachesOneBitmapPerFrameSize) {
    // The counts below are absolute, so entries from earlier tests have to go first.
    VideoTextRenderer::cache().clear();
    const VideoTextOverlay text = test::shownText(QStringLiteral("Кэш"));
    VideoTextRenderer::bitmap(text, 1280, 720);
    VideoTextRenderer::bitmap(text, 1920, 1080);
    EXPECT_EQ(VideoTextRenderer::cache().count(), 2);
    // Taken as a baseline, so only the hit from the next call is counted.
    const qsizetype hits = VideoTextRenderer::cache().hits();
    VideoTextOverlay moved = text;
    // Position and start time do not alter the bitmap and are not part of its key, so a moved text
    // reuses the entry.
    moved.centerX = 0.2;
    moved.start = 3;
    VideoTextRenderer::bitmap(moved, 1280, 720);
    EXPECT_EQ(VideoTextRenderer::cache().count(), 2);
    EXPECT_EQ(VideoTextRenderer::cache().hits(), hits + 1);
    EXPECT_EQ(VideoTextRenderer::cache().countLimit(), 256);
    // Costs are in bytes at four per pixel, so 48 MiB holds 12,582,912 pixels.
    EXPECT_EQ(VideoTextRenderer::cache().costLimit(), 48 * 1024 * 1024);
    EXPECT_EQ(VideoTextRenderer::plateMaskCache().countLimit(), 128);
    EXPECT_EQ(VideoTextRenderer::plateMaskCache().costLimit(), 24 * 1024 * 1024);
    // −0 and 0 are one width.
    EXPECT_EQ(qHash(RasterKey{.width = -0.0}), qHash(RasterKey{.width = 0.0}));
}

TEST(VideoTextRaster, ThePlateMaskOfAPinnedTextCoversItsPlate) {
    VideoTextOverlay text = test::shownText(QStringLiteral("Стекло"));
    text.style.backgroundEnabled = true;
    text.style.backgroundOpacity = 1;
    text.style.backgroundMode = VideoTextBackgroundMode::blur;
    text.style.cornerRadius = 16;
    VideoOverlayTransform pin;
    // Some corners lie outside the unit square, so the warp reaches beyond the unpinned box.
    pin.corners = std::vector<VideoOverlayTransform::Point>{
        {0.05, 0.1}, {1.0, -0.1}, {0.9, 1.2}, {0.0, 0.95}};
    text.transform = pin;
    const QImage bitmap = VideoTextRenderer::bitmap(text, 1920, 1080);
    const QImage mask = VideoTextRenderer::plateMask(text, 1920, 1080);
    // Equal sizes are what allow the two pictures to be compared pixel by pixel below.
    ASSERT_EQ(bitmap.size(), mask.size());
    const QImage a = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Counts the pixels covered in both pictures and in at least one. Their ratio is 1 for
    // identical shapes and drops with any shift or missing edge.
    long both = 0, either = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Half coverage decides, so soft edges count on one side or the other.
            const bool inA = qAlpha(a.pixel(x, y)) > 127;
            const bool inB = qAlpha(b.pixel(x, y)) > 127;
            both += inA && inB;
            either += inA || inB;
        }
    // Rules out a division by zero and a match between two nearly empty pictures.
    ASSERT_GT(either, 1000);
    EXPECT_GE(double(both) / either, 0.99);
    // The warped bitmap is not the base bitmap.
    EXPECT_NE(bitmap.size(), VideoTextRenderer::baseBitmap(text, 1920, 1080).size());
}

TEST(VideoTextRaster, WritesPng) {
    QTemporaryDir folder;
    const QImage bitmap = VideoTextRenderer::bitmap(test::shownText(), 1280, 720);
    const QString path = folder.filePath(QStringLiteral("текст.png"));
    VideoTextRenderer::writePNG(bitmap, path);
    const QImage read(path);
    // The loaded PNG may come back in another pixel format, and images of different formats do not
    // compare equal, so it is converted first.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGBA8888_Premultiplied), bitmap);
    try {
        // The parent folder does not exist and is not created; the failed write is reported as
        // invalidGeometry.
        VideoTextRenderer::writePNG(bitmap, folder.filePath(QStringLiteral("нет/папки.png")));
        ADD_FAILURE();
    } catch (const TextRenderError& error) {
        EXPECT_EQ(error.errorCase(), Error::invalidGeometry);
    }
}

} // namespace
} // namespace morvane
