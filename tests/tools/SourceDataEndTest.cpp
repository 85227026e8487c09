#include "tools/SourceDataEnd.h"

#include "core/TimecodeFormatter.h"
#include "support/AwaitTask.h"
#include "support/DocRecordings.h"
#include "support/ExportTestSupport.h"
#include "support/FfmpegReference.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/OddMedia.h"
#include "support/ProcessTestSupport.h"
#include "tools/FFprobeService.h"
#include "tools/TruncatedSourceError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// What ffprobe says the file lasts (its header's claim), from its start.
double probedLength(const QString& path) {
    return waitForTask(FFprobeService::mediaInfo(path, QStringLiteral("/usr/bin/ffprobe"),
                                                 CancellationToken::create()))
        .duration;
}

// Where ffprobe's packets of the file's first picture and sound end, from its start.
double listedEnd(const QString& path) {
    double end = 0;
    for (const QString& streams : {QStringLiteral("v:0"), QStringLiteral("a:0")})
        for (const FfmpegReference::Packet& packet : FfmpegReference::packets(path, streams))
            if (const std::optional<double> at = packet.pts ? packet.pts : packet.dts)
                end = std::max(end, *at + packet.duration);
    return end - FfmpegReference::mediaStart(path);
}

struct File {
    const char* what;
    std::function<QString()> path;
    // A download cut short: its header promises far more than its data holds.
    bool cut = false;
};

// Recordings as they come, whose timestamps start late, whose streams end apart, with B-frames
// and cut last frames, reach the length their headers claim. Downloads cut short, their headers
// in front, end where ffprobe's packets do, and a run that needs more is refused with that time.
TEST(SourceDataEnd, ADataEndIsWhereThePacketsEndAndOneBeforeTheClaimIsRefused) {
    std::vector<File> files = {
        {"the standard fixture", MediaFixtures::standard},
        {"a transport stream from 1.48 s", OddMedia::transportStream},
        {"Matroska from 10 s", [] { return OddMedia::matroskaOffsetBy(10); }},
        {"sound outlasting the picture", OddMedia::soundOutlastingPicture},
        {"a phone's variable frame rate", MediaFixturesRecordings::phone},
        {"a picture after its sound", MediaFixturesRecordings::latePicture},
        {"packed B-frames in AVI", packedAvi},
        {"MP4 cut at 30 %", OddMedia::cutMp4, true},
        {"Matroska cut at 30 %", OddMedia::cutMatroska, true},
        {"MP4 cut at half", [] { return cutOffDownload(0.5); }, true},
    };
    for (const DocRecordings::Recording& recording : DocRecordings::withBFrames())
        files.push_back({recording.name, recording.path});
    for (const File& file : files) {
        SCOPED_TRACE(file.what);
        const QString path = file.path();
        const double claimed = probedLength(path);
        const std::optional<double> end = SourceDataEnd::read(path, CancellationToken::create());
        ASSERT_TRUE(end);
        EXPECT_NEAR(*end, listedEnd(path), 0.002);
        if (!file.cut) {
            EXPECT_NO_THROW(SourceDataEnd::checkNow(path, claimed, CancellationToken::create()));
            continue;
        }
        ASSERT_LT(*end, claimed - 1);
        try {
            SourceDataEnd::checkNow(path, claimed, CancellationToken::create());
            ADD_FAILURE() << "no error";
        } catch (const TruncatedSourceError& error) {
            EXPECT_EQ(error.dataEnd(), *end);
            const QString time = TimecodeFormatter::string(*end);
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("Файл «%1» повреждён: его данные обрываются на %2, хотя в "
                                     "нём указана большая длительность. Похоже, он загружен или "
                                     "скопирован не полностью. Возьмите целый файл или только "
                                     "его часть до %2.")
                          .arg(QFileInfo(path).fileName(), time));
        }
        // What the file holds is still there to take.
        EXPECT_NO_THROW(waitForTask(SourceDataEnd::check(path, *end, CancellationToken::create())));
    }
}

TEST(SourceDataEnd, AFileTheEngineCannotReadIsLeftToTheRun) {
    QTemporaryDir folder;
    const QString notes = folder.filePath(QStringLiteral("notes.mp4"));
    writeFile(notes, "Some notes\nline two\n");
    EXPECT_FALSE(SourceDataEnd::read(notes, CancellationToken::create()));
    EXPECT_NO_THROW(SourceDataEnd::checkNow(notes, 10, CancellationToken::create()));
    EXPECT_NO_THROW(SourceDataEnd::checkNow(folder.path(), 10, CancellationToken::create()));
}

} // namespace
