#pragma once

#include "subtitles/SubtitleTextRange.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <cstring>
#include <optional>

namespace morvane {

// One selectable piece of a transcript: a word of a subtitle line, or a long silence between two
// words shown as a labelled chip. Times are on the display axis of the main track; `range` is the
// token's place in the transcript text in UTF-16 code units (QString positions).
struct TranscriptMontageToken {
    enum class Kind { word, pause };

    // A word names its line and its index among the line's display words; a pause repeats the
    // line and index of the word before it, so each word has at most one pause after it.
    struct ID {
        QUuid cueID;
        std::int64_t wordIndex = 0;
        Kind kind = Kind::word;

        bool operator==(const ID&) const = default;
        // Any fixed order serves sets of identities; this one compares the uuid's bytes last,
        // since a document's tokens mostly differ in their index.
        bool operator<(const ID& other) const {
            if (wordIndex != other.wordIndex)
                return wordIndex < other.wordIndex;
            if (kind != other.kind)
                return kind < other.kind;
            static_assert(sizeof(QUuid) == 16, "a uuid is its 16 bytes");
            return std::memcmp(&cueID, &other.cueID, sizeof(QUuid)) < 0;
        }
    };

    ID id;
    QString text;
    double start = 0;
    double end = 0;
    SubtitleTextRange range;
    bool isEditable = false;
    std::optional<QString> unavailableReason;

    Kind kind() const { return id.kind; }
    double duration() const { return end - start; }

    bool operator==(const TranscriptMontageToken&) const = default;
};

} // namespace morvane
