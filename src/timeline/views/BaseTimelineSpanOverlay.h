#pragma once

#include "timeline/BaseTimelineSlice.h"
#include "timeline/BaseTimelineSpan.h"
#include "timeline/views/SpanRenamePopover.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace morvane {

class BaseMediaImportEditing;

class EditorViewModel;
class TimelineSpanTags;
class TimelineTrimGrip;

// The parts of the edited main track over the main strip: a name tag per part (its one hit
// area), the two trim grips of the selected part, each part's context menu and the rename
// window. It keeps no document state: selecting, trimming, moving, removing and renaming go
// through the main track's commands. The part outlines are drawn by the strip itself. Its
// widgets (the tags, the two grips) are children of the strip, which decides their stacking.
class BaseTimelineSpanOverlay : public QObject {
    Q_OBJECT
public:
    BaseTimelineSpanOverlay(EditorViewModel& model, BaseMediaImportEditing& imports,
                            QWidget& strip);

    // Lays the tags and grips out for a strip `width` points wide; `showsWaveform` puts the
    // grips low and short.
    void refresh(double width, bool showsWaveform);
    // Called after every selection of a part, so that Delete acts on it.
    std::function<void()> focusSelection;

    // The length shown beside a part's name: only on parts wider than 130 points.
    static std::optional<QString> detail(const BaseTimelineSlice& slice, double partWidth);

    TimelineSpanTags& tags() { return *nameTags; }
    TimelineTrimGrip& startGrip() { return *leading; }
    TimelineTrimGrip& endGrip() { return *trailing; }
    // The context menu of a part (for the tags and grips; the caller shows and deletes it).
    QMenu* partMenu(const BaseTimelineSlice& slice);
    // Opens the rename window for a part; nothing while the editor is busy.
    void startRenaming(const BaseTimelineSlice& slice);
    // The open rename window, if any.
    SpanRenamePopover* renaming() const {
        return popover && popover->isVisible() ? popover.data() : nullptr;
    }

private:
    void select(const QUuid& id);
    void beginTrim(bool start);
    void trim(bool start, double translation);
    void endTrim();
    std::optional<BaseTimelineSlice> selectedSlice() const;

    EditorViewModel& model;
    BaseMediaImportEditing& imports;
    QWidget& strip;
    TimelineSpanTags* nameTags;
    std::vector<BaseTimelineSlice> shown;
    TimelineTrimGrip* leading;
    TimelineTrimGrip* trailing;
    QPointer<SpanRenamePopover> popover;
    double width = 1;
    // The span and the duration taken at a trim drag's first move; set while it runs.
    std::optional<BaseTimelineSpan> gestureSpan;
    std::optional<double> gestureDuration;
};

} // namespace morvane
