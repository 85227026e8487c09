#pragma once

#include "tools/MediaTools.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace morvane::test {

// The real ffmpeg behind a script that logs every run's arguments, a line "--" after each.
class LoggedFFmpeg {
public:
    LoggedFFmpeg();

    // The script's path.
    const QString& path() const { return script; }

    // The located tools with ffmpeg replaced by the script.
    MediaTools tools() const;

    // The arguments of each run so far.
    std::vector<QStringList> runs() const;

private:
    QTemporaryDir folder;
    QString script;
};

} // namespace morvane::test
