#pragma once

#include <QString>

namespace morvane {

// The per-user installation of the program: every version in a folder of its own and one link
// "current" that names the version in use:
//
//   <root>/versions/<version>/bin/morvane, share/morvane/…   (an installation prefix each)
//   <root>/current -> versions/<version>
//
// The program is started as <root>/current/bin/morvane. A new version is moved into its folder
// first and "current" is then replaced by one rename, so a start at any moment finds either
// the old version or the new one, complete. The folders of earlier versions stay, so a
// program still running from one keeps its files.
class UpdateInstallLayout {
public:
    explicit UpdateInstallLayout(QString root);

    // ~/.local/share/Morvane.
    static QString defaultRoot();

    const QString& root() const { return rootFolder; }
    QString versionsFolder() const;
    QString versionFolder(const QString& version) const;
    QString currentLink() const;
    // <root>/current/bin/morvane.
    QString currentProgram() const;
    // The version "current" names; empty when there is no such link.
    QString currentVersion() const;

    // Moves the unpacked top folder of an update archive into versions/<version> (replacing
    // an earlier folder of that version) and points "current" at it. `version` must be usable
    // as one folder name. Every failure is an UpdateError and leaves "current" unchanged.
    void install(const QString& unpackedFolder, const QString& version) const;

private:
    QString rootFolder;
};

} // namespace morvane
