/*
 * Prepares text for ffmpeg filter graphs: values are escaped in two passes, and pad labels are
 * checked by code point.
 */
#include "platform/FilterGraphText.h"

#include "platform/GraphemeCount.h"

#include <QList>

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
    // The option level comes first because the graph parser, which reads the text first, removes
    // the outer backslashes: "a:b" becomes "a\:b", then "a\\:b".
    return escapeLevel(escapeLevel(text, QStringLiteral(":")), QStringLiteral("[],;"));
}

bool validLabel(const QString& text) {
    // Taken as UCS-4 so that a letter outside the basic plane is judged whole; its two surrogates
    // would each fall to the default case.
    const QList<uint> scalars = text.toUcs4();
    for (const uint scalar : scalars) {
        if (scalar == u'_')
            continue;
        switch (QChar::category(static_cast<char32_t>(scalar))) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            continue;
        default:
            return false;
        }
    }
    return true;
}

bool isValidLabel(const QString& text, qsizetype maxLength) {
    // The empty test is needed here, since validLabel() finds nothing to reject in an empty text.
    return !text.isEmpty() && hasAtMostGraphemes(text, maxLength) && validLabel(text);
}

} // namespace morvane::FilterGraphText
