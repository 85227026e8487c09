/*
 * Reads the clipboard as file paths and a picture, and turns a picture into a PNG file that can
 * serve as a media source. For a pasted picture the steps run in this order: read collects the
 * contents, pngData encodes the image, and storePicture writes the bytes and returns the path.
 */
#include "media/editing/VideoMediaClipboard.h"

#include "platform/Uuid.h"
#include "tools/AtomicFile.h"
#include "tools/FileSystemError.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace morvane {

namespace {

// The list the GNOME file managers put on the clipboard: "copy" or "cut", then one URL a line.
const QString gnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

// Of repeated paths the first stays, so the order of the source list holds.
void addLocalFile(QStringList& files, const QUrl& url) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty() && !files.contains(url.toLocalFile()))
        files.append(url.toLocalFile());
}

} // namespace

VideoMediaClipboard VideoMediaClipboard::read() {
    VideoMediaClipboard contents;
    if (!qGuiApp)
        return contents;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return contents;
    if (data->hasUrls())
        for (const QUrl& url : data->urls())
            addLocalFile(contents.files, url);
    // The fallback is used only when the uri list gave no local file.
    if (contents.files.isEmpty() && data->hasFormat(gnomeCopiedFiles)) {
        const QStringList lines =
            QString::fromUtf8(data->data(gnomeCopiedFiles)).split(u'\n', Qt::SkipEmptyParts);
        // Starts at 1 because the first line is the verb, not a URL.
        for (qsizetype i = 1; i < lines.size(); ++i)
            addLocalFile(contents.files, QUrl(lines[i].trimmed()));
    }
    if (data->hasImage())
        contents.image = qvariant_cast<QImage>(data->imageData());
    return contents;
}

QString VideoMediaClipboard::importedMediaFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Morvane/ImportedMedia");
}

QString VideoMediaClipboard::storePicture(const QByteArray& png) {
    const QString folder = importedMediaFolder();
    std::error_code error;
    // With the error_code overload a failure can leave as FileSystemError below. A folder that
    // already exists is no error.
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throw FileSystemError(folder, error.value());
    const QString path = folder + u'/' + Uuid::text(QUuid::createUuid()) + QStringLiteral(".png");
    AtomicFile::write(path, png);
    return path;
}

QByteArray VideoMediaClipboard::pngData(const QImage& image) {
    QByteArray png;
    if (image.isNull())
        return png;
    QBuffer buffer(&png);
    // A failed save gives an empty array instead of the bytes written so far, so callers need to
    // test only for emptiness.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace morvane
