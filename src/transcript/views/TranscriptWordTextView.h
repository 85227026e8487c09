#pragma once

#include "transcript/views/TranscriptNativeTextView.h"

#include <QWidget>

class QLineEdit;

namespace morvane {

// The transcript column's text: the word text with a find bar above it that Ctrl+F opens
// (Return finds the next match, Shift+Return the previous one, Escape closes it). The owner
// sets the callbacks once and calls `configure` whenever the document, the selection, the
// playhead or whether a job runs changes.
class TranscriptWordTextView : public QWidget {
public:
    explicit TranscriptWordTextView(TranscriptNativeTextView::Callbacks callbacks,
                                    QWidget* parent = nullptr);

    void configure(const TranscriptMontageDocument& document,
                   const TranscriptMontageDocument::Selection& selected, double time,
                   bool followsPlayback, bool isEnabled);

    TranscriptNativeTextView& text() const { return *native; }
    QLineEdit& findField() const { return *finder; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openFind();
    void closeFind();
    void findNext(bool backwards);

    TranscriptNativeTextView* native;
    QLineEdit* finder;
};

} // namespace morvane
