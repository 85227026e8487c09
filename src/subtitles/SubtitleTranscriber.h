#pragma once

#include "platform/CancellationToken.h"
#include "subtitles/SubtitleTrack.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>

namespace morvane {

// Speech recognition of one time range: the sound is extracted with ffmpeg as 16 kHz mono PCM,
// the worker script "gigaam-worker.py" runs it through the speech runtime's Python, and the
// worker's JSON becomes a subtitle track with word timings. Stateless; every function may run on
// any thread that runs an event loop.
//
// The worker's protocol: `<python> <worker> --models <folder> --audio <wav> --output <json>`,
// standard input from /dev/null. It writes "progress = N%" lines to standard error, exits 0 on
// success (any other status fails, and its whole standard error is the message) and leaves
//   {"transcription": [{"text": …, "offsets": {"from": ms, "to": ms},
//                       "words": [{"start": s, "end": s, "text": …}, …]}, …],
//    "word_timing": "gigaam-token-frames-v1"}
// with times from the start of the audio file; "words" and "word_timing" are optional.
namespace SubtitleTranscriber {

using ProgressHandler = std::function<void(double fraction)>;

// Each run works in "Morvane-subtitles-…" in the private temporary folder, removed on every way
// out.
inline const QString workFolderPrefix = QStringLiteral("Morvane-subtitles-");

// The worker script shipped in the program's resource folder; nothing else is ever run.
QString workerURL();

// Writes [start, end) of the stream `audioStreamIndex` (an absolute ffmpeg index) of `input` to
// `output` as 16 kHz mono 16-bit WAV whose time 0 is `start`. Throws SubtitleError with
// ffmpeg's standard error when it fails, CancelledError and the runner's errors.
QCoro::Task<void> extractAudio(QString ffmpeg, QString input, double start, double end,
                               std::int64_t audioStreamIndex, QString output,
                               CancellationTokenPtr token);

// Recognises [start, end) of the stream `audioStreamIndex` of `input` with the runtime's Python
// and the models of the usual place. Progress goes from 0.05 (sound extracted) through the
// worker's own report to 1.0, on the calling thread. Throws SubtitleError (runtime or model
// not ready, worker missing, ffmpeg or worker failing, no speech found, an unusable result),
// CancelledError and the errors of the file system, the runner and the JSON parser.
QCoro::Task<SubtitleTrack> transcribe(QString input, QString ffmpeg, QString runtime, double start,
                                      double end, std::int64_t audioStreamIndex,
                                      ProgressHandler onProgress, CancellationTokenPtr token);

// The track of a worker's result for the range [start, end). Phrases are placed after one
// another inside the range (a phrase left empty is dropped), times are not rounded, and a
// phrase whose words do not fit it keeps its text with estimated word timing. Throws the
// parser's error for text that is not JSON and SubtitleError for another shape or a track that
// is not valid.
SubtitleTrack parseJSON(const QByteArray& data, double start, double end,
                        std::int64_t audioStreamIndex, const QString& language);

} // namespace SubtitleTranscriber

} // namespace morvane
