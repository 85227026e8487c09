#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace morvane {

// What the shell needs of the update channel: the two menu items, the start with the list of
// what blocks an installation, and the quit check. The update controller provides it.
class UpdateMenuModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "Проверить обновления…", or "Установить загруженное обновление…" while a downloaded
    // update waits.
    virtual QString checkTitle() const = 0;
    virtual bool canUseCheck() const = 0;
    virtual void checkForUpdates() = 0;
    virtual bool canConfigureAutomaticChecks() const = 0;
    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool enabled) = 0;

    // Starts the channel once per process; later calls are ignored. `blockers` lists what keeps
    // an installation from running now.
    virtual void start(std::function<QStringList()> blockers) = 0;
    // What the channel calls to bring the user to the running work.
    virtual void setShowCurrentWork(std::function<void()> show) = 0;
    // False while an installation waits for work to finish (the channel has told the user).
    virtual QCoro::Task<bool> mayTerminateForUpdate() = 0;

Q_SIGNALS:
    // Any of the values above changed.
    void changed();
};

} // namespace morvane
