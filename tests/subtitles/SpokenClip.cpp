/*
 * Provides a short video with a spoken Russian sentence for tests that need real speech. The
 * speech is synthesized once with espeak-ng into the fixtures folder and reused while that file
 * exists; ffmpeg arguments then lay it over a generated test picture.
 */
#include "SpokenClip.h"

#include "support/MediaFixtures.h"

#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace morvane::test {

QString spokenClip() {
    const QString speech = MediaFixtures::folder() + QStringLiteral("/spoken-ru.wav");
    if (!QFileInfo::exists(speech)) {
        // Written under a unique name and renamed only when espeak-ng has finished, so a test
        // process running in parallel cannot find a half-written file under the final name.
        const QString staged = speech + u'.' + QUuid::createUuid().toString(QUuid::Id128);
        const int status = QProcess::execute(QStringLiteral("espeak-ng"),
                                             {QStringLiteral("-v"), QStringLiteral("ru"),
                                              QStringLiteral("-w"), staged, spokenSentence});
        // An expectation rather than an assertion, because the fatal macros need a function
        // returning void.
        EXPECT_EQ(status, 0) << "espeak-ng could not speak the sentence";
        QFile::rename(staged, speech);
    }
    // Speech starts after 1 s of silence. The picture and the padded sound are both endless, so
    // the 7 s limit is what ends the clip.
    return MediaFixtures::make(QStringLiteral("spoken-ru.mp4"),
                               {QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=320x240:rate=30"),
                                QStringLiteral("-i"),
                                speech,
                                QStringLiteral("-filter_complex"),
                                QStringLiteral("[1:a]adelay=1000:all=1,apad[a]"),
                                QStringLiteral("-map"),
                                QStringLiteral("0:v"),
                                QStringLiteral("-map"),
                                QStringLiteral("[a]"),
                                QStringLiteral("-t"),
                                QStringLiteral("7"),
                                QStringLiteral("-c:v"),
                                QStringLiteral("libx264"),
                                QStringLiteral("-g"),
                                QStringLiteral("12"),
                                QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"),
                                QStringLiteral("-c:a"),
                                QStringLiteral("aac")});
}

} // namespace morvane::test
