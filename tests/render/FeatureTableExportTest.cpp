/*
 * Walks the feature table and holds its entries to what the export does with them. A drawn feature
 * whose stage is taken away must be refused with the entry's own error case, an audible one must
 * pass and be heard only inside its time, and a drawn one must move when the canvas grows. The
 * table supplies both the records, through fragmentWith(), and the expected refusal, so a new
 * entry is tested here without new code.
 */
#include "document/FeatureTable.h"

#include "core/FragmentExportError.h"
#include "document/FeatureTestRecords.h"
#include "editor/assembly/StandardExportStages.h"
#include "render/BaseTimelineCanvas.h"
#include "render/FragmentExportStages.h"
#include "render/FragmentExportSupport.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// A fragment of 0…20 s that holds only the one feature's plain records.
template <class Entry> ClipSegment fragmentWith(const Entry& entry) {
    ClipSegment segment;
    segment.end = 20;
    // The same accessor serves both sides: it reads the entry's records from the plain features
    // and names the place for them in the segment. The other record lists keep their defaults, so
    // an answer about this segment comes from the one feature.
    entry.fragment(segment) = entry.fragment(plainFeatures());
    return segment;
}

} // namespace

TEST(FeatureTableExport, APictureFeatureIsRefusedWhileItsStageIsMissingWithItsMessage) {
    const auto tools = ToolLocator::locateMediaTools();
    ASSERT_TRUE(tools.isComplete());
    QTemporaryDir folder;
    const QString source = MediaFixtures::standard();
    const CancellationTokenPtr token = CancellationToken::create();
    int refused = 0;
    FeatureTable::forEachInFragment([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        // Without a stage there is nothing to take away. Entries of the layout stage are passed
        // over as well, and the count below tells whether anything was left to test.
        if (!entry.drawn || !entry.stage || *entry.stage == EffectStage::layout)
            return;
        // The program's stages without this feature's own.
        FragmentExportStageList stages;
        for (const auto& stage : standardExportStages())
            if (stage->stage() != *entry.stage)
                stages.push_back(stage);
        ++refused;
        // An ASSERT that fails in here leaves only the lambda, so the walk goes on with the next
        // entry.
        ASSERT_TRUE(entry.refusal.has_value());
        const ClipSegment segment = fragmentWith(entry);
        // The readiness rules name the same refusal as the engine, before anything runs.
        const std::optional<FragmentExportError> refusal =
            FragmentExportSupport::refusal(segment, stages);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->errorCase(), *entry.refusal);

        FragmentExportRequest request;

        request.stages = stages;
        // Copies just the effect records out of the segment; the paths, the times and the stages
        // have to be set by hand.
        static_cast<EffectRecords&>(request) = segment;
        request.executable = *tools.ffmpeg;
        request.input = source;
        request.output = folder.filePath(QStringLiteral("out.mp4"));
        request.startTime = 0;
        request.duration = segment.end;
        try {
            waitForTask(FragmentExporter::command(request, token));
            ADD_FAILURE() << "the export was not refused";
        } catch (const FragmentExportError& error) {
            EXPECT_EQ(error.errorCase(), *entry.refusal);
            EXPECT_EQ(error.errorDescription(),
                      FragmentExportError(*entry.refusal).errorDescription());
            EXPECT_FALSE(error.errorDescription().isEmpty());
        } catch (const DescribedError& error) {
            // Another described error would mean that the export failed for a different reason
            // than the absent stage, so its text is reported.
            ADD_FAILURE() << error.errorDescription().toStdString();
        }
        EXPECT_FALSE(QFile::exists(request.output));

        // Sound only, the picture features take no part.
        ClipSegment soundOnly = segment;
        soundOnly.audioOnly = true;
        EXPECT_EQ(FragmentExportSupport::refusal(soundOnly, stages), std::nullopt);
    });
    // Guards against a walk that skips each entry and so passes without testing anything.
    EXPECT_GT(refused, 0);
}

TEST(FeatureTableExport, ASoundFeatureIsExportedByTheMixingRoute) {
    FeatureTable::forEachInFragment([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        if (!entry.audible)
            return;
        ClipSegment segment = fragmentWith(entry);
        EXPECT_EQ(FragmentExportSupport::refusal(segment, standardExportStages()), std::nullopt);
        EXPECT_EQ(entry.refusal, std::nullopt);
        EXPECT_TRUE(FeatureTable::soundsIn(segment, segment.start, segment.end));
        // The records play within the first 20 s, so the same segment is silent from 100 to 200 s.
        // A query that ignored its range would answer true twice.
        EXPECT_FALSE(FeatureTable::soundsIn(segment, 100, 200));
    });
}

TEST(FeatureTableExport, EveryDrawnFeatureIsMappedOntoAWiderCanvas) {
    // A 640×360 frame centred on a square canvas: everything placed on it moves.
    FeatureTable::forEachInFragment([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        if (!entry.drawn)
            return;
        const ClipSegment segment = fragmentWith(entry);
        // The span is a view of the one local segment, without a copy, so the segment has to
        // outlive the call.
        const std::vector<ClipSegment> mapped =
            BaseTimelineCanvas::normalize(std::span(&segment, 1), 1000, 1000, 640, 360);
        ASSERT_EQ(mapped.size(), 1u);
        EXPECT_NE(entry.fragment(mapped.front()), entry.fragment(segment));
        // A frame that fills the canvas leaves it as it was.
        EXPECT_EQ(
            entry.fragment(
                BaseTimelineCanvas::normalize(std::span(&segment, 1), 640, 360, 640, 360).front()),
            entry.fragment(segment));
    });
}
