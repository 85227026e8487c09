/*
 * Writes UUIDs in upper case and parses them strictly, checking the layout before Qt sees the
 * text.
 */
#include "platform/Uuid.h"

#include <cctype>

namespace morvane::Uuid {

QString text(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString label(const QUuid& id) {
    return id.toString(QUuid::Id128).toUpper();
}

std::optional<QUuid> parse(const QString& text) {
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // isxdigit() is defined only for unsigned char values and EOF, so non-ASCII characters are
        // replaced by 0, which fails.
        if (dash ? c != u'-' : !isxdigit(c.unicode() < 128 ? c.unicode() : 0))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString() also returns a null id on failure, so null is accepted only when the text
    // spells it.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace morvane::Uuid
