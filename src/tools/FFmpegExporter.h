#pragma once

#include "platform/CancellationToken.h"
#include "tools/ProcessResult.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace morvane {

// Runs ffmpeg exports. An export never writes its destination directly: it writes a staged
// file beside it (StagedOutput::forDestination) and publishes that only when it is complete, so
// a failed or cancelled export leaves the destination as it was.
namespace FFmpegExporter {

// Every number written into an ffmpeg argument or filter value: "%.6f" without grouping, with
// a full stop whatever the locale ("1.500000", "-0.000000").
QString number(double value);

// Filter graphs longer than this many UTF-8 bytes go into a script file instead of the command
// line (a longer single argument, from 128 KiB on, cannot be passed at all).
inline constexpr qsizetype longGraphBytes = 32768;

// Runs one ffmpeg command through ProcessRunner, with `progress` fed from the command's own
// "-progress pipe:1" lines measured against `duration`. A graph after "-filter_complex", "-vf",
// "-af" or "-filter[:<stream>]" longer than longGraphBytes is written to
// "Morvane-filter-<UUID>.txt" in the private temporary folder and passed with
// "-filter_complex_script" or "-filter_script[:<stream>]"; the file is removed when the run
// ends. A command with a graph runs each graph on one filter thread. `environment` is laid over the
// process environment for the run. `onOutputsComplete` is called once when ffmpeg reports its
// outputs written whole, while it may still be exiting (ProcessRunner::run), for commands with
// "-progress pipe:1". Throws MorvaneError processFailed for a failed run (checkFinished()),
// CancelledError when the token was cancelled (also after a successful run), FileSystemError when
// the script cannot be written (before anything runs), and the runner's errors.
QCoro::Task<void> run(QString executable, QStringList arguments, CancellationTokenPtr token,
                      std::optional<double> duration = std::nullopt,
                      std::function<void(double)> progress = {},
                      std::map<QString, QString> environment = {},
                      std::function<void()> onOutputsComplete = {});

// Throws MorvaneError processFailed (`tool`, its status and words) for a run of ffmpeg that
// failed: a non-zero status, or an output that it could not write whole. ffmpeg 5.1 only logs a
// write that fails as an output is finished ("Error writing trailer of …", "Error closing file
// …", a full disk's usual way) and exits with 0 unless "-xerror" is given, which the runs leave
// out for what it refuses of ordinary recordings.
void checkFinished(const ProcessResult& result, const QString& tool = QStringLiteral("ffmpeg"));

// Moves a finished staged file over the destination (replacing it). Throws CancelledError when
// the token is cancelled, MorvaneError malformedProbeOutput for an empty staged file, and
// FileSystemError when it cannot be read or moved; the destination is untouched then and the
// staged file stays for the caller to remove.
void publish(const QString& staged, const QString& destination, const CancellationToken& token);

// Saves the frame of video stream `videoStreamIndex` at `time` seconds of `input` as a JPEG
// picture at `output` (replacing a file there). Throws MorvaneError invalidRange for a negative
// or non-finite time (before anything runs), outputMatchesInput when `output` is `input` under
// any name, frameUnavailable when ffmpeg wrote no picture (a time past the last frame), and the
// errors of run() and publish(). No staged file survives.
QCoro::Task<void> exportJPEG(QString executable, QString input, QString output, double time,
                             CancellationTokenPtr token, int videoStreamIndex = 0);

// Writes SRT text, already formatted, byte for byte as UTF-8 at `output`; `input` is the source
// video, only so that it is never overwritten. Throws MorvaneError invalidRange for an empty
// text, outputMatchesInput, and the errors of publish() and of writing the staged file.
void exportSRT(const QString& input, const QString& output, const QString& text,
               const CancellationToken& token);

} // namespace FFmpegExporter

} // namespace morvane
