/*
 * Checks value semantics that the editor's documents rest on. Alerts and thumbnails are told apart
 * by an id made at construction, while an insertion request is a snapshot that later changes must
 * not reach.
 */
#include "core/UserAlert.h"
#include "editor/EditorInsertionRequest.h"
#include "editor/TimelineThumbnail.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(DocumentValues, EveryAlertAndThumbnailGetsItsOwnId) {
    // Same title and text on purpose: the difference between a and b can only come from the id.
    const UserAlert a(QStringLiteral("Ошибка"), QStringLiteral("текст"));
    const UserAlert b(QStringLiteral("Ошибка"), QStringLiteral("текст"));
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);

    const TimelineThumbnail first(1.5, std::nullopt);
    const TimelineThumbnail second(1.5, std::nullopt);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.time, 1.5);
}

TEST(DocumentValues, InsertionRequestKeepsTheMainTrackAsItWas) {
    const BaseTimeline whole = BaseTimeline::identity(60);
    EditorInsertionRequest request{EditorInsertionLocation::timeline, 12.5,
                                   QStringLiteral("/видео/запись.mp4"), whole, QUuid::createUuid()};
    // The copy is taken before the timeline changes from 60 to 30, so it must still hold 60.
    const EditorInsertionRequest opened = request;
    request.timeline = BaseTimeline::identity(30);
    EXPECT_NE(request, opened);
    EXPECT_EQ(opened.timeline, whole);
}

} // namespace
