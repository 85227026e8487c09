/*
 * Pins this build to one update channel and tests offered releases against it. The constructor
 * reads the information dictionary and throws at the first value that does not fit, so
 * construction finishes only with a feed address and key that passed the checks. validate() then
 * compares an offered release with the server and archive naming of that channel. Both refuse by
 * exception, and a normal return means acceptance.
 */
#include "app/UpdateConfiguration.h"

#include "app/UpdatePolicyError.h"
#include "platform/update/UpdateHost.h"
#include "platform/update/UpdateSignature.h"

#include <QStringList>

#include <algorithm>

namespace morvane {

namespace {

[[noreturn]] void refuse(UpdatePolicyError::Case value) {
    throw UpdatePolicyError(value);
}

bool isString(const QVariant& value) {
    return value.isValid() && value.typeId() == QMetaType::QString;
}

// Tests the stored type because toLongLong() would also convert the text "1", which the major
// version check has to refuse.
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// hasQuery() and hasFragment() are true even for a bare "?" or "#" with nothing after it.
bool hasExtras(const QUrl& url) {
    return !url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() ||
           url.hasFragment();
}

} // namespace

QString UpdateConfiguration::archiveSuffix() {
#if defined(__x86_64__)
    return QStringLiteral("-x86_64.tar.gz");
#elif defined(__aarch64__)
    return QStringLiteral("-aarch64.tar.gz");
#else
#error "The update channel has archives for x86_64 and aarch64 only."
#endif
}

UpdateConfiguration::UpdateConfiguration(const QVariantMap& info, bool, UpdateServer server)
    : server(std::move(server)) {
    using Case = UpdatePolicyError::Case;
    const QVariant profile = info.value(profileKey);
    if (!isString(profile))
        refuse(Case::configuration);
    const QVariant identifier = info.value(bundleIdentifierKey);
    if (!isString(identifier))
        refuse(Case::configuration);
    const QVariant feed = info.value(UpdateHost::feedURLKey);
    if (!isString(feed))
        refuse(Case::configuration);
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(feed.toString(), QUrl::StrictMode);
    if (feed.toString().isEmpty() || !url.isValid())
        refuse(Case::configuration);
    const QVariant key = info.value(UpdateHost::publicKeyKey);
    if (!isString(key) || UpdateSignature::publicKeyBytes(key.toString()).isEmpty())
        refuse(Case::configuration);
    const QVariant major = info.value(majorKey);
    if (!isInteger(major) || major.toLongLong() != 1)
        refuse(Case::configuration);
    if (hasExtras(url))
        refuse(Case::configuration);
    if (profile.toString() != u"stable")
        refuse(Case::configuration);
    if (identifier.toString() != u"local.brisel.morvane")
        refuse(Case::configuration);
    // `this->` is needed: plain `server` names the constructor's parameter, which has already been
    // moved into the member.
    if (!this->server.serves(url) || url.path(QUrl::FullyDecoded) != feedPath)
        refuse(Case::configuration);
    feedURL = url;
    publicKey = key.toString();
    isQA = false;
}

void UpdateConfiguration::validate(const QString& version, bool majorUpgrade,
                                   const std::optional<QUrl>& archiveURL) const {
    using Case = UpdatePolicyError::Case;
    // Empty parts are kept so that "1.2." gives three pieces and is refused for the empty last
    // one. "1.4.0" passes; "1.4", "2.0.0" and "01.4.0" are refused, the last because the first
    // piece is compared as text.
    const QStringList pieces = version.split(u'.', Qt::KeepEmptyParts);
    if (majorUpgrade || pieces.size() != 3)
        refuse(Case::majorUpgrade);
    for (const QString& piece : pieces)
        if (piece.isEmpty() ||
            !std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.isNumber(); }))
            refuse(Case::majorUpgrade);
    if (pieces.front() != u"1")
        refuse(Case::majorUpgrade);

    if (!archiveURL)
        refuse(Case::archive);
    const QUrl& url = *archiveURL;
    if (hasExtras(url) || !server.serves(url))
        refuse(Case::archive);
    const QString path = url.path(QUrl::FullyDecoded);
    // For "/releases/trombalka/Trombalka-1.4.0-x86_64.tar.gz" the last slash is at 19 and the 19
    // characters before it are the folder, so an archive in a subfolder is refused.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || path.left(slash) != archiveFolder)
        refuse(Case::archive);
    const QString name = path.mid(slash + 1);
    // The hyphen after the version ends the prefix and also begins the suffix. With it in the
    // prefix, version 1.4.0 does not match an archive of 1.4.01.
    if (!name.startsWith(QStringLiteral("Trombalka-") + version + u'-') ||
        !name.endsWith(archiveSuffix()))
        refuse(Case::archive);
    // A path with any percent-encoded character is refused.
    if (url.path(QUrl::FullyEncoded) != path)
        refuse(Case::archive);
}

} // namespace morvane
