#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace morvane {

// The program's command line split into options and files. Every argument is a file except
// those that begin with a dash, which are options unless a file of that name exists or they
// follow "--"; so a video named "-Фильм.avi" opens instead of being refused as an unknown option.
struct LaunchArguments {
    // The program's name, then the options, for Qt's command-line parser.
    QStringList options;
    // The files in the order given, made absolute, as the file system spells them.
    QList<QByteArray> files;

    // `arguments` as the system passed them (the program's name first); relative files are
    // taken from `workingFolder`.
    static LaunchArguments read(const QList<QByteArray>& arguments,
                                const QByteArray& workingFolder);
};

} // namespace morvane
