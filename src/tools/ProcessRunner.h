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

// The one way the system runs an outside program (ffmpeg, ffprobe, the speech worker, set-up
// checks).
namespace ProcessRunner {

inline const QString workFolderPrefix = QStringLiteral("Morvane-process-");

// Starts `executable` (an absolute path; no search) with `arguments` and no shell, standard
// input from /dev/null and both outputs captured into files of a work folder
// "Morvane-process-<UUID>" in the private temporary folder; waits for it without blocking the
// thread (which must run an event loop) and returns its status and whole output. A non-zero
// status is no error. The work folder is gone when the run ends, whatever the outcome.
//
// `environment` is laid over the current process environment; its values win.
//
// Progress is read while the program runs, every 150 ms, only when `onProgress` is set and
// `progressDuration` is above 0: ffmpeg's "out_time_us=" lines on standard output measured
// against that duration, or with `textProgress` the lines of standard error, where
// "progress = <n>%" counts as well. `onProgress` gets fractions in 0…0.99 (never 1), one call
// at a time and in order, on the thread that runs this coroutine (the caller's), and never after
// the run has ended. The last 150 ms of output may go unreported.
//
// `onOutputsComplete`, when set, is called once on that thread as soon as the progress output
// (standard output, standard error with `textProgress`) holds ffmpeg's closing line
// "progress=end" (run with "-progress pipe:1"), which ffmpeg writes after its outputs are written
// whole: the files may be read from then on while the program still exits. It is never called
// for a program that ends without that line, nor after the run ended.
//
// When `token` is cancelled the child gets SIGTERM at once and SIGKILL 2 s later if it still
// runs; the run then throws CancelledError, whatever the status. A token cancelled before the
// start means nothing is launched. A program that cannot be started throws ProcessLaunchError;
// a work folder that cannot be made, or one without room left once the program ended (its
// captures may be cut short), throws TemporaryFolderError. There is no time-out.
QCoro::Task<ProcessResult>
run(QString executable, QStringList arguments, CancellationTokenPtr token,
    std::map<QString, QString> environment = {},
    std::optional<double> progressDuration = std::nullopt, bool textProgress = false,
    std::function<void(double)> onProgress = {}, std::function<void()> onOutputsComplete = {});

} // namespace ProcessRunner

} // namespace morvane
