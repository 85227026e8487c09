/*
 * Checks the state a SmartPanelEditSession has right after construction: a non-null id, the full
 * unit square as destination and the scope text for the whole selected range.
 */
#include "media/SmartPanelEditSession.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(SmartPanelEditSession, OpensWithTheWholeRangeAsScope) {
    const QUuid panel = QUuid::createUuid();
    QImage frame(4, 4, QImage::Format_RGBA8888);
    frame.fill(Qt::red);
    SmartPanelEditSession session(panel, frame, {0.25, 0, 0.5, 1}, SmartFitMode::fit, 2);
    EXPECT_FALSE(session.id().isNull());
    // Same panel and frame, yet a new id.
    EXPECT_NE(session.id(), SmartPanelEditSession(panel, frame, {}, SmartFitMode::fill, 1).id());
    EXPECT_EQ(session.destination, (SubjectBox{0, 0, 1, 1}));
    EXPECT_EQ(session.scopeDescription, QStringLiteral("на всём выбранном диапазоне"));
}

} // namespace
} // namespace morvane
