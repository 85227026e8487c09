#include "platform/FileNameFit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(FileNameFitTest, NamesAreCutAtACharacterBoundaryToFitTheFileSystem) {
    const auto bytes = [](const QString& text) { return text.toUtf8().size(); };
    // 120 Cyrillic letters are 240 bytes; with the timecode and the extension the name would be
    // 253 bytes, and 255 with the numbering.
    const QString source = QString(120, QChar(0x044F)); // я
    const QString stem = source + QStringLiteral("_00-00-04_сборка");
    // "й" written as "и" and a combining breve, and a family emoji joined by zero-width joiners,
    // are each one character: never cut inside.
    const QString breve = QStringLiteral("и\u0306");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char* name;
        QString stem;
        QString tail;
        QString expected;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Фрагмент"), QStringLiteral(".mp4"),
         QStringLiteral("Фрагмент.mp4")},
        {"exactly 255", QString(251, u'a'), QStringLiteral(".mp4"), QString(251, u'a') + ".mp4"},
        {"cut before a letter that does not fit", stem, QStringLiteral(".mp4"),
         source + QStringLiteral("_00-00-04_.mp4")},
        {"numbering keeps its room", stem, QStringLiteral("_12.mp4"),
         source + QStringLiteral("_00-00-0_12.mp4")},
        {"an odd byte left over is not half a letter", QString(125, QChar(0x0436)),
         QStringLiteral("_00-02-22.mp3"), QString(121, QChar(0x0436)) + "_00-02-22.mp3"},
        {"combining mark", QString(248, u'a') + breve, QStringLiteral(".mp4"),
         QString(248, u'a') + QStringLiteral(".mp4")},
        {"joined emoji", QString(240, u'a') + family, QStringLiteral(".mp4"),
         QString(240, u'a') + QStringLiteral(".mp4")},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        const QString name = FileNameFit::fittingName(c.stem, c.tail);
        EXPECT_EQ(name, c.expected) << c.name;
        EXPECT_LE(bytes(name), FileNameFit::maximumNameBytes) << c.name;
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << c.name << ": the file system takes it";
    }
    // The same cut for a limit of the caller's own.
    EXPECT_EQ(FileNameFit::cutToUtf8Bytes(QStringLiteral("ёжик"), 5), QStringLiteral("ёж"));
    EXPECT_EQ(FileNameFit::cutToUtf8Bytes(QStringLiteral("ёжик"), 8), QStringLiteral("ёжик"));
    EXPECT_EQ(FileNameFit::cutToUtf8Bytes(breve, 2), QString());
}

} // namespace
} // namespace morvane
