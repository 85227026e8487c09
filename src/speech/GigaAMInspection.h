#pragma once

#include "speech/GigaAMInstallation.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace morvane {

// What one search of the machine found: the first Python that passed the probe, the first
// folder holding both model files, and the first readable copy of each model file anywhere
// among the candidates (links resolved), with texts about the candidates that failed.
struct GigaAMInspection {
    std::optional<QString> python;
    std::optional<QString> models;
    // Model file name → resolved path of its first readable copy; may hold copies even when no
    // single folder holds both files.
    std::map<QString, QString> files;
    // In the order they arose.
    QStringList diagnostics;

    bool ready() const { return python && models; }
    // The pair of python and models when ready.
    std::optional<GigaAMInstallation> installation() const;
};

} // namespace morvane
