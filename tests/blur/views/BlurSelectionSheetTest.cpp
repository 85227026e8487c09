/*
 * Opens the dialogs in which a blur region's object or area is chosen, and checks what applying or
 * cancelling them does to the stored region. The fixture stores a region, lets the blur editor
 * prepare a selection setup and hands that setup to the sheet factory, which answers with a
 * different editor for each of the two purposes. Applying the object sheet starts a mask analysis
 * answered by a script, while cancelling the area sheet must leave the region as it was.
 */
#include "blur/views/BlurSelectionSheet.h"

#include "blur/editing/BlurEditingFixture.h"
#include "blur/editing/BlurJobsScript.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "reframe/views/SmartPanelEditor.h"
#include "support/EventLoop.h"

#include <QBuffer>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace morvane {
namespace {

using test::waitUntil;

// A lasso around the middle of its box, kept.
VideoObjectSelection outline() {
    // The points are fractions of the region's box, not of the frame; the object test maps them to
    // the frame before comparing.
    VideoObjectSelection selection;
    selection.operations.push_back(
        {VideoObjectSelection::Kind::object, {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}});
    return selection;
}

// The sheets on the standard source with the mask analysis scripted and a recognition that
// answers at once with a white mask.
class BlurSelectionSheetTest : public test::BlurEditingFixture {
protected:
    // A fatal assertion in the base SetUp returns from that function alone, so the failure is
    // checked here before the blur editor is used.
    void SetUp() override {
        BlurEditingFixture::SetUp();
        if (HasFatalFailure())
            return;
        blur().services = script.services();
    }
    // Stops an analysis that a failed test may have left running. The script is a member of this
    // class and is destroyed before the base fixture, so a job must not outlive it.
    void TearDown() override { blur().cancelBlurMaskAnalysis(); }

    // Brings the editor to the point where a sheet can open and returns the prepared setup, or
    // nothing if none was made. Media are stored before the region so that a region aimed at an
    // overlay finds its target, and the region is selected before preparing because preparation
    // takes no argument.
    std::optional<VideoBlurObjectSelectionSetup> open(const VideoBlurRegion& region,
                                                      bool refinesObject,
                                                      std::vector<VideoMediaOverlay> media = {}) {
        storeMedia(std::move(media));
        storeRegions({region});
        blur().setSelectedBlurRegionID(region.id);
        if (refinesObject)
            blur().prepareBlurObjectSelection();
        else
            blur().prepareBlurMediaArea();
        // An EXPECT, since GoogleTest's ASSERT macros return without a value and so cannot be used
        // in a function that returns one.
        EXPECT_TRUE(waitUntil([&] { return !blur().isAnalyzingBlurMask; }));
        return blur().blurObjectSelectionSetup.get();
    }
    // Answers with PNG bytes of a grey image as large as the one it was given, filled with 255,
    // whatever the selection holds.
    static SubjectSelectionState::MaskService whiteMask() {
        return [](const QImage& image, const VideoObjectSelection&, const CancellationTokenPtr&) {
            QImage mask(image.size(), QImage::Format_Grayscale8);
            mask.fill(255);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            mask.save(&buffer, "PNG");
            return std::optional<QByteArray>(bytes);
        };
    }

    test::BlurJobsScript script;
};

TEST_F(BlurSelectionSheetTest, TheObjectIsOutlinedInTheSubjectSheetAndItsApplyComputesTheMask) {
    // The qualified name is needed: the variable called region hides the fixture's method of that
    // name from its own initializer onwards.
    VideoBlurRegion region = BlurEditingFixture::region(VideoBlurMode::object);
    region.objectSelection = outline();
    const std::optional<VideoBlurObjectSelectionSetup> setup = open(region, true);
    ASSERT_TRUE(setup);
    // Made without a parent, so the unique_ptr is the sole owner and deletes the dialog at the end
    // of the test.
    std::unique_ptr<QDialog> dialog(BlurSelectionSheet::make(blur(), *setup, nullptr, whiteMask()));
    auto* sheet = qobject_cast<VideoForegroundEditor*>(dialog.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Выделение объекта"));
    EXPECT_EQ(sheet->applyButton().text(), QStringLiteral("Применить и рассчитать маску"));
    bool detailShown = false;
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        detailShown |= label->text() == QStringLiteral("Обведите любой предмет. Можно добавлять "
                                                       "предметы и уточнять выбор кистью.");
    EXPECT_TRUE(detailShown);
    // The region's stored outline is where the sheet starts, on the whole frame.
    EXPECT_EQ(sheet->state().selection(), outline().mapped(region.box, {0, 0, 1, 1}));
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }, 20000));
    EXPECT_TRUE(sheet->state().recognized()) << "recognition is on";

    sheet->apply();
    // Applying clears the setup at once, whereas the mask is still being computed; hence the wait
    // before the stored region is read.
    EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value());
    ASSERT_TRUE(waitUntil([&] { return !blur().isAnalyzingBlurMask; }));
    ASSERT_EQ(script.maskRequests().size(), 1u);
    const VideoBlurRegion stored = blur().selectionBlurRegions()[0];
    EXPECT_TRUE(stored.objectSelection.has_value());
    EXPECT_TRUE(stored.hasMaskCoverage(0, 2));
}

TEST_F(BlurSelectionSheetTest, TheAreaIsDrawnInThePanelEditorAndCancelGoesBack) {
    const VideoMediaOverlay video = insertedVideo(0, 3);
    VideoBlurRegion region = BlurEditingFixture::region();
    region.targetMediaID = video.id;
    const std::optional<VideoBlurObjectSelectionSetup> setup = open(region, false, {video});
    ASSERT_TRUE(setup);
    std::unique_ptr<QDialog> dialog(BlurSelectionSheet::make(blur(), *setup, nullptr));
    auto* sheet = qobject_cast<SmartPanelEditor*>(dialog.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->resultPreview(), nullptr) << "the area mode";
    EXPECT_EQ(sheet->source(), region.box) << "from the initial box";

    sheet->reject();
    EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value());
    EXPECT_FALSE(model.isBusy());
    // The whole region is compared, so a change to a field other than the box would also fail
    // here.
    EXPECT_EQ(blur().selectionBlurRegions()[0], region);
}

} // namespace
} // namespace morvane
