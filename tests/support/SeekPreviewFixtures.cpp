/*
 * Makes the seek-preview test clips by composing ffmpeg argument lists from small helpers and
 * passing them to MediaFixtures::make under a fixed file name. Variants of the 4K clip call uhd()
 * for their input, so the base clip is made before them. Argument order matters: inputs come
 * first, then the stream mapping, then the codecs. The remaining functions find the ffmpeg tools
 * and list this process's proxy folders.
 */
#include "support/SeekPreviewFixtures.h"

#include "platform/TemporaryFolder.h"
#include "playback/editing/SeekPreviewCache.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace morvane::test::SeekPreviewFixtures {
namespace {

// Durations are multiples of the 1001/30000 s frame where an exact count matters: 2.002 s is 60
// frames and 16.016 s is 480.
QStringList picture(const QString& size, const QString& duration) {
    return {"-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1:rate=30000/1001:duration=%2").arg(size, duration)};
}

QStringList tone(int frequency, const QString& duration) {
    return {"-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2")
                .arg(frequency)
                .arg(duration)};
}

// A long group of pictures: the whole clip is one, so an exact frame decodes from the start.
QStringList h264(const QString& pixelFormat, const QString& colorSpace) {
    // The longest clip has 480 frames, below the key frame interval of 600, and a scene threshold
    // of 0 stops the encoder adding key frames at picture changes. The track timescale of 30000
    // makes each frame exactly 1001 ticks.
    return {"-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-g",
            "600",
            "-keyint_min",
            "600",
            "-sc_threshold",
            "0",
            "-pix_fmt",
            pixelFormat,
            "-colorspace",
            colorSpace,
            "-color_primaries",
            "bt709",
            "-color_trc",
            "bt709",
            "-color_range",
            "tv",
            "-video_track_timescale",
            "30000"};
}

QStringList copyOf(const QString& source) {
    return {"-i", source};
}

} // namespace

QString uhd() {
    // Picture and tone are separate inputs, so the maps take video from input 0 and audio from
    // input 1.
    return MediaFixtures::make("seek-uhd.mp4", picture("3840x2160", "2.002") + tone(1000, "2.002") +
                                                   QStringList{"-map", "0:v", "-map", "1:a"} +
                                                   h264("yuv420p", "bt709") +
                                                   QStringList{"-c:a", "aac", "-b:a", "96k"});
}

QString uhdRotated() {
    // Only stream metadata changes; the coded picture stays 3840x2160.
    return MediaFixtures::make("seek-uhd-rotated.mp4",
                               copyOf(uhd()) +
                                   QStringList{"-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

QString uhdTwoAudioTracks() {
    // The video is copied, while both sound tracks are encoded to AAC, since the new tone has no
    // coded form to copy.
    return MediaFixtures::make("seek-uhd-two-audio.mp4",
                               copyOf(uhd()) + tone(440, "2.002") +
                                   QStringList{"-map", "0:v", "-map", "0:a", "-map", "1:a", "-c:v",
                                               "copy", "-c:a", "aac"});
}

QString uhdLateStart() {
    // The same clip is opened twice. -itsoffset delays only the input after it, so video from
    // input 0 starts late and audio from input 1 does not.
    return MediaFixtures::make("seek-uhd-late.mp4",
                               QStringList{"-itsoffset", "0.5"} + copyOf(uhd()) + copyOf(uhd()) +
                                   QStringList{"-map", "0:v", "-map", "1:a", "-c", "copy"});
}

QString uhdTenBit() {
    return MediaFixtures::make("seek-uhd-10bit.mp4",
                               picture("3840x2160", "0.6") + h264("yuv420p10le", "bt709"));
}

QString uhdWideColor() {
    // Only the matrix differs; primaries and transfer stay BT.709.
    return MediaFixtures::make("seek-uhd-bt2020.mp4",
                               picture("3840x2160", "0.6") + h264("yuv420p", "bt2020nc"));
}

QString uhdOddHeight() {
    // 2178 is even, so the source itself is valid 4:2:0, but half of it is 1089.
    return MediaFixtures::make("seek-uhd-3840x2178.mp4",
                               picture("3840x2178", "0.6") + h264("yuv420p", "bt709"));
}

QString uhdTooShort() {
    return MediaFixtures::make("seek-uhd-short.mp4",
                               picture("3840x2160", "0.4") + h264("yuv420p", "bt709"));
}

QString fullHd() {
    return MediaFixtures::make("seek-1080p.mp4",
                               picture("1920x1080", "1") + h264("yuv420p", "bt709"));
}

QString longSmall() {
    return MediaFixtures::make("seek-long-small.mp4",
                               picture("320x240", "16.016") + tone(1000, "16.016") +
                                   QStringList{"-map", "0:v", "-map", "1:a"} +
                                   h264("yuv420p", "bt709") +
                                   QStringList{"-c:a", "aac", "-b:a", "64k"});
}

QString ffmpeg() {
    // Empty when the program is not on the PATH.
    return QStandardPaths::findExecutable("ffmpeg");
}

QString ffprobe() {
    return QStandardPaths::findExecutable("ffprobe");
}

QStringList ownProxyFolders() {
    // The dash after the process id keeps process 12 from matching the folders of process 123.
    const QString own = SeekPreviewCache::folderPrefix + QString::number(::getpid()) + u'-';
    return QDir(TemporaryFolder::path()).entryList({own + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace morvane::test::SeekPreviewFixtures
