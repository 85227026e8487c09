#include "support/LoggedFFmpeg.h"

#include "tools/ToolLocator.h"

#include <QFile>

#include <gtest/gtest.h>

namespace morvane::test {

LoggedFFmpeg::LoggedFFmpeg() {
    script = folder.filePath(QStringLiteral("ffmpeg"));
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Runs side by side (the parts of a join) log under a lock: bash writes each line on its
    // own, so their lines would otherwise interleave.
    file.write("#!/bin/bash\n{ flock 9; printf '%s\\n' \"$@\" -- >&9; } 9>> \"$0.log\"\nexec '" +
               QFile::encodeName(*ToolLocator::locateMediaTools().ffmpeg) + "' \"$@\"\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

MediaTools LoggedFFmpeg::tools() const {
    MediaTools tools = ToolLocator::locateMediaTools();
    tools.ffmpeg = script;
    return tools;
}

std::vector<QStringList> LoggedFFmpeg::runs() const {
    QFile log(script + QStringLiteral(".log"));
    std::vector<QStringList> result(1);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
        if (line == u"--")
            result.emplace_back();
        else if (!line.isEmpty())
            result.back() << line;
    }
    result.pop_back();
    return result;
}

} // namespace morvane::test
