#include "merge/editing/VideoMergeEditing.h"

#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"

#include <QKeySequence>

namespace morvane {

VideoMergeEditing::VideoMergeEditing(EditorContext& editorContext)
    : showsVideoMerge(&editorContext.notifications, Topic::jobs, false), context(editorContext) {
    context.commands.add({QStringLiteral("merge"),
                          QStringLiteral("Склеить разные видео…"),
                          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
                          [this] { return !context.document.isBusy(); },
                          [this] { presentVideoMerge(); }});
    // Before every other window's rule: a running join keeps the editor open without a word,
    // and a shown join window is closed in place of the editor.
    context.activity.addCloseCheck([this] {
        if (videoMerge.isWorking())
            return true;
        if (!showsVideoMerge)
            return false;
        dismissVideoMerge();
        return true;
    });
}

void VideoMergeEditing::presentVideoMerge() {
    EditorViewModel& editor = context.document;
    if (editor.isBusy())
        return;
    editor.transport().pauseTransport(false);
    showsVideoMerge = true;
    videoMerge.prepare(editor.defaultOutputFolder.get(), editor.sourceURL.get());
}

void VideoMergeEditing::dismissVideoMerge() {
    showsVideoMerge = false;
}

} // namespace morvane
