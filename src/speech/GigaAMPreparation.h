#pragma once

#include "platform/CancellationToken.h"
#include "speech/GigaAMEnvironment.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace morvane {

// One preparation (GigaAMEnvironment::prepare) and what it created, so that a failure removes
// exactly that: the staging or published model folder and a runtime made by this run.
class GigaAMPreparation {
public:
    GigaAMPreparation(const GigaAMEnvironment& environment, GigaAMEnvironment::StageReporter stage,
                      CancellationTokenPtr token);

    QCoro::Task<GigaAMInstallation> run(std::optional<QString> preferredPython,
                                        std::optional<QString> preferredModels);

private:
    QCoro::Task<GigaAMInstallation> prepareLocked(std::optional<QString> preferredPython,
                                                  std::optional<QString> preferredModels);
    QCoro::Task<> makeRuntime(GigaAMInspection& inspection);
    QCoro::Task<> gatherModels(GigaAMInspection& inspection);
    // Whether a model file found on the machine is the published one; a copy that is not is
    // reported and downloaded instead.
    QCoro::Task<bool> verifiedCopy(QString copy, QString name);
    // Removes what a failed run created.
    void discard() const;

    const GigaAMEnvironment& environment;
    GigaAMEnvironment::StageReporter stage;
    CancellationTokenPtr token;
    std::optional<QString> folderToDiscard;
    std::optional<QString> createdPython;
    bool completed = false;
};

} // namespace morvane
