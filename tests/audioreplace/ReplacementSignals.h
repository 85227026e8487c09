#pragma once

#include <QString>

namespace morvane::test {

// The sounds of the matching tests, made once with espeak-ng, sox and ffmpeg and kept with the
// media fixtures. Every ".wav" is 48 kHz mono; every ".f32" is its analysis signal (decoded
// with "highpass=f=70,lowpass=f=1800,aresample=4000:first_pts=0" to mono float).
namespace ReplacementSignals {

// The video's own sound: 60 s of pink noise with eight utterances of two Russian sentences, in
// different pitches and speeds, one every 7.3 s from 1 s on.
QString videoSound();

// A screencast's sound: 60 s of a quiet music bed (plucked notes) with seven utterances, in
// different pitches and speeds, from 1 s on with pauses of three to four seconds between them.
QString screencastSound();

// A recording cut from `source` (a ".wav" made here): `seconds` long from sample `fromSample`
// (48 kHz), passed through `filter` (an ffmpeg audio filter, "anull" for none); `name` names
// the files.
QString cut(const QString& source, const QString& name, int fromSample, double seconds,
            const QString& filter);

// A recording that began 3 s before the video: 3 s of other pink noise, then the video's first
// 17 s.
QString earlyRecording();

// A camera's own sound: the video's sound from 14 s to 24 s.
QString cameraClip();

// What a second microphone in the same room recorded: the video's sound `seconds` long from
// `from` s, equalised otherwise, quieter and with a hiss of its own.
QString secondMicrophone(double from, double seconds);

// 16 s in which the first utterance is said twice, at 2 s and at 10 s, with digital silence
// around.
QString saidTwice();

// The analysis signal of a ".wav" made here (named after it).
QString analysis(const QString& wav);

} // namespace ReplacementSignals
} // namespace morvane::test
