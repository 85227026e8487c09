#pragma once

#include <QString>

namespace morvane {

// One usable pair of a speech runtime and a model folder, as the shared registry lists it.
// Paths are absolute; the registry stores them as file URLs.
struct GigaAMInstallation {
    // The runtime's Python executable ("<runtime>/bin/python3").
    QString python;
    // The folder holding the two model files.
    QString models;

    // Two pairs are one when their Python identities and their resolved model folders agree, so
    // a pair written through a symbolic link or with a trailing "/" is the same pair.
    bool operator==(const GigaAMInstallation& other) const;

    // The executable's folder with symbolic links resolved, plus its own name, standardised.
    // The executable itself is not resolved: a virtual environment's "python3" is a link to the
    // interpreter it was made from, and two environments made from one interpreter stay apart.
    static QString pythonIdentity(const QString& python);

    // The path with every symbolic link resolved (as far as it exists), standardised, without a
    // trailing "/".
    static QString resolvedPath(const QString& path);
};

} // namespace morvane
