/*
 * Checks how failures become the sentences a user reads and what is kept apart for the log. The
 * first test passes the output of ffmpeg and ffprobe through MorvaneError::processFailed() and
 * compares describeError(), refusedWrite() and details(). The second also hands describeError()
 * the path of the user's file, which must replace the general sentence when the destination has no
 * room, and otherwise leave the error's own description untouched.
 */
#include "platform/ErrorDescription.h"

#include "core/MorvaneError.h"
#include "platform/PcmFile.h"
#include "platform/TemporaryFolder.h"
#include "tools/FileSystemError.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace morvane;

namespace {

const QString unreadable = QStringLiteral(
    "Файл не читается как видео или звук: он повреждён или его формат не поддерживается.");
const QString unsupported =
    QStringLiteral("Формат одной из дорожек не поддерживается: её не "
                   "удаётся прочитать или записать в файл выбранного типа.");
// Expected where the failed write is not tied to a file of the user's; with an output path the
// second test expects a sentence naming that file.
const QString noRoom =
    QStringLiteral("Не удалось записать результат: на диске недостаточно места.");

// A failed run is told by the cause its program's last words name (recorded from Debian's ffmpeg
// and ffprobe 5.1); the words themselves stay for the log. Words that name no known cause are
// shown as they are.
TEST(ErrorDescription, AFailedProgramIsToldByTheCauseItsWordsName) {
    // One recorded failure: a title for the test trace, the program, its output, the expected
    // sentence, and the errno value expected from refusedWrite(), which is 0 when the failure was
    // not a refused write.
    struct Row {
        const char* what;
        const char* tool;
        const char* words;
        QString sentence;
        int refused;
    };
    // The final words alone do not settle the cause: "Invalid argument" ends both the container
    // row and the ffprobe row, yet they call for different sentences, so the earlier lines count
    // too. A missing file and an unknown encoder stay in the program's own words, introduced by
    // its name and exit code.
    const Row rows[] = {
        {"a full disk", "ffmpeg",
         "av_interleaved_write_frame(): No space left on device\n"
         "Error writing trailer of /out/.Morvane-audio-0A1B2C3D.mp3: No space left on device",
         noRoom, ENOSPC},
        {"a spent quota", "ffmpeg", "/out/.Morvane-join-1/part-0.mkv: Disk quota exceeded", noRoom,
         EDQUOT},
        {"a stream the container does not take", "ffmpeg",
         "[mp4 @ 0x55d0c8a2c340] Could not find tag for codec pcm_s16le in stream #1, codec not "
         "currently supported in container\nCould not write header for output file #0 "
         "(incorrect codec parameters ?): Invalid argument",
         unsupported, 0},
        {"a stream no decoder reads", "ffmpeg",
         "Decoder (codec none) not found for input stream #0:1", unsupported, 0},
        {"a file without its index", "ffmpeg",
         "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5581f1d1a000] moov atom not found\n"
         "/videos/a.mp4: Invalid data found when processing input",
         unreadable, 0},
        {"a text file ffprobe takes for MP3", "ffprobe",
         "[mp3 @ 0x55b8d4f2e600] Failed to read frame size: Could not seek to 1026.\n"
         "/home/user/notes.mp4: Invalid argument",
         unreadable, 0},
        {"ffprobe on a missing file", "ffprobe", "/videos/gone.mp4: No such file or directory",
         QStringLiteral("ffprobe завершился с кодом 1.\n\n/videos/gone.mp4: No such file or "
                        "directory"),
         0},
        {"an encoder this ffmpeg lacks: its own words tell it", "ffmpeg",
         "Unknown encoder 'libx264'",
         QStringLiteral("ffmpeg завершился с кодом 1.\n\nUnknown encoder 'libx264'"), 0},
        {"words without a known cause", "ffmpeg", "  Conversion failed!\n",
         QStringLiteral("ffmpeg завершился с кодом 1.\n\nConversion failed!"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const MorvaneError error = MorvaneError::processFailed(QString::fromLatin1(row.tool), 1,
                                                               QString::fromUtf8(row.words));
        EXPECT_EQ(describeError(error), row.sentence);
        // Keeps a full disk and a spent quota apart as ENOSPC and EDQUOT, although the user reads
        // the same sentence for both.
        EXPECT_EQ(error.refusedWrite(), row.refused);
        // A sentence with this word is the fallback that already quotes the output, so details()
        // is empty. Otherwise the output would be lost to the log, and details() must hold the
        // program, its code and the trimmed words. For "  Conversion failed!\n" the sentence
        // itself ends in "Conversion failed!" and there are no details.
        const bool told = !row.sentence.contains(QStringLiteral("завершился"));
        EXPECT_EQ(error.details(), told ? QString::fromLatin1(row.tool) +
                                              QStringLiteral(" завершился с кодом 1:\n") +
                                              QString::fromUtf8(row.words).trimmed()
                                        : QString());
    }
}

// A job names the file it writes for the user when the disk had no room, whatever staged or work
// file the failure names; every other failure keeps its own sentence.
TEST(ErrorDescription, AFullDiskNamesTheUsersFile) {
    const QString output = QStringLiteral("/home/user/Музыка/Лекция.mp3");
    const QString full =
        QStringLiteral("Не удалось записать файл «/home/user/Музыка/Лекция.mp3»: на диске "
                       "недостаточно места.");
    // The output names the hidden staged file, which means nothing to the user; the description
    // must name the path passed as the second argument instead.
    const MorvaneError ffmpeg = MorvaneError::processFailed(
        QStringLiteral("ffmpeg"), 1,
        QStringLiteral("Error writing trailer of /home/user/Музыка/.Morvane-audio-X.mp3: No "
                       "space left on device"));
    EXPECT_EQ(describeError(ffmpeg, output), full);
    // The same cause reported by the program's own file handling, as an errno value rather than as
    // text.
    EXPECT_EQ(
        describeError(FileSystemError(QStringLiteral("/home/user/Музыка/.Morvane-join-X"), ENOSPC),
                      output),
        full);
    // A spent quota counts as lack of room here too.
    EXPECT_EQ(describeError(FileSystemError(QStringLiteral("/x/.staged"), EDQUOT), output), full);
    // An error of another type, with a message instead of an errno value, has to lead to the same
    // sentence.
    EXPECT_EQ(describeError(PcmFile::Error(QStringLiteral("/x/result.wav"),
                                           QStringLiteral("System error : No space left on "
                                                          "device."),
                                           true),
                            output),
              full);

    // Not a want of room at the destination: the error's own sentence.
    const FileSystemError forbidden(QStringLiteral("/x/.staged"), EACCES);
    // Lack of permission is not cured by freeing space. Comparing with errorDescription() checks
    // that the sentence passes through unchanged without fixing its wording here.
    EXPECT_EQ(describeError(forbidden, output), forbidden.errorDescription());
    // This failure concerns reading the source, so naming the output file would point the user at
    // the wrong one.
    const FileSystemError unreadSource(QStringLiteral("/x/a.mp4"), EIO,
                                       FileSystemError::Operation::read);
    EXPECT_EQ(describeError(unreadSource, output), unreadSource.errorDescription());
    // Also a want of space, but in the temporary folder, possibly on another disk. Blaming the
    // output would send the user to free space in the wrong place, so the sentence keeps the
    // folder's path and mentions TMPDIR.
    const TemporaryFolderError temporary = TemporaryFolderError::full(QStringLiteral("/tmp/m-0"));
    EXPECT_EQ(describeError(temporary, output),
              QStringLiteral("Во временной папке /tmp/m-0 не осталось места. Освободите место на "
                             "её диске или укажите в переменной TMPDIR папку на другом диске."));
    // Without a file of the user's the failure names no file.
    EXPECT_EQ(describeError(ffmpeg), noRoom);
}

} // namespace
