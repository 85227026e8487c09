/*
 * Checks the feature table against the record types it describes: completeness, JSON round trips,
 * retiming, clipping and load checks. Each test builds one filled ProjectFeatureState and walks
 * the table with a generic lambda, reading a feature's value through the entry's own accessors, so
 * a new entry is covered once the fixtures fill it. Entry members that not every feature has, such
 * as fragment or clipped, are tested for presence before they are called.
 */
#include "document/FeatureTable.h"

#include "document/FeatureEntryModel.h"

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
    // The cast picks the EffectRecords base, so this assignment fills the part shared with
    // fragments and leaves webcamTrack to be set below.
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
    // A record over 1.5–8.25 s has its middle at 4.875, so the clip asks for 4.875–108.25 and the
    // kept end must still not pass 8.25. The last range starts a second after the record's end, so
    // touching edges play no part.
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
        // The second member of insert()'s result is false for a key already seen, so two entries
        // with one key fail here.
        EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
        entry.live(livePart) = entry.live(full);
        if (entry.fragment)
            entry.fragment(fragmentPart) = entry.fragment(full);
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
            entry.fragment(segment) = entry.fragment(full);
            const std::string text = JsonWriter::write(Json(segment));
            // Looks for the key in the raw JSON, since a round trip alone would also pass if
            // writer and reader shared some other name.
            EXPECT_TRUE(parseJson(text).contains(entry.key));
            const auto read = decode<ClipSegment>(parseJson(text));
            EXPECT_EQ(entry.fragment(read), entry.fragment(full));
            EXPECT_EQ(read, segment);
        }

        ProjectFeatureState only;
        entry.live(only) = entry.live(full);
        EditorProject project;
        project.sourcePath = QStringLiteral("/videos/a.mp4");
        project.outPoint = 20;
        FeatureTable::writeInto(project, only);
        const std::string text = project.fileText();
        EXPECT_TRUE(parseJson(text).contains(entry.key));
        const EditorProject read = EditorProject::fromFileText(text);
        EXPECT_EQ(FeatureEntryModel(entry).liveValue(read), entry.live(full));
        EXPECT_EQ(read, project);
    });
}

TEST(FeatureTable, RetimingCarriesEveryRecordListOfAFragmentThroughAnEdit) {
    const ProjectFeatureState full = plainFeatures();
    // Far past every record, and under the first of them.
    const BaseTimelineEdit later = *BaseTimeline::identity(100).removing(50, 60);
    // Cutting 0–1 s moves what follows back by one second, so a time of 2 becomes 1; the results
    // must therefore differ from those of the later cut.
    const BaseTimelineEdit earlier = *BaseTimeline::identity(100).removing(0, 1);
    int retimable = 0;
    int inFragment = 0;
    FeatureTable::forEach([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        // A fragment's records follow every edit of the main track; the project's own do not.
        EXPECT_EQ(entry.retimed != nullptr, static_cast<bool>(entry.fragment));
        inFragment += entry.fragment ? 1 : 0;
        if (!entry.retimed)
            return;
        ++retimable;
        const auto& value = entry.live(full);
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
        // Only values held in a list are clipped record by record. The check is made at compile
        // time because an optional value, such as verticalReframe, has no vector() and the loop
        // would not compile for it.
        if constexpr (requires { entry.live(full).vector(); })
            for (const auto& record : entry.live(full))
                expectClipped(entry, record);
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
    // Differs from roomy only in the third value, 0.5 instead of 100, which ends the document
    // before the records begin at 1 s.
    const FeatureLoadBounds short_{1, 9, 0.5, 1.0 / 30, &mediaInfo};
    FeatureTable::forEach([&](const auto& entry) {
        SCOPED_TRACE(entry.key);
        const auto& value = entry.live(full);
        const auto loads = [&](const auto& v, const FeatureLoadBounds& b) {
            return (!entry.valid || entry.valid(v)) && (!entry.loads || entry.loads(v, b));
        };
        EXPECT_TRUE(loads(value, roomy));
        // An empty value has nothing that could end too late, so it must load even into the short
        // document.
        EXPECT_TRUE(loads(std::remove_cvref_t<decltype(value)>{}, short_));
        // What lies in time cannot end past the document.
        bool timed = false;
        // Finds an end time in either shape, the first record of a list or an optional value;
        // anything else stays untimed and skips the short-document check.
        if constexpr (requires { value.front().end; })
            timed = !value.empty();
        else if constexpr (requires { value->end; })
            timed = value.has_value();
        if (timed && entry.actsInRange) {
            EXPECT_FALSE(loads(value, short_));
        }
        if (entry.validBeforeSource) {
            EXPECT_TRUE(entry.valid(value));
        }
    });
}
