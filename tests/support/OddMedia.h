#pragma once

#include <QString>

// Files the way cameras, old archives and downloads make them, for the media engine's tests.
// Made by ffmpeg on first use; the picture is lavfi testsrc2 (it changes every frame) at
// 320x240 and 30 fps unless said otherwise.
namespace morvane::test::OddMedia {

// 9 s of MPEG-4 Part 2 in AVI with two B-frames between references and a key frame every 24
// frames: the reference frames' packets carry no presentation time.
QString mpeg4WithBFrames();
// The same stream tagged XVID, as Xvid-era archives are.
QString xvidWithBFrames();
// MPEG-4 Part 2 in AVI without B-frames: every packet's time is its presentation time.
QString mpeg4WithoutBFrames();
// 9 s of MPEG-2 with two B-frames and a key frame every 12 frames, as DVDs and broadcasts carry
// it: in a program stream (many reference frames without a presentation time) and in a
// transport stream (starting at 1.4 s).
QString mpeg2ProgramStream();
QString mpeg2TransportStream();

// Untagged H.264 (no colour description), 1 s: an SD and an HD size.
QString untaggedSd();
QString untaggedHd();

// The first frame later than 0: VP9 with Opus in WebM (Opus pre-skip moves the video to
// 0.007 s), H.264 in Matroska written with -output_ts_offset 1000000, and H.264 with AAC in
// MP4 written with -output_ts_offset 0.5.
QString webmWithOpus();
QString matroskaOffsetBy1000000();
QString mp4StartingLate();

// Timestamps that do not start at 0, as cameras, broadcasts and muxers write them; 10 s of
// testsrc2 at 25 fps (a key frame every 50 frames) with a 1 kHz tone as AAC, which starts a
// little before the picture (its encoder delay). An MPEG transport stream as ffmpeg writes it
// (the picture from 1.48 s, the sound from about 1.457 s), and Matroska written with
// -output_ts_offset `seconds` (the picture from `seconds`, the sound 23 ms earlier).
QString transportStream();
QString matroskaOffsetBy(int seconds);
// 6 s of H.264 at 30 fps in MP4 whose AAC sound lasts 30 ms longer than its picture, as most
// recordings end.
QString soundOutlastingPicture();

// 10 s with sound, cut after the first 30 % of its bytes as an interrupted download leaves
// it: MP4 with its header in front ("faststart") and Matroska.
QString cutMp4();
QString cutMatroska();

} // namespace morvane::test::OddMedia
