/*
 * Finds unused paths for exported files and checks the extension of a path chosen in a save panel.
 * Both searches probe the disk with numbered names until one is free, and availableOutputPath also
 * consults names the caller has reserved. No file is created here, so a returned path is free only
 * as of the check.
 */
#include "export/editing/ExportFileNames.h"

#include "platform/FileNameFit.h"

#include <QDir>
#include <QFileInfo>

namespace morvane::ExportFileNames {

namespace {

QString joined(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

// The room a stem with an ending leaves for the free-name numbering and the extension
// ("_1234.mpeg").
constexpr qsizetype numberingRoomBytes = 16;

} // namespace

QString stemWithEnding(const QString& name, const QString& ending) {
    // The ending is measured in UTF-8 bytes because the limit is in bytes: a Cyrillic letter
    // counts as two.
    return FileNameFit::cutToUtf8Bytes(name, FileNameFit::maximumNameBytes -
                                                 ending.toUtf8().size() - numberingRoomBytes) +
           ending;
}

QString nameKey(const QString& name) {
    return name.normalized(QString::NormalizationForm_C).toLower();
}

QString availableOutputPath(const QString& folder, const QString& stem, const QString& extension,
                            const std::set<QString>& reserved) {
    const auto isFree = [&](const QString& name) {
        // The set must hold nameKey() results: a raw "Clip.mp4" in it would never match the key
        // "clip.mp4".
        return !QFileInfo::exists(joined(folder, name)) && !reserved.contains(nameKey(name));
    };
    QString name = FileNameFit::fittingName(stem, u'.' + extension);
    // Each try starts from the original stem, so "clip_2.mp4" is followed by "clip_3.mp4", not
    // "clip_2_3.mp4".
    for (int counter = 2; !isFree(name); ++counter)
        name = FileNameFit::fittingName(stem, u'_' + QString::number(counter) + u'.' + extension);
    return joined(folder, name);
}

QString availableFramePath(const QString& folder, const QString& stem) {
    QString name = FileNameFit::fittingName(stem, QStringLiteral(".jpg"));
    for (int counter = 2; QFileInfo::exists(joined(folder, name)); ++counter)
        name = FileNameFit::fittingName(stem,
                                        u'_' + QString::number(counter) + QStringLiteral(".jpg"));
    return joined(folder, name);
}

std::optional<QString> withExtension(const QString& path, const QString& extension) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0 || dot == name.size() - 1) {
        // Both "clip" and "clip." become "clip.mp4", and ".clip" becomes ".clip.mp4".
        QString completed = path;
        if (!completed.endsWith(u'.'))
            completed += u'.';
        return completed + extension;
    }
    // Only the text after the last dot counts, so "take.1" is refused for "mp4".
    if (name.mid(dot + 1).compare(extension, Qt::CaseInsensitive) == 0)
        return path;
    return std::nullopt;
}

QString wrongExtensionTitle() {
    return QStringLiteral("Неподходящее расширение файла");
}

QString wrongExtensionMessage(const QString& extension) {
    return QStringLiteral("Этот экспорт сохраняет файл «.") + extension +
           QStringLiteral("». Укажите имя с расширением .") + extension +
           QStringLiteral(" или без расширения.");
}

} // namespace morvane::ExportFileNames
