#include "platform/FilterGraphText.h"

namespace morvane::FilterGraphText {

QString escapeLevel(const QString& text, const QString& specials) {
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool atEnd = i == 0 || i == text.size() - 1;
        const bool whiteSpace = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        if (c == u'\\' || c == u'\'' || specials.contains(c) || (whiteSpace && atEnd))
            out += u'\\';
        out += c;
    }
    return out;
}

QString optionValue(const QString& text) {
    return escapeLevel(escapeLevel(text, QStringLiteral(":")), QStringLiteral("[],;"));
}

} // namespace morvane::FilterGraphText
