/*
 * Checks the record of a timeline's input files that is taken before and after an analysis to tell
 * whether they changed. Records are compared as whole values: edits that touch no file leave them
 * equal, while a changed source makes them differ. A file that cannot be read stops the capture
 * with an error.
 */
#include "support/TimelineMediaSupport.h"
#include "timeline/TimelineFixtures.h"

#include "render/BaseTimelineAnalysisProof.h"
#include "support/MediaFixtures.h"
#include "tools/SourceIdentityError.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Works on a copy, because the test alters the file's time and the fixture is shared.
TEST(BaseTimelineAnalysisProofTest, RecordsEachInputOnceAndChangesOnlyWithTheFiles) {
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("видео.mp4"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), input));
    const BaseTimelineSource picture{test::squarePicture(), BaseTimelineSource::maximumDuration,
                                     true};

    const BaseTimeline plain = test::timeline(3, {test::sourceSpan(1, 0, 1)});
    EXPECT_TRUE(BaseTimelineAnalysisProof::capture(input, plain).imported.empty());

    // The picture is inserted twice but recorded once, keyed by its path.
    const BaseTimeline twice =
        test::timeline(3, {test::mediaSpan(1, 0, 1, picture), test::sourceSpan(2, 0, 1),
                           test::mediaSpan(3, 0, 2, picture)});
    const auto before = BaseTimelineAnalysisProof::capture(input, twice);
    EXPECT_EQ(before.imported.size(), 1u);
    EXPECT_EQ(before.imported.at(picture.path).size(), 64);

    // A rename changes no input.
    EXPECT_EQ(BaseTimelineAnalysisProof::capture(
                  input, *twice.renaming(test::fixedID(2), QStringLiteral("Начало"))),
              before);

    // The source video touched in between: the copy must not be used.
    {
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The contents stay as they are; moving the modification time a minute ahead is enough to
        // make the record differ.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                     QFileDevice::FileModificationTime));
    }
    EXPECT_NE(BaseTimelineAnalysisProof::capture(input, twice), before);
    EXPECT_EQ(
        BaseTimelineAnalysisProof::Failure().errorDescription(),
        QStringLiteral("Исходные файлы монтажа изменились во время подготовки. Повторите анализ."));
}

// The source itself exists here, so the error comes from the inserted file.
TEST(BaseTimelineAnalysisProofTest, AMissingInsertedFileFailsTheCapture) {
    const BaseTimelineSource missing{QStringLiteral("/nonexistent/клип.mov"), 10};
    const BaseTimeline timeline = test::timeline(3, {test::mediaSpan(1, 0, 1, missing)});
    EXPECT_THROW(BaseTimelineAnalysisProof::capture(test::MediaFixtures::standard(), timeline),
                 SourceIdentityError);
}

} // namespace
} // namespace morvane
