/*
 * Gives text view tests a loaded editor: a generated video is opened in a real view model, and
 * helpers put texts into its selection and read them back. Loading has to finish before texts are
 * stored, so SetUp waits for it. Helpers that change the editor also run the event loop, so a test
 * sees the state after queued updates.
 */
#pragma once

#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/NotificationCenter.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInteraction.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvane::test {

// 8 s of 25 fps picture with sound: the frame is 0.04 s.
inline QString textViewsVideo() {
    // Picture and sound both come from ffmpeg's generators, so no media file is needed. At 25 fps,
    // 8 s make 200 frames.
    return MediaFixtures::make(
        QStringLiteral("text-views-25fps.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=25:duration=8"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:duration=8"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
         QStringLiteral("aac"), QStringLiteral("-shortest")});
}

// A real editor with the 8 s fixture loaded; texts are stored straight into the selection, and
// `busy` makes the editor busy through a test job. `finishes` counts the finish-entry posts,
// `selectedAtFinish` what was selected at each.
class TextViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // unloaded editor.
        ASSERT_TRUE(openAndLoad(model, textViewsVideo()));
        settle();
        // The lambda reads the flag each time it is asked, so the job is registered once and
        // follows later changes.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                         &receiver, [this](const QString& name) {
                             if (name != VideoTextInteraction::finishEntryNotification())
                                 return;
                             ++finishes;
                             selectedAtFinish.push_back(texts().selectedVideoTextID());
                         });
    }

    static VideoTextOverlay textOf(int n, double start, double end, const QString& characters) {
        VideoTextOverlay text;
        text.id = id(n);
        text.start = start;
        text.end = end;
        text.text = characters;
        return text;
    }
    static QUuid id(int n) {
        // Pads n with zeros to 12 decimal digits: 7 ends in 000000000007. id(0) is the null QUuid.
        return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')));
    }
    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }
    void settle() {
        // With the test job on, the editor stays busy on purpose; waiting for it to become idle
        // would then time out.
        ASSERT_TRUE(waitUntil([&] { return busy || !model.isBusy(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void store(std::vector<VideoTextOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(list)));
        model.syncSelectedSegment();
        settle();
    }
    VideoTextOverlay stored(int n) {
        for (const VideoTextOverlay& text : texts().selectionVideoTexts())
            if (text.id == id(n))
                return text;
        // This failure is not fatal: the caller goes on with a default overlay.
        ADD_FAILURE() << "no text " << n;
        return {};
    }
    void setBusy(bool on) {
        // Set before the notification, so that a listener asking during it gets the new value.
        busy = on;
        model.notifyWillChange(Topic::jobs);
        QCoreApplication::processEvents();
    }

    EditorViewModel model{editorOptions()};
    bool busy = false;
    // Declared after the model and so destroyed before it, which cuts the connection before the
    // model is torn down.
    QObject receiver;
    int finishes = 0;
    std::vector<std::optional<QUuid>> selectedAtFinish;
};

} // namespace morvane::test
