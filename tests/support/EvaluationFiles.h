#pragma once

#include "platform/Json.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace morvane::evaluation {

// The files of the evaluation sets: footage made once into a folder and data kept in
// tests/data/. Concurrent processes may make the same file at once: each makes a private staged
// name and renames it into place.

// Runs a program (ffmpeg, ImageMagick's convert) and waits up to ten minutes; throws
// std::runtime_error with its error output unless it exits with 0.
void runProgram(const QString& program, const QStringList& arguments);
// ffmpeg with the arguments after "-hide_banner -loglevel error -y", as runProgram runs it.
void runFfmpeg(const QStringList& arguments);

// `folder`/`name`, made by `make` (given the staged path, with the same extension) unless it
// exists.
QString made(const QString& folder, const QString& name,
             const std::function<void(const QString& staged)>& make);
// The same for a folder of files: `make` is given a staged folder that exists and is empty.
QString madeFolder(const QString& folder, const QString& name,
                   const std::function<void(const QString& staged)>& make);

// A JSON file of tests/data/ (`path` relative to it); throws when it cannot be read.
Json readDataFile(const QString& path);
// The names of the JSON files in a folder of tests/data/ (`folder` relative to it), without
// ".json", in name order.
QStringList dataFileNames(const QString& folder);

} // namespace morvane::evaluation
