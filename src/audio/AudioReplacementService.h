#pragma once

#include <QString>
#include <QUrl>

namespace morvane {

// The audio-replacement service's file identity, which the audio engine, speed effects and the
// webcam compare to recognise unchanged recordings.
namespace AudioReplacementService {

// "path:size:modified": the path with links resolved and standardised, the size in bytes ("-1"
// when unknown) and the modification time in seconds since 1970 as the shortest text that reads
// back, always with a fraction ("0.0" when unknown). Reads metadata only; the text is only ever
// compared, never parsed. Throws AudioReplacementError "Нужен локальный аудиофайл." for a URL
// that is no local file and "Аудиофайл не найден." for anything but a regular file, and
// FileSystemError when the file cannot be examined (a missing file: ENOENT).
QString identity(const QUrl& url);

} // namespace AudioReplacementService

} // namespace morvane
