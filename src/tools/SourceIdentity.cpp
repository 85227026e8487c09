/*
 * Fingerprints a file by hashing its file-system attributes, not its contents. The throwing
 * function does the work; the other two turn its failure into none or false.
 */
#include "tools/SourceIdentity.h"

#include "platform/FileFacts.h"
#include "platform/crypto/Digest.h"
#include "tools/SourceIdentityError.h"

#include <exception>
#include <optional>

namespace morvane::TrackingReprojection {

QString sourceIdentity(const QString& path) {
    const std::optional<FileFacts> facts = FileFacts::read(path);
    if (!facts)
        throw SourceIdentityError(path);
    // The separators keep neighbouring numbers apart: device 1 with inode 23 gives "1|23", device
    // 12 with inode 3 gives "12|3".
    const QString text = facts->resolvedPath + u'|' + QString::number(facts->device) + u'|' +
                         QString::number(facts->inode) + u'|' + QString::number(facts->size) +
                         u'|' + facts->modificationTimeText();
    return Digest::sha256(text.toUtf8());
}

std::optional<QString> readableSourceIdentity(const std::optional<QString>& path) {
    if (!path)
        return std::nullopt;
    try {
        return sourceIdentity(*path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool hasSourceIdentity(const QString& path, const QString& identity) {
    // An absent identity equals no string, not even an empty one, so an unreadable file gives
    // false.
    return readableSourceIdentity(path) == identity;
}

} // namespace morvane::TrackingReprojection
