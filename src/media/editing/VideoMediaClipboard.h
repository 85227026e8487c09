#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace morvane {

// What the clipboard offers for a new media overlay: the local files a file manager copied (in
// its order) and a copied picture such as a screenshot. Either may be empty.
struct VideoMediaClipboard {
    QStringList files;
    QImage image;

    // The system clipboard as it is now (QGuiApplication::clipboard); empty without a GUI
    // application. Local file URLs come from the standard uri list and from the list the GNOME
    // file managers write; other URLs are left out. GUI thread only.
    static VideoMediaClipboard read();

    // The folder pasted pictures are kept in: the user's data folder + "/Morvane/ImportedMedia".
    static QString importedMediaFolder();
    // Writes `png` atomically as a new file named by a new id (its 36-character upper-case
    // text + ".png") in importedMediaFolder(), creating the folder with its parents; the path
    // written. Throws FileSystemError when the folder cannot be made or the file written.
    static QString storePicture(const QByteArray& png);
    // The picture encoded as PNG; empty when it cannot be encoded.
    static QByteArray pngData(const QImage& image);
};

} // namespace morvane
