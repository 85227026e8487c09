#include "document/ClipSegment.h"
#include "editor/EditorTestOptions.h"
#include "export/editing/ExportEditing.h"

#include <gtest/gtest.h>

#include <map>

namespace morvane {
namespace {

// Checks registered by features in any order run in the export's order, the first issue
// stopping the others, for the live selection and for a stored fragment alike.
TEST(ExportReadinessProviders, RunInTheFixedOrderAndTheFirstIssueWins) {
    EditorViewModel model(test::editorOptions());
    ExportEditing& exporting = model.exporting();
    std::map<ExportReadinessOrder, std::optional<QString>> answers;
    std::vector<ExportReadinessOrder> asked;
    const auto provider = [&](ExportReadinessOrder order) {
        return ExportReadinessProvider{
            .order = order,
            .selectionIssue = [&answers, order] { return answers[order]; },
            .fragmentIssue =
                [&asked, &answers, order](const ClipSegment&) {
                    asked.push_back(order);
                    return answers[order];
                },
        };
    };
    using Order = ExportReadinessOrder;
    for (const Order order : {Order::autoZoom, Order::text, Order::foreground})
        exporting.addReadinessProvider(provider(order));

    std::vector<Order> orders;
    for (const ExportReadinessProvider& registered : exporting.readinessProviders())
        orders.push_back(registered.order);
    // The cut-out's and the text feature's own checks come before the ones added here, of the
    // same order; the background removal's check follows the missing media files'.
    EXPECT_EQ(orders,
              (std::vector<Order>{Order::foreground, Order::foreground, Order::blurMask,
                                  Order::text, Order::text, Order::addedAudio, Order::visualMedia,
                                  Order::visualMedia, Order::autoZoom}));

    EXPECT_EQ(exporting.selectionReadinessIssue(), std::nullopt);
    answers[Order::autoZoom] = QStringLiteral("приближение");
    EXPECT_EQ(exporting.selectionReadinessIssue(), QStringLiteral("приближение"));
    answers[Order::text] = QStringLiteral("текст");
    EXPECT_EQ(exporting.selectionReadinessIssue(), QStringLiteral("текст"));
    answers[Order::foreground] = QStringLiteral("объект");
    EXPECT_EQ(exporting.selectionReadinessIssue(), QStringLiteral("объект"));

    ClipSegment fragment;
    fragment.start = 0;
    fragment.end = 1;
    EXPECT_EQ(exporting.segmentExportIssue(fragment), QStringLiteral("объект"));
    EXPECT_EQ(asked, std::vector<Order>{Order::foreground});
    answers[Order::foreground].reset();
    asked.clear();
    EXPECT_EQ(exporting.segmentExportIssue(fragment), QStringLiteral("текст"));
    EXPECT_EQ(asked, (std::vector<Order>{Order::foreground, Order::text}));
}

} // namespace
} // namespace morvane
