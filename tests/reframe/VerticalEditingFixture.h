#pragma once

#include "controls/EditorTheme.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace morvane::test {

// 4 s of a 1920 × 1080 picture at 30 fps, no sound.
inline QString fullHD() {
    return MediaFixtures::make(QStringLiteral("vertical-editing-1080p.mp4"),
                               {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=4", "-c:v",
                                "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt",
                                "yuv420p"});
}

// A tracking plan of the 1920 × 1080 source over start…end whose crop centre moves from 0.3 to
// 0.7 across the frame.
inline VerticalReframe trackingPlan(double start, double end) {
    VerticalReframe plan;
    plan.start = start;
    plan.end = end;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = SubjectBox{0.4, 0.2, 0.2, 0.6};
    plan.samples = CowVector<ReframeSample>{{start, 0.3, 0.5, true, std::nullopt},
                                            {end, 0.7, 0.5, true, std::nullopt}};
    return plan;
}

// A montage-wide plan over 0…4 whose pieces hold the given plans.
inline VerticalReframe montage(std::vector<TimedVerticalReframe> pieces) {
    VerticalReframe plan = trackingPlan(0, 4);
    plan.timelinePlans = CowVector<TimedVerticalReframe>(std::move(pieces));
    return plan;
}

// Draws an inspector block as the sidebar shows it: shown, on the dark background in white text.
// Blocks follow the playhead only while shown, as a sidebar page the user looks at is.
inline void onSidebar(QWidget& widget) {
    QPalette dark = widget.palette();
    dark.setColor(QPalette::Window, EditorTheme::background());
    dark.setColor(QPalette::WindowText, Qt::white);
    widget.setPalette(dark);
    widget.setAutoFillBackground(true);
    widget.show();
}

// An editor with the 1920 × 1080 source open (a copy of its own, which tests may touch).
class VerticalEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("исходник.mp4"));
        ASSERT_TRUE(QFile::copy(fullHD(), source));
        open(source);
    }

    void open(const QString& path) {
        ASSERT_TRUE(test::openAndLoad(model, path));
        settle();
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    VerticalReframeEditing& vertical() {
        return model.componentRegistry().get<VerticalReframeEditing>();
    }

    void range(double in, double out, double playhead) {
        model.storeInPoint(in);
        model.storeOutPoint(out);
        model.transport().seek(playhead);
    }

    // Stores a plan as a finished command would, with its undo step.
    void setPlan(std::optional<VerticalReframe> plan) {
        model.recordEdit();
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(plan));
    }

    const std::optional<VerticalReframe>& plan() const {
        return model.selectionValue(FeatureTable::entry<VerticalReframe>());
    }

    // Undo and redo put back the states before and after; the model stays sound throughout.
    void expectUndoRoundTrip(const std::optional<VerticalReframe>& before) {
        const std::optional<VerticalReframe> after = plan();
        // Undo and redo are refused while a preview job keeps the editor busy.
        settle();
        model.undo();
        EXPECT_EQ(plan(), before);
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u'\n').toStdString();
        settle();
        model.redo();
        EXPECT_EQ(plan(), after);
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u'\n').toStdString();
        settle();
    }

    QTemporaryDir folder;
    QString source;
    EditorViewModel model{editorOptions()};
};

} // namespace morvane::test
