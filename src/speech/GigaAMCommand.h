#pragma once

#include "platform/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>

namespace morvane {

// The runner of the speech runtime's set-up programs (the runtime's Python for its probe, the
// file index, uv, tar). Unlike ProcessRunner it has a hard time limit and tells a program
// stopped by a signal by that signal's number.
namespace GigaAMCommand {

// At most this many of the newest bytes of output are kept.
inline constexpr qsizetype outputLimit = 262'144;

struct Result {
    // The exit code after a normal exit, or the number of the signal that ended the program.
    int code = 0;
    // Standard output and standard error as the program interleaved them: the last
    // outputLimit bytes, decoded as UTF-8 (invalid sequences, also one cut at the start of the
    // kept window, become replacement characters).
    QString output;
};

// Runs `executable` (an absolute path; no search, no shell) with `arguments`, standard input
// from /dev/null and one pipe as both standard output and standard error. The environment is
// this process's own without PYTHONPATH, PYTHONHOME, VIRTUAL_ENV and CONDA_PREFIX, with
// PYTHONDONTWRITEBYTECODE, HF_HUB_OFFLINE and TRANSFORMERS_OFFLINE set to "1", then
// `environment` laid over it (its entries win, also for the removed names).
//
// The program gets SIGTERM `timeout` seconds after its start and SIGKILL 2 s later if it still
// runs. A descendant that keeps the pipe open after the program has ended is read for 2 more
// seconds at most, so a run never waits forever. A failing, crashing or stopped program is no
// error: its Result comes back.
//
// Throws CancelledError when `token` is already cancelled (nothing starts); from the start on
// only the time limit stops the program. Throws ProcessLaunchError when the program cannot be
// started. Each run blocks one thread of a pool of the runner's own for the program's life; the
// awaiting coroutine is suspended meanwhile.
QCoro::Task<Result> run(QString executable, QStringList arguments,
                        std::map<QString, QString> environment, double timeout,
                        CancellationTokenPtr token);

} // namespace GigaAMCommand

} // namespace morvane
