#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace morvane {

// An update archive: a gzip-compressed tar file holding one top folder with the program at
// "bin/morvane" (and the rest of an installation prefix beside it). The system's tar unpacks
// it, but only after its listing has shown that nothing in it can land outside that folder:
// only folders, plain files and symbolic links; no absolute name and no "." or ".." piece;
// every name inside the one top folder; every link target relative and free of "..", so that
// no link, nor a chain of links, points above the link's own folder.
class UpdateArchive {
public:
    // The program inside the top folder.
    static inline const QString programPath = QStringLiteral("bin/morvane");

    // Checks a listing written by listArguments(); returns the top folder's name. A listing
    // that breaks a rule above is an UpdateError.
    static QString checkListing(const QByteArray& listing);

    static QStringList listArguments(const QString& archive);
    static QStringList extractArguments(const QString& archive, const QString& destination);

    // Lists, checks and unpacks `archive` into the empty folder `destination`; returns the path
    // of the unpacked top folder, which holds the program. Every failure is an UpdateError.
    static QCoro::Task<QString> unpack(QString archive, QString destination);
};

} // namespace morvane
