/*
 * Builds a failed member's path from the inside out: each enclosing level returns a new error with
 * its key or index put in front and the reason kept.
 */
#include "platform/JsonError.h"

namespace morvane {

JsonError::JsonError(std::string path, std::string reason)
    : memberPath(std::move(path)), why(std::move(reason)) {}

QString JsonError::errorDescription() const {
    const QString where =
        memberPath.empty() ? QStringLiteral("документ") : QString::fromStdString(memberPath);
    return QStringLiteral("Неверные данные (%1): %2").arg(where, QString::fromStdString(why));
}

JsonError JsonError::insideMember(const std::string& key) const {
    if (memberPath.empty())
        return {key, why};
    // An index follows without a dot: key "a" before "[0].end" gives "a[0].end", before "end"
    // gives "a.end".
    return {key + (memberPath.front() == '[' ? "" : ".") + memberPath, why};
}

JsonError JsonError::insideElement(std::size_t index) const {
    const std::string element = "[" + std::to_string(index) + "]";
    if (memberPath.empty())
        return {element, why};
    return {element + (memberPath.front() == '[' ? "" : ".") + memberPath, why};
}

} // namespace morvane
