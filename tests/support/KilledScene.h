#pragma once

#include <QProcess>
#include <QString>

#include <map>

#include <sys/types.h>

namespace morvane::test {

// One test of this program run again in a child process: a scene of the editor at work that a
// test kills, to see what a killed editor leaves behind and what the next start removes. The
// scene keeps its temporary folder and its cache (the ledgers of staged files) where the test
// says, so that the test can look into them and reclaim from them.
class KilledScene {
public:
    // Starts the scene test `test` ("Suite.Name") with `values` in its environment (read back
    // with value()), TMPDIR at `temporary` and XDG_CACHE_HOME at `cache`.
    KilledScene(const QString& test, const std::map<QString, QString>& values,
                const QString& temporary, const QString& cache);
    // Kills the scene if it still runs, and removes the home the killed program could not.
    ~KilledScene();
    KilledScene(const KilledScene&) = delete;
    KilledScene& operator=(const KilledScene&) = delete;

    bool isStarted() const { return started; }
    pid_t processId() const { return process; }
    // SIGKILL, then waits for its end; false when it did not end.
    bool kill();

    // In the scene's own test: false when this process runs no scene (the test skips then);
    // else its temporary and cache folders are moved where the driving test asked.
    static bool enter();
    // A value the driving test gave the scene.
    static QString value(const QString& name);

private:
    QProcess child;
    bool started = false;
    pid_t process = 0;
};

} // namespace morvane::test
