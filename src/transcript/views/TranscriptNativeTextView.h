#pragma once

#include "transcript/TranscriptMontageDocument.h"

#include <QRectF>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The transcript as one read-only, selectable text: words, pauses drawn as rounded chips behind
// their labels, the token under the playhead highlighted and, while playing, kept in view. It
// never changes the document or the project: a character selection goes out as a set of token
// identities, clicks snap to whole tokens and ask for a seek, and the delete keys, Space and
// Ctrl+Z / Ctrl+Shift+Z go out through the callbacks. The owner feeds the result back with
// `apply`.
class TranscriptNativeTextView : public QTextEdit {
public:
    using Token = TranscriptMontageToken;
    using Selection = TranscriptMontageDocument::Selection;

    struct Callbacks {
        std::function<void(const Selection&)> onSelection = [](const Selection&) {};
        std::function<void(double)> onSeek = [](double) {};
        std::function<void()> onDelete = [] {};
        std::function<void()> onUndo = [] {};
        std::function<void()> onRedo = [] {};
        std::function<void()> onTogglePlayback = [] {};
        // The desktop's beep, for a delete key that has nothing to delete.
        std::function<void()> onBeep;
    };

    explicit TranscriptNativeTextView(QWidget* parent = nullptr);

    void setCallbacks(Callbacks callbacks);
    void setInteractionEnabled(bool enabled);
    bool interactionEnabled() const { return enabled; }

    // Brings the text, the selection and the playhead highlight up to date. An equal document
    // keeps the text and its selection; a new one is laid out again with the caret where the
    // old selection began. A selection the owner has emptied collapses the text's selection;
    // a non-empty one from outside is never written into the text.
    void apply(const TranscriptMontageDocument& document, const Selection& selected, double time,
               bool followsPlayback);

    // The tokens sharing at least one character with the text's selection.
    Selection selectedTranscriptIDs() const;
    // The chip of a pause in viewport coordinates, one rectangle per line it wraps over; empty
    // for a word.
    std::vector<QRectF> pauseChipBounds(const Token& token) const;
    // The pause whose chip holds a viewport point.
    std::optional<Token> pauseToken(QPointF point) const;
    // Ends a press: a click snaps to the whole token under it (a chip's margins included), and
    // the playhead is asked to move to the first selected token.
    void finishPointerSelection(const std::optional<Token::ID>& preferredPauseID);

    std::optional<Token::ID> activeTokenID() const { return activeID; }

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild(const TranscriptMontageDocument& content);
    void highlight(const TranscriptMontageDocument& content, double time, bool followsPlayback);
    void reportSelection();
    void startPress(QMouseEvent* event);
    void selectRange(SubtitleTextRange range);
    void scrollIntoView(SubtitleTextRange range);
    static bool isUndoKey(const QKeyEvent* event);

    Callbacks callbacks;
    bool enabled = true;
    std::optional<TranscriptMontageDocument> transcript;
    std::optional<Token::ID> activeID;
    bool applying = false;
    bool tracksMouse = false;
    std::optional<Token::ID> pressedPause;
    bool tookInitialFocus = false;
    std::vector<Token> pauseTokens;
};

} // namespace morvane
