/*
 * Turns the join's refusals into user-facing errors. The two cases that carry a value are built by
 * static functions, which fill the one shared text; errorDescription later picks the message by
 * case and puts that text into it.
 */
#include "merge/VideoMergeError.h"

namespace morvane {

VideoMergeError::VideoMergeError(Case errorCase) : which(errorCase) {}

VideoMergeError VideoMergeError::incompatible(const QStringList& reasons) {
    VideoMergeError error(Case::incompatible);
    error.text = reasons.join(u'\n');
    return error;
}

VideoMergeError VideoMergeError::changedSource(QString fileName) {
    VideoMergeError error(Case::changedSource);
    error.text = std::move(fileName);
    return error;
}

// The text is inserted as it stands, so reasons keep their line breaks and follow the advice after
// a blank line.
QString VideoMergeError::errorDescription() const {
    switch (which) {
    case Case::incompatible:
        return QStringLiteral("Склейка без потерь недоступна. Выберите «Автоматически» или "
                              "«Совместимый MP4».\n\n") +
               text;
    case Case::changedSource:
        return QStringLiteral("Исходник «") + text +
               QStringLiteral("» изменился или недоступен. Удалите его из списка и добавьте "
                              "снова.");
    case Case::invalidSources:
        return QStringLiteral(
            "Добавьте не менее двух локальных видеофайлов с корректной длительностью.");
    case Case::outputExists:
        return QStringLiteral("Файл с таким именем уже существует. Выберите другое имя.");
    }
    return {};
}

} // namespace morvane
