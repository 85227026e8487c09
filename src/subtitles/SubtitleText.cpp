/*
 * Decides which UTF-16 units are white space and uses that one rule both to split a line into
 * words and to trim its ends. A text that trims to nothing therefore also has no tokens.
 */
#include "subtitles/SubtitleText.h"

namespace morvane::SubtitleText {

bool isWhiteSpace(char16_t unit) {
    switch (unit) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

std::vector<QString> tokens(const QString& text) {
    std::vector<QString> result;
    // Here -1 means that no token is open. In "a  b" the second space finds -1 and adds nothing,
    // so no empty token arises.
    qsizetype tokenStart = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isWhiteSpace(text[i].unicode())) {
            if (tokenStart >= 0)
                result.push_back(text.mid(tokenStart, i - tokenStart));
            tokenStart = -1;
        } else if (tokenStart < 0) {
            tokenStart = i;
        }
    }
    // A text ending in a word has no closing space, so its last token is added here.
    if (tokenStart >= 0)
        result.push_back(text.mid(tokenStart));
    return result;
}

QString trimmed(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isWhiteSpace(text[first].unicode()))
        ++first;
    while (last > first && isWhiteSpace(text[last - 1].unicode()))
        --last;
    return text.mid(first, last - first);
}

} // namespace morvane::SubtitleText
