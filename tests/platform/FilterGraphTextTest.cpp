/*
 * Checks the text placed into ffmpeg filter graphs: option values escaped for both parsing levels,
 * and names for pads. The expected escapes are first compared as strings, then ffmpeg itself has
 * to open files whose names contain the difficult characters. Label checks are split into a
 * character test and a stricter one that also looks at length.
 */
#include "platform/FilterGraphText.h"

#include "support/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

using namespace morvane;

TEST(FilterGraphText, EscapesBothLevels) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // The option level is escaped first, the graph level second. A colon becomes \: and then \\:
    // because the graph level doubles the backslash; an apostrophe, special at both levels,
    // becomes \' and then \\\'. A comma matters only to the graph and gets one backslash. The last
    // space in " edge " needs three, as it still ends the text at the second level, while the
    // first space is by then behind a backslash.
    const Case cases[] = {
        {"/tmp/it's:1.srt", R"(/tmp/it\\\'s\\:1.srt)"},
        {"a,b;c[d]", R"(a\,b\;c\[d\])"},
        {R"(back\slash)", R"(back\\\\slash)"},
        {"Видео 1.mp4", "Видео 1.mp4"},
        {" edge ", R"(\\ edge\\\ )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterGraphText::optionValue(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.escaped))
            << c.text;
}

// ffmpeg itself reads the escaped name back: the movie source opens the file only when the name
// arrives unchanged through both parsing levels.
TEST(FilterGraphText, RealFfmpegOpensAFileWithEveryHardCharacter) {
    QTemporaryDir folder;
    for (const QString& base : {QStringLiteral("it's: a,b[c];d\\e Видео.png"),
                                QStringLiteral(" spaces at both ends.png ")}) {
        const QString name = folder.filePath(base);
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::stillPicture(), name));
        QProcess ffmpeg;
        // The arguments go to the process as a list, with no shell between, so optionValue is the
        // only escaping the name receives.
        ffmpeg.start(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-filter_complex"),
             QStringLiteral("movie=%1,scale=32:24[out]").arg(FilterGraphText::optionValue(name)),
             QStringLiteral("-map"), QStringLiteral("[out]"), QStringLiteral("-frames:v"),
             QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"),
             QStringLiteral("-")});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    }
}

TEST(FilterGraphText, PadLabels) {
    struct Row {
        QString label;
        qsizetype limit;
        bool valid;
    };
    // The limit is inclusive: 120 letters pass at 120 and 121 do not. An empty label is refused
    // here, although validLabel accepts it.
    const std::vector<Row> rows{
        {QStringLiteral("mediaed"), 120, true}, {QStringLiteral("зум_2"), 120, true},
        {QStringLiteral("0123"), 120, true},    {QStringLiteral("_"), 120, true},
        {QStringLiteral("a-b"), 120, false},    {QStringLiteral("a:b"), 120, false},
        {QStringLiteral("a b"), 120, false},    {QString(), 120, false},
        {QString(120, u'z'), 120, true},        {QString(121, u'z'), 120, false},
        {QString(100, u'z'), 100, true},        {QString(101, u'z'), 100, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FilterGraphText::isValidLabel(row.label, row.limit), row.valid)
            << row.label.toStdString() << " limit " << row.limit;
    // The character test alone says nothing of the length.
    EXPECT_TRUE(FilterGraphText::validLabel(QString()));
    EXPECT_TRUE(FilterGraphText::validLabel(QString(500, u'я')));
    EXPECT_FALSE(FilterGraphText::validLabel(QStringLiteral("a;b")));
}
