#include "export/editing/ExportFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace morvane::ExportFileNames {

namespace {

QString joined(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

// The room a stem with an ending leaves for the free-name numbering and the extension
// ("_1234.mpeg").
constexpr qsizetype numberingRoomBytes = 16;

// `stem` shortened at its end, on a boundary between user-perceived characters, until it and
// `tailBytes` more bytes fit maximumNameBytes.
QString shortened(const QString& stem, qsizetype tailBytes) {
    const qsizetype room = maximumNameBytes - tailBytes;
    if (stem.toUtf8().size() <= room)
        return stem;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype boundary = graphemes.toNextBoundary(); boundary > 0;
         boundary = graphemes.toNextBoundary()) {
        bytes += QStringView(stem).sliced(kept, boundary - kept).toUtf8().size();
        if (bytes > room)
            break;
        kept = boundary;
    }
    return stem.left(kept);
}

} // namespace

QString fittingName(const QString& stem, const QString& tail) {
    return shortened(stem, tail.toUtf8().size()) + tail;
}

QString stemWithEnding(const QString& name, const QString& ending) {
    return shortened(name, ending.toUtf8().size() + numberingRoomBytes) + ending;
}

QString nameKey(const QString& name) {
    return name.normalized(QString::NormalizationForm_C).toLower();
}

QString availableOutputPath(const QString& folder, const QString& stem, const QString& extension,
                            const std::set<QString>& reserved) {
    const auto isFree = [&](const QString& name) {
        return !QFileInfo::exists(joined(folder, name)) && !reserved.contains(nameKey(name));
    };
    QString name = fittingName(stem, u'.' + extension);
    for (int counter = 2; !isFree(name); ++counter)
        name = fittingName(stem, u'_' + QString::number(counter) + u'.' + extension);
    return joined(folder, name);
}

QString availableFramePath(const QString& folder, const QString& stem) {
    QString name = fittingName(stem, QStringLiteral(".jpg"));
    for (int counter = 2; QFileInfo::exists(joined(folder, name)); ++counter)
        name = fittingName(stem, u'_' + QString::number(counter) + QStringLiteral(".jpg"));
    return joined(folder, name);
}

std::optional<QString> withExtension(const QString& path, const QString& extension) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0 || dot == name.size() - 1) {
        QString completed = path;
        if (!completed.endsWith(u'.'))
            completed += u'.';
        return completed + extension;
    }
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
