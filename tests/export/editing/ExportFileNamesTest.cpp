/*
 * Checks how free output names are picked, how long names are shortened and how a typed path gets
 * its extension. The free-name tests put real files into a temporary folder that goes away with
 * the test, then compare the path returned with the one expected. Names that a caller holds back
 * without a file on disk are passed as a set of keys from nameKey().
 */
#include "export/editing/ExportFileNames.h"

#include "platform/FileNameFit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(ExportFileNamesTest, FreeNamesSkipFilesAndReservedKeys) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path();
    QFile existing(path + QStringLiteral("/Фрагмент.mp4"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_EQ(ExportFileNames::availableOutputPath(path, QStringLiteral("Фрагмент"),
                                                   QStringLiteral("mp4")),
              path + QStringLiteral("/Фрагмент_2.mp4"));
    // Another extension is another name.
    EXPECT_EQ(ExportFileNames::availableOutputPath(path, QStringLiteral("Фрагмент"),
                                                   QStringLiteral("m4a")),
              path + QStringLiteral("/Фрагмент.m4a"));
    // Letter case and composition do not make names different.
    const std::set<QString> reserved{ExportFileNames::nameKey(QStringLiteral("ИНТЕРВЬЮ Й.mp4")),
                                     ExportFileNames::nameKey(QStringLiteral("интервью й_2.mp4"))};
    // Nothing on disk has this name; only the two reserved keys stand in the way. The plain name
    // and _2 are both taken, so the number becomes 3, and the path returned keeps the caller's own
    // spelling with the combining breve.
    EXPECT_EQ(ExportFileNames::availableOutputPath(path, QStringLiteral("интервью и\u0306"),
                                                   QStringLiteral("mp4"), reserved),
              path + QStringLiteral("/интервью и\u0306_3.mp4"));
}

TEST(ExportFileNamesTest, NamesFitTheFileSystemsLimitWithTheirNumbering) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto bytes = [](const QString& text) { return text.toUtf8().size(); };
    // 120 Cyrillic letters are 240 bytes: with the timecode and the numbering the name is cut.
    const QString source = QString(120, QChar(0x044F)); // я
    // The ending adds 22 bytes, as its six Cyrillic letters take two each, so the stem has 262
    // bytes before any extension.
    const QString stem = source + QStringLiteral("_00-00-04_сборка");
    // A user's name gives way to a fixed ending and leaves room for numbering and extension.
    const QString withEnding = ExportFileNames::stemWithEnding(source + source, "_00-00-04");
    EXPECT_TRUE(withEnding.endsWith(QStringLiteral("я_00-00-04")));
    // With a limit of 255 this is 239 bytes: 9 for the ending and 230 for 115 whole letters,
    // leaving 16 for a number and an extension.
    EXPECT_EQ(bytes(withEnding), FileNameFit::maximumNameBytes - 16);
    EXPECT_EQ(ExportFileNames::stemWithEnding("Интервью", "_00-00-04"), "Интервью_00-00-04");

    // The free-name numbering goes on with shortened names.
    const QString first = ExportFileNames::availableOutputPath(folder.path(), stem, "mp4");
    QFile taken(first);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly)) << "the file system takes the name";
    taken.close();
    const QString second = ExportFileNames::availableOutputPath(folder.path(), stem, "mp4");
    EXPECT_TRUE(second.endsWith(QStringLiteral("_2.mp4")));
    EXPECT_LE(bytes(QFileInfo(second).fileName()), FileNameFit::maximumNameBytes);
    const QString frame = ExportFileNames::availableFramePath(folder.path(), stem + stem);
    EXPECT_TRUE(frame.endsWith(QStringLiteral(".jpg")));
    EXPECT_LE(bytes(QFileInfo(frame).fileName()), FileNameFit::maximumNameBytes);
}

TEST(ExportFileNamesTest, FramesCountFromTwo) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The stem has a dot before the milliseconds, which must not be taken for the start of an
    // extension.
    const QString stem = QStringLiteral("interview_frame_00-01-23.250");
    for (const QString& name : {stem + QStringLiteral(".jpg"), stem + QStringLiteral("_2.jpg")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(ExportFileNames::availableFramePath(folder.path(), stem),
              folder.filePath(stem + QStringLiteral("_3.jpg")));
}

TEST(ExportFileNamesTest, SavePanelNamesGetTheExportsOneExtension) {
    struct Row {
        const char* typed;
        std::optional<const char*> result;
    };
    // The last dot of the file name decides, not a dot in a folder name or a leading one. A
    // matching extension keeps its typed case, a lone trailing dot is filled in, and another
    // extension gives no path.
    const Row rows[] = {
        {"/out/clip", "/out/clip.mp4"},     {"/out/clip.", "/out/clip.mp4"},
        {"/out/clip.mp4", "/out/clip.mp4"}, {"/out/clip.MP4", "/out/clip.MP4"},
        {"/out/clip.mkv", std::nullopt},    {"/out/.hidden", "/out/.hidden.mp4"},
        {"/out.d/Клип", "/out.d/Клип.mp4"}, {"/out/a.b.mov", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto result =
            ExportFileNames::withExtension(QString::fromUtf8(row.typed), QStringLiteral("mp4"));
        if (row.result)
            EXPECT_EQ(result, QString::fromUtf8(*row.result)) << row.typed;
        else
            EXPECT_FALSE(result) << row.typed;
    }
    EXPECT_EQ(ExportFileNames::wrongExtensionMessage(QStringLiteral("m4a")),
              QStringLiteral("Этот экспорт сохраняет файл «.m4a». Укажите имя с расширением .m4a "
                             "или без расширения."));
}

} // namespace
} // namespace morvane
