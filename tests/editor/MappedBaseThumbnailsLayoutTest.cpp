/*
 * Tests how a row of timeline thumbnails is planned, with no video decoded. A request joins a
 * timeline, the duration to cover and a revision string per file; together with the cached frames,
 * layout turns it into 24 slots plus a decode job for each slot that still lacks its final frame.
 * Jobs are then divided into runs for workers, and their order inside a run matters because files
 * are meant to be read forward. The remaining tests cover the request itself: when two requests
 * count as equal, and how the revisions are gathered from real files on disk.
 */
#include "editor/MappedBaseThumbnails.h"

#include "platform/av/MediaTime.h"
#include "tools/SourceIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace morvane {
namespace {

using Request = MappedBaseThumbnails::MappedThumbnailRequest;
using Frame = MappedBaseThumbnails::CachedThumbnailFrame;

// No test creates these two paths. The layout cases tie a frame to its file through the path and
// the revision string carried by the request, so plain strings are enough.
const QString source = QStringLiteral("/media/source.mp4");
const QString picturePath = QStringLiteral("/media/picture.png");

// A still has no length of its own, so it is declared with maximumDuration, unlike the 10 s video
// used in the revisions test.
BaseTimelineSource picture(const QString& path = picturePath) {
    return {path, BaseTimelineSource::maximumDuration, true};
}

// One flat opaque colour per image, so a single pixel is enough to tell which frame a slot
// received.
QImage filled(Qt::GlobalColor colour) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The colour of a slot: black for the placeholder, transparent for an empty slot.
QColor colourOf(const TimelineThumbnail& thumbnail) {
    // An empty slot maps to transparent, which differs from the placeholder's opaque black, so a
    // test cannot confuse the two.
    return thumbnail.image ? thumbnail.image->pixelColor(0, 0) : QColor(Qt::transparent);
}

// QImage compares contents, so this holds for a copy of the placeholder too; an empty slot gives
// false.
bool isPlaceholder(const TimelineThumbnail& thumbnail) {
    return thumbnail.image && *thumbnail.image == MappedBaseThumbnails::blackPlaceholder();
}

// Source 0–1 s, the picture over 1–2 s, source 2–4 s, then black up to 5 s.
BaseTimeline editedTimeline() {
    // Replacing a range leaves what follows in place: after the picture the source resumes at its
    // own second 2, not 1. The expected source times in the layout test rely on this.
    const BaseTimeline identity = BaseTimeline::identity(4);
    const BaseTimeline withPicture = identity.replacing(1, 2, picture(), 0)->after;
    return *withPicture.extendingWithBlack(5);
}

// The duration is passed separately from the timeline because it may run past the timeline's end.
// A file left out of the revisions makes its slots impossible to show.
Request requestFor(const BaseTimeline& timeline, double duration,
                   std::map<QString, QString> revisions = {
                       {source, QStringLiteral("rev-source")},
                       {picturePath, QStringLiteral("rev-picture")}}) {
    Request request;
    // Each call draws a new id, and the id takes part in equality. Tests that compare requests
    // must therefore copy one request rather than call this twice.
    request.load = QUuid::createUuid();
    request.source = source;
    request.timeline = timeline;
    request.duration = duration;
    request.revisions = std::move(revisions);
    return request;
}

TEST(MappedBaseThumbnailsLayout, SlotsFollowTheTimelineAndRunPastItsEndInBlack) {
    // The editor's duration runs one second past the timeline: slot i sits at (i + 0.5) / 4 s.
    const MappedBaseThumbnails::Layout laid =
        MappedBaseThumbnails::layout(requestFor(editedTimeline(), 6), {});
    // The number of slots is fixed and their width follows the duration: 6 s over 24 slots gives
    // 0.25 s each.
    ASSERT_EQ(laid.thumbnails.size(), 24u);
    for (int slot = 0; slot < 24; ++slot)
        EXPECT_DOUBLE_EQ(laid.thumbnails[slot].time, (slot + 0.5) / 4) << slot;

    // Source slots 0–3 and 8–15 and picture slots 4–7 wait for a decode without an image.
    std::vector<int> jobSlots;
    for (const MappedBaseThumbnails::Job& job : laid.jobs) {
        jobSlots.push_back(job.slot);
        const double time = laid.thumbnails[job.slot].time;
        // Slot centres decide which material is shown: slot 3 at 0.875 s is still source, slot 4
        // at 1.125 s is the first in the picture and slot 7 at 1.875 s the last.
        const bool inPicture = time >= 1 && time < 2;
        EXPECT_EQ(job.picture, inPicture) << job.slot;
        EXPECT_EQ(job.file, inPicture ? picturePath : source) << job.slot;
        EXPECT_EQ(job.revision, inPicture ? "rev-picture" : "rev-source") << job.slot;
        // Time inside the picture counts from the start of its span, so slot 5 at 1.375 s asks for
        // 0.375 s. Source material sits at its original times and needs no shift.
        const double sourceTime = inPicture ? time - 1 : time;
        EXPECT_EQ(job.requestedTime, av::MediaTime::ticks(sourceTime)) << job.slot;
        EXPECT_FALSE(laid.thumbnails[job.slot].image) << job.slot;
    }
    EXPECT_EQ(jobSlots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // The black span (slots 16–19) and the time past the timeline (20–23): the placeholder.
    for (int slot = 16; slot < 24; ++slot)
        EXPECT_TRUE(isPlaceholder(laid.thumbnails[slot])) << slot;
    EXPECT_EQ(MappedBaseThumbnails::blackPlaceholder().size(), QSize(16, 16));
}

TEST(MappedBaseThumbnailsLayout, SlotsWithoutAFileOrMappingStayEmptyAndNeedNoDecode) {
    // The picture has no identity: its slots cannot be shown.
    const MappedBaseThumbnails::Layout unknown = MappedBaseThumbnails::layout(
        requestFor(editedTimeline(), 5, {{source, QStringLiteral("rev-source")}}), {});
    for (const MappedBaseThumbnails::Job& job : unknown.jobs)
        EXPECT_FALSE(job.picture);
    // Slot 5 is centred on 5.5 × 5/24 ≈ 1.15 s and slot 9 on about 1.98 s; slots 4 and 10 (0.94 s
    // and 2.19 s) already fall in the source.
    for (int slot = 5; slot < 10; ++slot) // 1–2 s at 5/24 s per slot
        EXPECT_FALSE(unknown.thumbnails[slot].image) << slot;

    // No file for the main track's own material.
    Request withoutSource = requestFor(BaseTimeline::identity(4), 4);
    // The revision of the source stays in the map, so this shows that a revision alone yields no
    // job without the path.
    withoutSource.source.reset();
    const MappedBaseThumbnails::Layout sourceless = MappedBaseThumbnails::layout(withoutSource, {});
    EXPECT_TRUE(sourceless.jobs.empty());
    for (const TimelineThumbnail& thumbnail : sourceless.thumbnails)
        EXPECT_FALSE(thumbnail.image);

    // A timeline that maps no time (two spans with one id): empty slots, not black ones.
    BaseTimeline broken = BaseTimeline::identity(4);
    const BaseTimelineSpan repeated = broken.spans[0];
    broken.spans.push_back(repeated);
    // Two 4 s spans match the requested 8 s, so the slots are not empty merely for lying past the
    // end; such time would show black.
    const MappedBaseThumbnails::Layout unmapped =
        MappedBaseThumbnails::layout(requestFor(broken, 8), {});
    EXPECT_TRUE(unmapped.jobs.empty());
    for (const TimelineThumbnail& thumbnail : unmapped.thumbnails)
        EXPECT_FALSE(thumbnail.image);
}

// Which cached frame a slot shows, and whether it still needs a decode.
struct ReuseCase {
    const char* name;
    // "identity": the source 0–4 s; "edited": the same with the picture over 3.5–4 s;
    // "trimmed": the source's 2–4 s alone.
    const char* timeline;
    int slot;
    std::vector<Frame> frames; // oldest first
    // True together with a visible colour means the frame is provisional: it is shown while a
    // better one is still to be decoded.
    bool needsJob;
    Qt::GlobalColor shown; // Qt::transparent: no image
};

// `requested` is stored in ticks, for matching a slot's own request, while `decoded` stays in
// seconds and is the time of the frame actually obtained. `exact` is false for a frame accepted
// with tolerance.
Frame videoFrame(double requested, double decoded, bool exact, Qt::GlobalColor colour,
                 const QString& revision = QStringLiteral("rev-source"),
                 const QString& file = source) {
    return {file, revision, av::MediaTime::ticks(requested), decoded, exact, filled(colour)};
}

// A still looks the same at any moment, so both times are absent and only path and revision can
// match it.
Frame pictureFrame(Qt::GlobalColor colour,
                   const QString& revision = QStringLiteral("rev-picture")) {
    return {picturePath, revision, std::nullopt, std::nullopt, true, filled(colour)};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReuseCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ReuseCase& c, std::ostream* out) {
    *out << c.name;
}

class MappedBaseThumbnailsReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(MappedBaseThumbnailsReuse, ShowsTheRightCachedFrame) {
    const ReuseCase& c = GetParam();
    const BaseTimeline identity = BaseTimeline::identity(4);
    // Any name other than the two tested below falls back to the identity timeline, so a misspelt
    // name in a case would go unnoticed.
    BaseTimeline timeline = identity;
    if (QString::fromUtf8(c.timeline) == "edited")
        timeline = identity.replacing(3.5, 4, picture(), 0)->after;
    else if (QString::fromUtf8(c.timeline) == "trimmed")
        timeline = identity.removing(0, 2)->after;
    // The duration is the timeline's own, so a slot is 4/24 s wide for "identity" and "edited" but
    // 2/24 s for "trimmed". The times asked for in the cases depend on this.
    const MappedBaseThumbnails::Layout laid =
        MappedBaseThumbnails::layout(requestFor(timeline, timeline.duration()), c.frames);

    const bool hasJob = std::any_of(laid.jobs.begin(), laid.jobs.end(),
                                    [&](const auto& job) { return job.slot == c.slot; });
    EXPECT_EQ(hasJob, c.needsJob);
    EXPECT_EQ(colourOf(laid.thumbnails[c.slot]), QColor(c.shown));
}

// Slot 0 of a 4 s timeline asks for 1/12 s; slot 23 of "edited" shows the picture.
const double first = 1.0 / 12;
// Slot 0 of "trimmed" asks for 2 + 1/24 s.
const double trimmedFirst = 2 + 1.0 / 24;

// Slot 0 of "identity" asks for about 0.083 s. A frame decoded at 0.1 s is 0.017 s away and beats
// one at 0.5 s, yet stays provisional because it was requested for another time. Of two frames
// both 0.1 s away, the later in the list wins. On "trimmed" the slot wants about 2.04 s: a frame
// from 1.5 s is nearer than one from 3.5 s but lies outside the 2–4 s span, so the farther one is
// shown. Case names become test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, MappedBaseThumbnailsReuse,
    ::testing::Values(
        ReuseCase{"ToleratedFrameIsFinalWhenUnedited",
                  "identity",
                  0,
                  {videoFrame(first, 0, false, Qt::red)},
                  false,
                  Qt::red},
        ReuseCase{"ToleratedFrameIsOnlyProvisionalWhenEdited",
                  "edited",
                  0,
                  {videoFrame(first, 0, false, Qt::red)},
                  true,
                  Qt::red},
        ReuseCase{"ExactFrameIsFinalWhenEdited",
                  "edited",
                  0,
                  {videoFrame(first, first, true, Qt::red)},
                  false,
                  Qt::red},
        ReuseCase{"ExactFrameIsFinalWhenUnedited",
                  "identity",
                  0,
                  {videoFrame(first, first, true, Qt::red)},
                  false,
                  Qt::red},
        ReuseCase{
            "NewestOfTwoFinalFrames",
            "identity",
            0,
            {videoFrame(first, first, true, Qt::red), videoFrame(first, first, false, Qt::green)},
            false,
            Qt::green},
        ReuseCase{"EditedSkipsANewerToleratedFrameForAnExactOne",
                  "edited",
                  0,
                  {videoFrame(first, first, true, Qt::red), videoFrame(first, 0, false, Qt::green)},
                  false,
                  Qt::red},
        ReuseCase{"OtherRevisionIsNoCandidate",
                  "identity",
                  0,
                  {videoFrame(first, first, true, Qt::red, QStringLiteral("old"))},
                  true,
                  Qt::transparent},
        ReuseCase{"OtherFileIsNoCandidate",
                  "identity",
                  0,
                  {videoFrame(first, first, true, Qt::red, QStringLiteral("rev-source"),
                              QStringLiteral("/media/other.mp4"))},
                  true,
                  Qt::transparent},
        ReuseCase{"NearestDecodedTimeIsProvisional",
                  "identity",
                  0,
                  {videoFrame(0.1, 0.1, true, Qt::red), videoFrame(0.5, 0.5, true, Qt::green)},
                  true,
                  Qt::red},
        ReuseCase{"NewestOfEquallyNearIsProvisional",
                  "identity",
                  0,
                  {videoFrame(0.2, first + 0.1, true, Qt::red),
                   videoFrame(0.3, first + 0.3, true, Qt::green),
                   videoFrame(0.4, first + 0.1, true, Qt::blue)},
                  true,
                  Qt::blue},
        ReuseCase{"FrameOutsideTheSpanIsNoCandidate",
                  "trimmed",
                  0,
                  {videoFrame(trimmedFirst, 1.5, true, Qt::red)},
                  true,
                  Qt::transparent},
        ReuseCase{
            "FrameInsideTheSpanIsProvisional",
            "trimmed",
            0,
            {videoFrame(trimmedFirst, 1.5, true, Qt::red), videoFrame(3.5, 3.5, true, Qt::green)},
            true,
            Qt::green},
        ReuseCase{"PictureIsFinalWhateverItsTime",
                  "edited",
                  23,
                  {pictureFrame(Qt::red), pictureFrame(Qt::green)},
                  false,
                  Qt::green},
        ReuseCase{"PictureOfAnotherRevisionIsNoCandidate",
                  "edited",
                  23,
                  {pictureFrame(Qt::red, QStringLiteral("old"))},
                  true,
                  Qt::transparent}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) { return info.param.name; });

TEST(MappedThumbnailRequest, EqualityIgnoresSpanNamesOnly) {
    const Request base = requestFor(editedTimeline(), 5);
    Request renamed = base;
    renamed.timeline =
        *base.timeline.renaming(base.timeline.spans[0].id, QStringLiteral("Вступление"));
    EXPECT_EQ(renamed, base);

    // Each change is applied to a fresh copy of the base, so a failure points to the one field
    // named in the message.
    const std::vector<std::pair<const char*, std::function<void(Request&)>>> changes = {
        {"load", [](Request& r) { r.load = QUuid::createUuid(); }},
        {"no source", [](Request& r) { r.source.reset(); }},
        {"other source", [](Request& r) { r.source = QStringLiteral("/media/proxy.mp4"); }},
        {"duration", [](Request& r) { r.duration = 6; }},
        {"revisions", [](Request& r) { r.revisions[source] = QStringLiteral("rev-2"); }},
        {"timeline media", [](Request& r) { r.timeline = *r.timeline.extendingWithBlack(6); }},
    };
    for (const auto& [name, change] : changes) {
        Request changed = base;
        change(changed);
        // Checked in both directions, so that a comparison looking at one side only would fail.
        EXPECT_NE(changed, base) << name;
        EXPECT_NE(base, changed) << name;
    }
    // Two absent sources count as equal, while an absent and a present one differ, as the "no
    // source" case shows.
    Request bothSourceless = base;
    bothSourceless.source.reset();
    Request otherSourceless = bothSourceless;
    EXPECT_EQ(bothSourceless, otherSourceless);
}

// Jobs are sorted by file and then by time, and that order is cut into consecutive stretches.
// Seven jobs for three workers give 3, 2 and 2, the earlier runs taking the remainder. A run may
// cross from one file to the next, as {4, 1, 5} does.
TEST(MappedBaseThumbnailsWorkers, RunsReadEachFileForwardInNearlyEqualShares) {
    const QString other = QStringLiteral("/media/other.mp4");
    const auto jobAt = [](int slot, const QString& file, double time) {
        return MappedBaseThumbnails::Job{slot, file, QStringLiteral("rev"),
                                         av::MediaTime::ticks(time), false};
    };
    // Slot order is not source order on a reordered track.
    const std::vector<MappedBaseThumbnails::Job> jobs = {
        jobAt(0, source, 3), jobAt(1, other, 1),  jobAt(2, source, 1), jobAt(3, source, 2),
        jobAt(4, other, 0),  jobAt(5, source, 0), jobAt(6, source, 4)};
    // Reduces jobs to their slot numbers but keeps the limits of each run, so both the order and
    // the split are compared.
    const auto slotsOf = [](const std::vector<std::vector<MappedBaseThumbnails::Job>>& runs) {
        std::vector<std::vector<int>> order;
        for (const auto& run : runs) {
            order.emplace_back();
            for (const MappedBaseThumbnails::Job& job : run)
                order.back().push_back(job.slot);
        }
        return order;
    };
    struct Case {
        std::size_t workers;
        std::vector<std::vector<int>> runs;
    };
    // other.mp4 sorts before source.mp4; each run is a stretch of that order.
    const Case cases[] = {
        {1, {{4, 1, 5, 2, 3, 0, 6}}},
        {0, {{4, 1, 5, 2, 3, 0, 6}}},
        {2, {{4, 1, 5, 2}, {3, 0, 6}}},
        {3, {{4, 1, 5}, {2, 3}, {0, 6}}},
        {10, {{4}, {1}, {5}, {2}, {3}, {0}, {6}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slotsOf(MappedBaseThumbnails::workerRuns(jobs, c.workers)), c.runs)
            << c.workers << " workers";
    EXPECT_TRUE(MappedBaseThumbnails::workerRuns({}, 4).empty());
}

TEST(MappedThumbnailRequest, RevisionsNameEveryReadableFileTheTimelineShows) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // EXPECT is used because ASSERT returns without a value, which a lambda returning the path
    // cannot do. The file is closed when the lambda ends, so its content is on disk before an
    // identity is taken.
    const auto write = [&](const QString& name) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        return file.fileName();
    };
    const QString main = write(QStringLiteral("main.mp4"));
    const QString inserted = write(QStringLiteral("вставка.png"));
    const QString missing = folder.filePath(QStringLiteral("missing.mp4"));

    // Main material twice, the picture twice, a missing video and black.
    BaseTimeline timeline = BaseTimeline::identity(4);
    // Replacing keeps the length at 4 s, so the later ranges can be given in the original times.
    timeline = timeline.replacing(0.5, 1, picture(inserted), 0)->after;
    timeline = timeline.replacing(2, 2.5, picture(inserted), 0)->after;
    timeline = timeline.replacing(3, 3.5, {missing, 10, std::nullopt}, 0)->after;
    timeline = *timeline.extendingWithBlack(5);

    // The map is keyed by path, so files used twice appear once. The missing video gets no entry,
    // and black has no file to name.
    const std::map<QString, QString> revisions = Request::sourceRevisions(main, timeline);
    EXPECT_EQ(revisions, (std::map<QString, QString>{
                             {main, TrackingReprojection::sourceIdentity(main)},
                             {inserted, TrackingReprojection::sourceIdentity(inserted)}}));
    // Without a file of its own material, only the inserted picture counts.
    EXPECT_EQ(Request::sourceRevisions(std::nullopt, timeline),
              (std::map<QString, QString>{{inserted, revisions.at(inserted)}}));

    // The same path rewritten as a new file has a new revision.
    const QString staged = write(QStringLiteral("staged.mp4"));
    // The old file must go first, since QFile::rename does not overwrite an existing one. Both
    // files hold the same bytes, so the changed revision cannot come from the content.
    ASSERT_TRUE(QFile::remove(main));
    ASSERT_TRUE(QFile::rename(staged, main));
    EXPECT_NE(Request::sourceRevisions(main, timeline).at(main), revisions.at(main));
}

} // namespace
} // namespace morvane
