/*
 * Checks the sheet that chooses the start and length of a picture or video before it is inserted
 * into the main track or replaces a range of it. The first three tests build the sheet from a
 * handmade session and look at its fields, limits, warning and still. The last one goes through
 * the import component: a stubbed file panel supplies a picture, the component publishes a
 * session, and the sheet's keys either leave the edit alone or commit it to the timeline.
 */
#include "insertion/views/BaseMediaImportView.h"

#include "controls/ScrubbableTimeField.h"
#include "document/ClipSegment.h"
#include "insertion/InsertionTestEditor.h"
#include "support/ExportTestSupport.h"
#include "timeline/editing/BaseMediaImportEditing.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

using test::waitUntil;
using Info = VideoMediaComposition::SourceInfo;

// Builds a session without a file panel or probing. The length and size in `info` are taken as
// given and need not match the fixture file, which lets one short video stand for sources of 10 or
// 40 s.
BaseMediaImportSession session(Info info, std::optional<BaseTimelineRange> replacing = {},
                               QString url = {}) {
    if (url.isEmpty())
        url = info.kind == VideoMediaKind::image ? test::MediaFixtures::stillPicture()
                                                 : test::MediaFixtures::standard();
    // An insertion goes to 4 s on a 20 s timeline; a replacement goes to the start of its range,
    // such as 6 for the range 6 to 8.5.
    return BaseMediaImportSession(url, info, BaseTimeline::identity(20), QStringLiteral("/v.mp4"),
                                  replacing ? replacing->start : 4, replacing);
}

class BaseMediaImportViewTest : public ::testing::Test {
protected:
    BaseMediaImportEditing& imports() {
        return model.componentRegistry().get<BaseMediaImportEditing>();
    }

    EditorViewModel model{test::insertionEditorOptions()};
};

TEST_F(BaseMediaImportViewTest, StartsWithTheLengthOfTheCaseAndShowsTheFieldsItHas) {
    struct Row {
        Info info;
        std::optional<BaseTimelineRange> replacing;
        double length;
        bool hasStart, hasLength;
    };
    const Info picture{VideoMediaKind::image, 0, 320, 240};
    // An inserted video starts with its whole length up to 15 s, so 10 stays 10 and 40 becomes 15;
    // a picture, which has no length of its own, gets 3. A replacement takes the length of its
    // range, 8.5 - 6 = 2.5, and so has no length field. Only videos have a start field.
    const std::vector<Row> rows{
        {{VideoMediaKind::video, 10, 320, 240}, {}, 10, true, true},
        {{VideoMediaKind::video, 40, 320, 240}, {}, 15, true, true},
        {picture, {}, 3, false, true},
        {picture, BaseTimelineRange{6, 8.5}, 2.5, false, false},
        {{VideoMediaKind::video, 40, 320, 240}, BaseTimelineRange{1, 3.5}, 2.5, true, false},
    };
    for (const Row& row : rows) {
        BaseMediaImportView sheet(model, imports(), session(row.info, row.replacing));
        EXPECT_DOUBLE_EQ(sheet.choice().length, row.length);
        EXPECT_DOUBLE_EQ(sheet.choice().start, 0);
        EXPECT_EQ(sheet.startField() != nullptr, row.hasStart);
        EXPECT_EQ(sheet.lengthField() != nullptr, row.hasLength);
        EXPECT_TRUE(sheet.isValid());
        EXPECT_TRUE(sheet.commitButton()->isEnabled());
        EXPECT_EQ(sheet.commitButton()->text(), row.replacing
                                                    ? QStringLiteral("Заменить")
                                                    : QStringLiteral("Вставить со сдвигом"));
        // Both replacement rows cover 2.5 s, so one caption text fits them.
        if (row.replacing) {
            EXPECT_EQ(sheet.caption()->text(),
                      QStringLiteral("Заменяется 00:00:02.500. Длительность монтажа, вебкамера и "
                                     "оформление сохранятся."));
        }
    }
}

TEST_F(BaseMediaImportViewTest, TooLittleMaterialWarnsAndReturnDoesNotCommit) {
    // 5 s replaced by a 4 s video.
    BaseMediaImportView sheet(
        model, imports(), session({VideoMediaKind::video, 4, 320, 240}, BaseTimelineRange{2, 7}));
    // Needed for the visibility checks below: a child widget counts as visible only once its
    // window is shown.
    sheet.show();
    EXPECT_FALSE(sheet.isValid());
    EXPECT_TRUE(sheet.warning()->isVisible());
    EXPECT_EQ(sheet.warning()->text(), QStringLiteral("В выбранном файле недостаточно материала. "
                                                      "Выберите более раннее начало или другой "
                                                      "файл."));
    EXPECT_FALSE(sheet.commitButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return);
    // This is the check that shows Return was ignored, since Rejected is also the result of a
    // dialog that has not finished.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(BaseMediaImportViewTest, TheStartStopsBeforeTheEndAndTheStillFollowsIt) {
    BaseMediaImportView sheet(
        model, imports(), session({VideoMediaKind::video, 12, 320, 240}, {}, test::wideSource(12)));
    ASSERT_TRUE(sheet.startField() && sheet.lengthField());
    // The first frame shows at once after opening.
    ASSERT_TRUE(waitUntil([&] { return !sheet.previewImage().isNull(); }));
    // 20 s lies past the end of the 12 s source, so the start is held 1 ms before the end. The
    // 0.001 s left is less than the shortest length, 0.05, which still remains the field's upper
    // limit.
    sheet.startField()->accessibilitySetText(QStringLiteral("20"));
    EXPECT_DOUBLE_EQ(sheet.choice().start, 11.999);
    EXPECT_EQ(sheet.previewTime(), 11.999);
    // The length may now reach only the shortest length, which is too long: the button stops.
    EXPECT_DOUBLE_EQ(sheet.lengthField()->parameters().upper, 0.05);
    EXPECT_FALSE(sheet.isValid());
    const QImage first = sheet.previewImage();
    // The still for the new start arrives while events run, so the test waits for an image that
    // differs from the one kept above.
    ASSERT_TRUE(waitUntil([&] { return sheet.previewImage() != first; }));

    // The length never goes below 0.05.
    sheet.startField()->accessibilitySetText(QStringLiteral("2"));
    // The start is moved back first: from 2 s there are 12 - 2 = 10 s of material, so the raised
    // length of 0.05 fits and the sheet is valid again.
    sheet.lengthField()->accessibilitySetText(QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(sheet.choice().length, 0.05);
    EXPECT_DOUBLE_EQ(sheet.lengthField()->parameters().upper, 10);
    EXPECT_TRUE(sheet.isValid());
}

TEST_F(BaseMediaImportViewTest, EscapeChangesNothingAndReturnCommitsTheChoice) {
    test::openAndSettle(model, test::wideSource(6));
    // The local name hides the fixture's method, hence the explicit `this`.
    BaseMediaImportEditing& imports = this->imports();
    model.dialogs.choosePanelFile = [](const EditorDialogs::FilePanel&) {
        return std::optional(test::MediaFixtures::stillPicture());
    };
    // Starts an insertion at 2 s, waits for the import to finish and returns a copy of the
    // session, which outlives the component's own once that is cleared.
    const auto openSheet = [&] {
        imports.importBaseMedia(2, std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return !imports.isImportingBaseMedia; }));
        return *imports.baseMediaImportSession.get();
    };
    const EditCoreSlice before = model.editState().core;
    {
        BaseMediaImportView sheet(model, imports, openSheet());
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_EQ(model.editState().core, before);
    // Ends the first import before the second begins; Escape above only closed the sheet.
    imports.dismissBaseMediaImport();

    BaseMediaImportView sheet(model, imports, openSheet());
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(imports.baseMediaImportSession->has_value());
    const std::vector<BaseTimelineSlice> slices = model.baseTimeline.get()->slices();
    // The picture's default 3 s splits the 6 s video at 2 s: video 0 to 2, picture 2 to 5, the
    // rest of the video 5 to 9. The total is compared loosely because it depends on the length of
    // a real media file.
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_NEAR(slices[1].displayStart, 2, 1e-9);
    EXPECT_NEAR(slices[1].displayEnd, 5, 1e-9);
    EXPECT_NEAR(model.duration(), 9, 0.05);
}

} // namespace
} // namespace morvane
