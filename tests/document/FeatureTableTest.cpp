#include "document/FeatureTable.h"

#include "document/EditorTestValues.h"
#include "document/FeatureTestRecords.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace morvane;
using namespace morvane::test;

namespace {

// One full record of every feature, as the live selection holds them; the blur region on the
// frame rather than on an inserted video, which the selection does not have.
ProjectFeatureState everyFeature() {
    ProjectFeatureState features;
    static_cast<EffectRecords&>(features) = withEveryEffect(ClipSegment{});
    features.blurRegions.mutate().front().targetMediaID.reset();
    features.webcamTrack = fullWebcam();
    return features;
}

ClipSegment emptySegment() {
    ClipSegment segment;
    segment.id = id(1);
    segment.name = QStringLiteral("Фрагмент");
    segment.end = 20;
    return segment;
}

// The record cut to its second half, and to a range past its end.
template <class Entry, class Record> void expectClipped(const Entry& entry, const Record& record) {
    const double middle = (record.start + record.end) / 2;
    const auto kept = entry.clipped(record, middle, record.end + 100);
    ASSERT_TRUE(kept.has_value());
    EXPECT_GE(kept->start, middle);
    EXPECT_LE(kept->end, record.end);
    EXPECT_FALSE(entry.clipped(record, record.end + 1, record.end + 2).has_value());
}

} // namespace

TEST(FeatureTable, EveryRecordOfAFragmentAndOfTheSelectionHasOneEntry) {
    const ProjectFeatureState full = everyFeature();
    std::set<std::string> keys;
    EffectRecords fragmentPart;
    ProjectFeatureState livePart;
    FeatureTable::forEach([&](const auto& entry) {
        EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
        livePart.*entry.live = full.*entry.live;
        if (entry.fragment)
            fragmentPart.*entry.fragment = full.*entry.fragment;
    });
    // A member that no entry names would stay empty here.
    EXPECT_EQ(fragmentPart, static_cast<const EffectRecords&>(full));
    EXPECT_EQ(livePart, full);
}

TEST(FeatureTable, EachFeatureAloneRoundTripsInAFragmentAndInAProject) {
    const ProjectFeatureState full = everyFeature();
    FeatureTable::forEach([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        if (entry.fragment) {
            ClipSegment segment = emptySegment();
            segment.*entry.fragment = full.*entry.fragment;
            const std::string text = JsonWriter::write(Json(segment));
            EXPECT_TRUE(parseJson(text).contains(entry.key));
            const auto read = decode<ClipSegment>(parseJson(text));
            EXPECT_EQ(read.*entry.fragment, full.*entry.fragment);
            EXPECT_EQ(read, segment);
        }

        ProjectFeatureState only;
        only.*entry.live = full.*entry.live;
        EditorProject project;
        project.sourcePath = QStringLiteral("/videos/a.mp4");
        project.outPoint = 20;
        FeatureTable::writeInto(project, only);
        const std::string text = project.fileText();
        EXPECT_TRUE(parseJson(text).contains(entry.key));
        const EditorProject read = EditorProject::fromFileText(text);
        EXPECT_EQ(FeatureTable::liveValue(read.*entry.project), full.*entry.live);
        EXPECT_EQ(read, project);
    });
}

TEST(FeatureTable, RetimingCarriesEveryRecordListOfAFragmentThroughAnEdit) {
    const ProjectFeatureState full = plainFeatures();
    // Far past every record, and under the first of them.
    const BaseTimelineEdit later = *BaseTimeline::identity(100).removing(50, 60);
    const BaseTimelineEdit earlier = *BaseTimeline::identity(100).removing(0, 1);
    int retimable = 0;
    int inFragment = 0;
    FeatureTable::forEach([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        // A fragment's records follow every edit of the main track; the project's own do not.
        EXPECT_EQ(entry.retimed != nullptr, entry.fragment != nullptr);
        inFragment += entry.fragment ? 1 : 0;
        if (!entry.retimed)
            return;
        ++retimable;
        const auto& value = full.*entry.live;
        const auto kept = entry.retimed(value, later);
        const auto moved = entry.retimed(value, earlier);
        EXPECT_NE(kept, decltype(kept){});
        EXPECT_NE(moved, decltype(moved){});
        EXPECT_NE(moved, kept);
        // What an edit far past the records leaves in place, a second such edit leaves too.
        EXPECT_EQ(entry.retimed(kept, later), kept);
    });
    EXPECT_EQ(retimable, inFragment);
}

TEST(FeatureTable, ClippingKeepsWhatLiesInTheRangeAndDropsWhatDoesNot) {
    const ProjectFeatureState full = plainFeatures();
    FeatureTable::forEach([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        if (!entry.clipped)
            return;
        FeatureTable::forEachRecord(full.*entry.live, [&](const auto& record) {
            if constexpr (requires { record.start; })
                expectClipped(entry, record);
        });
    });
}

TEST(FeatureTable, OpenedRecordsMustEndWithinTheDocument) {
    const ProjectFeatureState full = plainFeatures();
    MediaInfo info;
    info.width = full.verticalReframe->sourceWidth;
    info.height = full.verticalReframe->sourceHeight;
    const std::optional<MediaInfo> mediaInfo = info;
    // The range the 9:16 plan covers.
    const FeatureLoadBounds roomy{1, 9, 100, 1.0 / 30, &mediaInfo};
    const FeatureLoadBounds short_{1, 9, 0.5, 1.0 / 30, &mediaInfo};
    FeatureTable::forEach([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        const auto& value = full.*entry.live;
        EXPECT_TRUE(entry.loads(value, roomy));
        EXPECT_TRUE(entry.loads({}, short_));
        // What lies in time cannot end past the document.
        bool timed = false;
        FeatureTable::forEachRecord(value, [&](const auto& record) {
            if constexpr (requires { record.end; })
                timed = true;
        });
        if (timed && entry.actsInRange) {
            EXPECT_FALSE(entry.loads(value, short_));
        }
        if (entry.validBeforeSource) {
            EXPECT_TRUE(entry.validBeforeSource(value));
        }
    });
}
