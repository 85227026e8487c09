#pragma once

#include <QByteArray>
#include <QString>

namespace morvane::test {

// A tmpfs of 64 KiB mounted on `folder` (made when missing) for the object's lifetime and
// detached again afterwards: a real full disk. Mounting needs root (CI runs as root); a test
// that cannot mount skips itself with why().
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return mounted; }
    // Why the mount failed.
    QString why() const;
    // What a job that met the full disk while writing `file` for the user tells the user.
    static QString sentence(const QString& file);

private:
    QByteArray path;
    bool mounted = false;
    int failure = 0;
};

} // namespace morvane::test
