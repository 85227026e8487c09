#pragma once

#include "platform/DescribedError.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace morvane {

// The private per-user temporary folder: $TMPDIR (default /tmp) + "/morvane-" + uid. Every
// work folder, cache and proxy that would go into "the temporary folder" goes here, because
// /tmp is shared by all users. The folder is made with mode 0700; an existing one must be a
// real directory (not a link), owned by this user, with mode 0700, or it is refused.
class TemporaryFolderError : public DescribedError {
public:
    TemporaryFolderError(QString path, QString reason);
    // The folder at `path` has no room left: its disk is full or the user's quota is spent.
    static TemporaryFolderError full(QString path);
    QString errorDescription() const override;

private:
    QString path;
    QString reason;
    bool noRoom = false;
};

// A folder named by TemporaryFolder::ownedName inside the private temporary folder, removed with
// everything in it when the value is destroyed. Move-only.
class WorkFolder {
public:
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    const QString& path() const { return folder; }
    QString filePath(const QString& name) const { return folder + u'/' + name; }

    // Throws TemporaryFolderError::full when not one more byte can be written into the folder.
    // A program whose output is captured in a file here loses what did not fit without a word,
    // so a capture is trusted only once this passed after the program ended.
    void checkRoom() const;

private:
    friend class TemporaryFolder;
    explicit WorkFolder(QString path) : folder(std::move(path)) {}
    void remove();

    QString folder;
};

class TemporaryFolder {
public:
    // The checked private folder under $TMPDIR. Throws TemporaryFolderError.
    static QString path();

    // The same rule under another base folder.
    static QString pathIn(const QString& base);

    // A new empty work folder (mode 0700) in the private folder, named by ownedName().
    static WorkFolder makeWorkFolder(const QString& prefix);

    // The name of a new work item of this process: prefix + "p" + process id + "-" + new
    // upper-case UUID, so that a later run can tell the items of a process that has ended
    // (killed before it could remove them) from those of one that still runs. Prefixes begin
    // with "Morvane" and end with "-".
    static QString ownedName(const QString& prefix);

    // The process that made a work item named by ownedName() (an extension may follow the
    // UUID); none for any other name.
    static std::optional<pid_t> owner(const QString& name);
};

} // namespace morvane
