/*
 * Checks how a webcam window baked into a screen recording is found, followed over time and turned
 * into a two-panel scene. Synthetic frames with known window boxes go through detect(), which must
 * return those boxes or refuse the frame. Hand-made observations go through supportedRuns(), which
 * joins steady ones into time ranges. The last tests cover canReplaceInitial(), which decides
 * whether the existing panels may give way, and proposal(), which builds the new ones. Boxes are
 * fractions of the frame, so the same ones serve pictures of different sizes.
 */
#include "reframe/BakedWebcamLayout.h"

#include "reframe/BakedWebcamObservation.h"
#include "reframe/BakedWebcamRun.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

constexpr int screenWidth = 960;
constexpr int screenHeight = 540;

// Fractions are cut down to whole pixels, so a drawn edge may lie up to a pixel before its exact
// place: 0.66 × 960 = 633.6 is drawn at 633. The tolerances of the box checks have to allow for
// this.
QRect pixels(const SubjectBox& box, QSize size) {
    return QRect(int(box.x * size.width()), int(box.y * size.height()),
                 int(box.width * size.width()), int(box.height * size.height()));
}

// A screen recording: a plain grey desktop with framed windows drawn on it.
QImage desktop() {
    QImage image(screenWidth, screenHeight, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    return image;
}

// A window with a dark frame and a face-like picture inside: skin tones over a dark backdrop.
void drawCameraWindow(QImage& image, const SubjectBox& box) {
    // The painter ends with the function, which lets the next helper open its own on the same
    // image; Qt allows one active painter per image.
    QPainter painter(&image);
    const QRect r = pixels(box, image.size());
    painter.fillRect(r, QColor(20, 20, 30));
    // The inset leaves a dark border 4 pixels wide on all sides, which is the window's frame.
    const QRect inner = r.adjusted(4, 4, -4, -4);
    QLinearGradient backdrop(inner.topLeft(), inner.bottomRight());
    backdrop.setColorAt(0, QColor(40, 60, 90));
    backdrop.setColorAt(1, QColor(70, 30, 40));
    painter.fillRect(inner, backdrop);
    painter.setBrush(QColor(220, 170, 140));
    // Without this the default pen would draw a thin outline around the face.
    painter.setPen(Qt::NoPen);
    // The last two arguments are radii, so the ellipse spans about two fifths of the width and two
    // thirds of the height, and the box from faceIn() fits inside its bounds.
    painter.drawEllipse(inner.center(), inner.width() / 5, inner.height() / 3);
}

// A bright slide with a few dark lines of "text".
void drawSlide(QImage& image, const SubjectBox& box) {
    QPainter painter(&image);
    const QRect r = pixels(box, image.size());
    painter.fillRect(r, QColor(250, 250, 245));
    // Five lines at sevenths of the height. On the 40-pixel-high picture below, height / 40 is 0
    // in whole numbers, and the minimum of 1 keeps the lines visible.
    for (int line = 1; line < 6; ++line)
        painter.fillRect(r.left() + r.width() / 10, r.top() + line * r.height() / 7,
                         r.width() * 2 / 3, std::max(1, r.height() / 40), QColor(30, 30, 30));
}

// The face in the middle of a camera window, as a face finder marks it.
SubjectBox faceIn(const SubjectBox& window) {
    // Centred across the window, 0.35 + 0.3 / 2 = 0.5, and slightly above the middle in height,
    // 0.25 + 0.45 / 2 = 0.475.
    return {window.x + window.width * 0.35, window.y + window.height * 0.25, window.width * 0.3,
            window.height * 0.45};
}

// The tolerance is a fraction of the frame too: 0.005 is 4.8 pixels across a 960-pixel width and
// 2.7 down a 540-pixel height.
void expectNear(const SubjectBox& actual, const SubjectBox& expected, double tolerance,
                const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.width, expected.width, tolerance) << what;
    EXPECT_NEAR(actual.height, expected.height, tolerance) << what;
}

const SubjectBox cameraBox{0.66, 0.06, 0.28, 0.32};
const SubjectBox slideBox{0.05, 0.1, 0.55, 0.7};

TEST(BakedWebcamLayout, FindsTheCameraWindowAndTheSlideOfAScreenRecording) {
    QImage image = desktop();
    drawCameraWindow(image, cameraBox);
    drawSlide(image, slideBox);
    const auto layout = BakedWebcamLayout::detect(image, {faceIn(cameraBox)}, {});
    ASSERT_TRUE(layout);
    // The working picture is 480 pixels wide: a box edge is within a pixel or two of it.
    expectNear(layout->camera, cameraBox, 0.005, "camera");
    expectNear(layout->content, slideBox, 0.005, "content");

    // A slide rectangle found on the frame joins the content.
    const SubjectBox chart{0.1, 0.82, 0.3, 0.12};
    const auto withChart = BakedWebcamLayout::detect(image, {faceIn(cameraBox)}, {chart});
    ASSERT_TRUE(withChart);
    // The content grows to the union of slide and chart. The chart ends at 0.82 + 0.12 = 0.94, so
    // the height becomes 0.94 − 0.1 = 0.84; it lies within the slide's left and right edges, so
    // the width stays 0.55.
    expectNear(withChart->content, {0.05, 0.1, 0.55, 0.84}, 0.005, "content with the chart");
}

// Each case spoils one condition of a layout that would otherwise resemble the accepted one, and
// detect() must return nothing for it.
TEST(BakedWebcamLayout, RefusesFramesThatAreNotACameraBesideContent) {
    struct Case {
        const char* name;
        std::function<void(QImage&)> draw;
        std::vector<SubjectBox> faces;
    };
    const SubjectBox face = faceIn(cameraBox);
    const SubjectBox second{0.66, 0.6, 0.28, 0.32};
    const SubjectBox atEdge{0.0, 0.06, 0.28, 0.32};
    // Its area is 0.6 × 0.65 = 0.39 of the frame, just over the 0.35 named in the case.
    const SubjectBox large{0.35, 0.05, 0.6, 0.65};
    const std::vector<Case> cases = {
        {"no face",
         [&](QImage& image) {
             drawCameraWindow(image, cameraBox);
             drawSlide(image, slideBox);
         },
         {}},
        {"a busy full-screen picture",
         [](QImage& image) {
             // A fixed seed gives the same noise on each run. The face is still passed in, so the
             // refusal has to come from the picture.
             QRandomGenerator random(7);
             for (int y = 0; y < image.height(); ++y)
                 for (int x = 0; x < image.width(); ++x)
                     image.setPixel(x, y, random.generate() | 0xff000000u);
         },
         {face}},
        {"two windows with faces",
         [&](QImage& image) {
             drawCameraWindow(image, cameraBox);
             drawCameraWindow(image, second);
             drawSlide(image, slideBox);
         },
         {face, faceIn(second)}},
        {"a window touching the edge",
         [&](QImage& image) {
             drawCameraWindow(image, atEdge);
             // The slide moves right because the camera window now covers 0 to 0.28 of the width,
             // where the usual slide would overlap it.
             drawSlide(image, {0.35, 0.1, 0.55, 0.7});
         },
         {faceIn(atEdge)}},
        {"a window over 0.35 of the frame",
         [&](QImage& image) {
             drawCameraWindow(image, large);
             // The large window reaches down to 0.05 + 0.65 = 0.7, so the slide is put below it,
             // clear of any overlap.
             drawSlide(image, {0.02, 0.75, 0.3, 0.2});
         },
         {faceIn(large)}},
        {"thin content",
         [&](QImage& image) {
             drawCameraWindow(image, cameraBox);
             // As wide as the accepted slide but 0.15 high instead of 0.7.
             drawSlide(image, {0.05, 0.5, 0.55, 0.15});
         },
         {face}},
    };
    for (const Case& c : cases) {
        QImage image = desktop();
        c.draw(image);
        EXPECT_FALSE(BakedWebcamLayout::detect(image, c.faces, {})) << c.name;
    }
}

TEST(BakedWebcamLayout, SamplesEveryBorderPixelOfASmallPicture) {
    // 60 × 40: on a picture under 64 pixels every border pixel is a sample. Every other pixel
    // of the top and bottom rows differs from the desktop; taking every second one would
    // miss them all.
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    const SubjectBox window{0.6, 0.1, 0.3, 0.4};
    const SubjectBox slide{0.08, 0.15, 0.45, 0.7};
    drawCameraWindow(image, window);
    drawSlide(image, slide);
    const SubjectBox face{0.68, 0.18, 0.12, 0.2};
    // The same picture has to be accepted first; otherwise the refusal after the border is changed
    // would prove nothing.
    ASSERT_TRUE(BakedWebcamLayout::detect(image, {face}, {})) << "the plain picture";
    // Odd columns 1 to 59, which is 30 pixels in each of the two rows. A step of two from column 0
    // would land on the even ones and see plain desktop.
    for (int x = 1; x < image.width(); x += 2) {
        image.setPixel(x, 0, qRgb(250, 0, 0));
        image.setPixel(x, image.height() - 1, qRgb(250, 0, 0));
    }
    EXPECT_FALSE(BakedWebcamLayout::detect(image, {face}, {}));
}

// The content box is the same in all observations, so whether two of them join depends on the
// camera shift alone.
BakedWebcamObservation seen(double time, double cameraShift) {
    return {time, BakedWebcamLayout{{0.7 + cameraShift, 0.05, 0.25, 0.3}, {0.05, 0.1, 0.6, 0.7}}};
}

// A frame whose camera window showed no face (the speaker looked away).
BakedWebcamObservation faceless(double time, double cameraShift) {
    // The window goes into the list of faceless candidates while the layout itself stays empty.
    // This differs from an observation with neither, which breaks a run.
    return {time, std::nullopt, {*seen(time, cameraShift).layout}};
}

// A run needs at least two joined observations, with a face in one or more of them. Faceless
// windows in the same place may extend a run in either direction but can't form one by themselves.
TEST(BakedWebcamLayout, JoinsSteadyObservationsIntoRuns) {
    struct Case {
        const char* name;
        std::vector<BakedWebcamObservation> observations;
        // The upper bound of the searched range, which begins at 0. An observation past it is
        // ignored: with an end of 1.2 the one at 1.5 drops out, and a single observation makes no
        // run.
        double end;
        std::vector<std::pair<double, double>> runs;
    };
    // In the "three steady" case the first and last cameras are 0.02 apart, which would not join
    // as a pair, but the one between them is 0.01 from both. A run that stops 0.015 before the end
    // is stretched to it, while one that stops 0.03 before keeps its last observation time.
    const std::vector<Case> cases = {
        {"cameras 0.01 apart", {seen(1, 0), seen(1.5, 0.01)}, 10, {{1, 1.5}}},
        {"cameras 0.02 apart", {seen(1, 0), seen(1.5, 0.02)}, 10, {}},
        {"last one 0.015 before the end", {seen(1, 0), seen(1.5, 0)}, 1.515, {{1, 1.515}}},
        {"last one 0.03 before the end", {seen(1, 0), seen(1.5, 0)}, 1.53, {{1, 1.5}}},
        {"three steady", {seen(1, 0), seen(1.5, 0.01), seen(2, 0.02)}, 10, {{1, 2}}},
        {"a gap in the middle", {seen(1, 0), {1.5, std::nullopt}, seen(2, 0)}, 10, {}},
        {"a change breaks the chain",
         {seen(1, 0), seen(1.5, 0), seen(2, 0.1), seen(2.5, 0.1)},
         10,
         {{1, 1.5}, {2, 2.5}}},
        {"a faceless frame where the camera stands",
         {seen(1, 0), faceless(1.5, 0.005), seen(2, 0)},
         10,
         {{1, 2}}},
        {"faceless frames before the first face",
         {faceless(1, 0), faceless(1.5, 0), seen(2, 0), seen(2.5, 0)},
         10,
         {{1, 2.5}}},
        {"a faceless window elsewhere", {seen(1, 0), faceless(1.5, 0.1), seen(2, 0)}, 10, {}},
        {"never a face", {faceless(1, 0), faceless(1.5, 0)}, 10, {}},
        {"one observation", {seen(1, 0)}, 10, {}},
        {"outside the range", {seen(1, 0), seen(1.5, 0)}, 1.2, {}},
    };
    for (const Case& c : cases) {
        const auto runs = BakedWebcamLayout::supportedRuns(c.observations, 0, c.end);
        // The sizes must match before the loop, which indexes the expected runs by the count of
        // the actual ones.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_DOUBLE_EQ(runs[i].start, c.runs[i].first) << c.name;
            EXPECT_DOUBLE_EQ(runs[i].end, c.runs[i].second) << c.name;
        }
    }
    // The last frame of a video at 25 frames a second begins 0.04 s before its end.
    const auto toTheEnd =
        BakedWebcamLayout::supportedRuns({seen(1, 0), seen(1.5, 0)}, 0, 1.54, 0.0404);
    // The gap of 1.54 − 1.5 = 0.04 s is within the 0.0404 passed as the last argument, so the run
    // reaches the end. With the default, a gap of 0.03 was already too long.
    ASSERT_EQ(toTheEnd.size(), 1u);
    EXPECT_DOUBLE_EQ(toTheEnd[0].end, 1.54);
    // A run holds the union of the boxes it joined.
    const auto runs =
        BakedWebcamLayout::supportedRuns({seen(1, 0), seen(1.5, 0.01), seen(2, 0.02)}, 0, 10);
    ASSERT_EQ(runs.size(), 1u);
    // The cameras begin at 0.70, 0.71 and 0.72, each 0.25 wide, so the union runs from 0.70 to
    // 0.97 and is 0.27 wide. The small tolerance covers rounding in these sums.
    expectNear(runs[0].layout.camera, {0.7, 0.05, 0.27, 0.3}, 1e-12, "united camera");
}

// Every field but the title keeps its default. The cases below start from this panel and change
// what they test.
SmartPanel untouched() {
    SmartPanel panel;
    panel.title = QStringLiteral("Кадр");
    return panel;
}

TEST(BakedWebcamLayout, ReplacesOnlyAnUntouchedWholeFramePanel) {
    struct Case {
        const char* name;
        std::function<std::vector<SmartPanel>()> panels;
        bool replaceable;
    };
    const std::vector<Case> cases = {
        {"untouched", [] { return std::vector{untouched()}; }, true},
        {"title, fit and webcam crop are not looked at",
         [] {
             SmartPanel panel = untouched();
             panel.title = QStringLiteral("Другое");
             panel.fit = SmartFitMode::fit;
             panel.followsWebcamCrop = true;
             // A list of manual ranges that is present but empty doesn't count as an edit.
             panel.manualRanges = std::vector<ManualReframeRange>{};
             return std::vector{panel};
         },
         true},
        {"empty", [] { return std::vector<SmartPanel>{}; }, false},
        {"two panels",
         [] {
             return std::vector{untouched(), untouched()};
         },
         false},
        {"a tracked subject",
         [] {
             SmartPanel panel = untouched();
             panel.subject = SubjectBox{0.4, 0.2, 0.2, 0.6};
             return std::vector{panel};
         },
         false},
        {"samples",
         [] {
             SmartPanel panel = untouched();
             panel.samples = std::vector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
             return std::vector{panel};
         },
         false},
        {"zoomed",
         [] {
             SmartPanel panel = untouched();
             panel.zoom = 2;
             return std::vector{panel};
         },
         false},
        {"a cropped source",
         [] {
             SmartPanel panel = untouched();
             panel.source = SubjectBox{0, 0, 0.5, 1};
             return std::vector{panel};
         },
         false},
        {"a webcam group",
         [] {
             SmartPanel panel = untouched();
             // Having a group at all is what blocks the replacement, so a random id will do.
             panel.webcamGroupID = QUuid::createUuid();
             return std::vector{panel};
         },
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BakedWebcamLayout::canReplaceInitial(c.panels()), c.replaceable) << c.name;
}

TEST(BakedWebcamLayout, ProposesTheCameraOnTopAndTheContentBelow) {
    const BakedWebcamLayout layout{cameraBox, slideBox};
    const SmartPanel first = untouched();
    const SmartSceneProposal proposal = layout.proposal({first});
    ASSERT_EQ(proposal.panels.size(), 2u);
    const SmartPanel& camera = proposal.panels[0];
    const SmartPanel& content = proposal.panels[1];
    // The camera panel takes over the id of the panel it replaces, while the content panel gets a
    // new one.
    EXPECT_EQ(camera.id, first.id);
    EXPECT_EQ(camera.title, QStringLiteral("Вебкамера"));
    EXPECT_EQ(camera.source, cameraBox);
    // The extra parentheses keep the commas between the braces from splitting the macro's
    // arguments. The two destinations stack to the full frame: 0.35 for the camera and 0.65 below
    // it.
    EXPECT_EQ(camera.destination, (SubjectBox{0, 0, 1, 0.35}));
    EXPECT_EQ(content.title, QStringLiteral("Основной контент"));
    EXPECT_EQ(content.source, slideBox);
    EXPECT_EQ(content.destination, (SubjectBox{0, 0.35, 1, 0.65}));
    EXPECT_NE(content.id, first.id);
    for (const SmartPanel& panel : proposal.panels) {
        // Both panels show their source box in fit mode at zoom 1 with no tracked subject, in line
        // with the note's promise that the camera window is kept whole.
        EXPECT_EQ(panel.fit, SmartFitMode::fit);
        EXPECT_EQ(panel.zoom, 1);
        EXPECT_FALSE(panel.subject);
        EXPECT_TRUE(panel.isValid());
    }
    EXPECT_EQ(proposal.note, QStringLiteral("Предложено разделение встроенной вебкамеры и "
                                            "контента; проверьте границы окон. Окно камеры "
                                            "сохраняется целиком."));
    // With no panel to take an id from, the proposal still has a camera panel, under an id of its
    // own.
    EXPECT_NE(layout.proposal({}).panels[0].id, first.id);
}

} // namespace
