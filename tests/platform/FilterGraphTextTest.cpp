#include "platform/FilterGraphText.h"

#include "support/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;

TEST(FilterGraphText, EscapesBothLevels) {
    struct Case {
        const char* text;
        const char* escaped;
    };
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
