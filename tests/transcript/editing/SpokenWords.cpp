/*
 * Turns a list of timed words into a test video. Each word is first spoken into a WAV file by
 * espeak-ng, which later calls reuse. A filter graph then lays silence, word, silence, word and a
 * closing silence end to end, and the finished argument list goes to MediaFixtures::make, which
 * returns the path of the result.
 */
#include "SpokenWords.h"

#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace morvane::test {

QString spokenWords(const QString& name, const std::vector<TimedWord>& placements,
                    double duration) {
    QDir().mkpath(MediaFixtures::folder());
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=320x240:rate=30")};
    for (const TimedWord& word : placements) {
        const QString wav = MediaFixtures::folder() + QStringLiteral("/word-") +
                            QString::number(qHash(word.text)) + QStringLiteral(".wav");
        if (!QFileInfo::exists(wav)) {
            // The speech is written under a unique name and renamed when complete, so a test
            // process running alongside never finds a half-written WAV under the shared name.
            // QFile::rename does not overwrite, so if another process got there first its file
            // stays and is used.
            const QString staged = wav + u'.' + QUuid::createUuid().toString(QUuid::Id128);
            EXPECT_EQ(QProcess::execute(QStringLiteral("espeak-ng"),
                                        {QStringLiteral("-v"), QStringLiteral("ru"),
                                         QStringLiteral("-w"), staged, word.text}),
                      0);
            QFile::rename(staged, wav);
        }
        arguments << QStringLiteral("-i") << wav;
    }
    const QString format =
        QStringLiteral("aformat=sample_fmts=fltp:sample_rates=22050:channel_layouts=mono");
    // All pieces share one sample format, rate and channel layout because the concat filter joins
    // only matching streams.
    const auto silence = [&](double seconds) {
        return QStringLiteral("anullsrc=r=22050:cl=mono,atrim=duration=%1,%2")
            .arg(seconds)
            .arg(format);
    };
    QString graph;
    QString joined;
    double at = 0;
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const TimedWord& word = placements[i];
        // Fills the gap since the previous slot: a word starting at 2.0 after one ending at 1.4
        // gets 0.6 s.
        graph += silence(word.start - at) + QStringLiteral("[s%1];").arg(i);
        // Input 0 is the picture, so word i is input i + 1. apad makes the speech endless and
        // atrim then cuts it to the slot, so the slot length holds for short and long speech
        // alike.
        graph += QStringLiteral("[%1:a]%2,apad,atrim=duration=%3[w%4];")
                     .arg(i + 1)
                     .arg(format)
                     .arg(word.end - word.start)
                     .arg(i);
        joined += QStringLiteral("[s%1][w%1]").arg(i);
        at = word.end;
    }
    graph += silence(duration - at) + QStringLiteral("[tail];");
    // One silence and one word per placement plus the tail: four words make 2 * 4 + 1 = 9 pieces.
    graph += joined + QStringLiteral("[tail]concat=n=%1:v=0:a=1[a]").arg(2 * placements.size() + 1);
    // testsrc2 has no end of its own, so -t is what stops the picture.
    arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map")
              << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("[a]")
              << QStringLiteral("-t") << QString::number(duration) << QStringLiteral("-c:v")
              << QStringLiteral("libx264") << QStringLiteral("-g") << QStringLiteral("12")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-c:a")
              << QStringLiteral("aac");
    return MediaFixtures::make(name, arguments);
}

} // namespace morvane::test
