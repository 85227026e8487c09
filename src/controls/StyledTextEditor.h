#pragma once

#include "core/VideoRGBA.h"
#include "text/VideoTextColorRange.h"

#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace morvane {

class EditorStyledTextView;
struct VideoTextOverlay;

// The multi-line editor of a text overlay's text, showing its per-range colours. The owner
// pushes the overlay and the shared selection on every change of its state; the editor reports
// every edit (the whole text), every selection change and focus changes (editing began and
// ended), and sends Ctrl+Z / Ctrl+Shift+Z to the model's history. One editor per overlay.
class StyledTextEditor : public QWidget {
    Q_OBJECT

public:
    // A text range in UTF-16 code units.
    struct Selection {
        std::int64_t location = 0;
        std::int64_t length = 0;
        bool operator==(const Selection&) const = default;
    };

    explicit StyledTextEditor(QWidget* parent = nullptr);
    ~StyledTextEditor() override;

    // Shows the overlay's text, base colour and colour ranges. For the overlay shown last the
    // caret stays where the user left it; otherwise `selection` is taken (clamped into the text).
    void push(const VideoTextOverlay& overlay, Selection selection);

    EditorStyledTextView& textView() { return *view; }
    Selection currentSelection() const;

    std::function<void(const QString&)> changed;
    std::function<void(Selection)> selectionChanged;
    std::function<void(bool)> editing;
    std::function<void()> undo;
    std::function<void()> redo;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyEnabled();
    void textEdited();
    void selectionMoved();

    EditorStyledTextView* view;
    bool updating = false;
    std::optional<QUuid> lastID;
    std::optional<QString> lastText;
    std::optional<VideoRGBA> lastBase;
    std::optional<std::vector<VideoTextColorRange>> lastColors;
    QString shownText;
};

} // namespace morvane
