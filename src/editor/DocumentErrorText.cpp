/*
 * Turns a caught exception into the sentence an alert shows. Each entry point first logs the
 * technical text, then tests the exception's dynamic type from the special cases to a general
 * fallback, so the order of the tests decides which sentence wins.
 */
#include "editor/DocumentErrorText.h"

#include "core/MorvaneError.h"
#include "platform/JsonError.h"
#include "platform/av/MediaError.h"
#include "tools/FileSystemError.h"

#include <QtGlobal>

namespace morvane {

namespace {

// What the user reads leaves out a failed program's own words: the log keeps them.
void log(const char* what, const QString& path, const std::exception& error) {
    // Only a DescribedError carries details; for other exceptions the log line ends after what().
    const auto* known = dynamic_cast<const DescribedError*>(&error);
    const QString details = known ? known->details() : QString();
    qWarning("%s %s: %s%s%s", what, qUtf8Printable(path), error.what(),
             details.isEmpty() ? "" : "\n", qUtf8Printable(details));
}

QString described(const std::exception& error, const QString& otherwise) {
    if (const auto* known = dynamic_cast<const DescribedError*>(&error))
        return known->errorDescription();
    return otherwise;
}

} // namespace

QString DocumentErrorText::videoOpening(const QString& path, const std::exception& error) {
    log("Cannot open the video", path, error);
    const QString notAVideo = MorvaneError(MorvaneError::Case::unsupportedFile).errorDescription();
    // A failed process is worded as an unsupported file; the other cases keep their own sentence.
    if (const auto* known = dynamic_cast<const MorvaneError*>(&error))
        return known->errorCase() == MorvaneError::Case::processFailed ? notAVideo
                                                                       : known->errorDescription();
    // Tested ahead of the general fallback, so a JSON failure here is always worded as a malformed
    // probe answer.
    if (dynamic_cast<const JsonError*>(&error))
        return MorvaneError(MorvaneError::Case::malformedProbeOutput).errorDescription();
    if (dynamic_cast<const av::MediaError*>(&error))
        return notAVideo;
    return described(error, notAVideo);
}

QString DocumentErrorText::projectOpening(const QString& path, const std::exception& error) {
    log("Cannot open the project", path, error);
    // Only a file system error keeps its own reason; the rest, JSON errors included, become the
    // invalid project sentence.
    if (const auto* unreadable = dynamic_cast<const FileSystemError*>(&error))
        return unreadable->errorDescription();
    return MorvaneError(MorvaneError::Case::invalidProject).errorDescription();
}

QString DocumentErrorText::projectSaving(const QString& path, const std::exception& error) {
    log("Cannot save the project", path, error);
    if (dynamic_cast<const JsonError*>(&error))
        return QStringLiteral("В проекте есть число, которое нельзя записать в файл.");
    // The sentence with the path is used only when the error brings no description of its own.
    return described(error, QStringLiteral("Не удалось записать файл «%1».").arg(path));
}

} // namespace morvane
