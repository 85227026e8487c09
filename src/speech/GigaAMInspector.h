#pragma once

#include "platform/CancellationToken.h"
#include "speech/GigaAMInspection.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace morvane {

class GigaAMEnvironment;

// One inspection of the machine (GigaAMEnvironment::inspect): the candidates first, then the
// file index when something is still missing. Each Python identity is probed at most once
// across both passes.
class GigaAMInspector {
public:
    GigaAMInspector(const GigaAMEnvironment& environment, CancellationTokenPtr token);

    QCoro::Task<GigaAMInspection> run(std::optional<QString> preferredPython,
                                      std::optional<QString> preferredModels);

private:
    void inspectFiles(const QStringList& folders);
    QCoro::Task<> inspectPythons(const QStringList& pythons);
    // Adds the index's hits to the two lists; a failing index becomes a diagnostic.
    QCoro::Task<> addIndexedCandidates(QStringList& folders, QStringList& pythons);
    // An interpreter named by the index is run only when it lies in the user's home or the
    // shared root and its environment belongs to the user.
    bool trustedIndexedPython(const QString& environmentFolder) const;

    const GigaAMEnvironment& environment;
    CancellationTokenPtr token;
    GigaAMInspection inspection;
    QSet<QString> tried;
    // Found by the index and not to be run.
    QSet<QString> untrusted;
};

} // namespace morvane
