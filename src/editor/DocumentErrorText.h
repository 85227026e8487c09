#pragma once

#include <QString>

#include <exception>

namespace morvane {

// The Russian sentences of the alerts that opening and saving a document show. The technical
// detail behind each (ffprobe's output, the JSON decoder's words, the member that failed) goes
// to the log, where a bug report can quote it, not into the alert.
namespace DocumentErrorText {

// A file that could not be opened as a video: "Выберите локальный видеофайл." when it is no
// video the editor can read (ffprobe refused it, the media engine found no picture), the error's
// own sentence for a missing tool, a probe answer it cannot read or a program it cannot start.
QString videoOpening(const QString& path, const std::exception& error);

// A project file that could not be opened: the reason it could not be read (with its path), or
// "Проект повреждён или создан в неподдерживаемой версии." for any text it cannot take.
QString projectOpening(const QString& path, const std::exception& error);

// A project that could not be written: the reason with the file's path, or the sentence for a
// number that a project file cannot hold.
QString projectSaving(const QString& path, const std::exception& error);

} // namespace DocumentErrorText

} // namespace morvane
