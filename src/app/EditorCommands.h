#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace morvane {

class EditorViewModel;

// The one table through which the shell (menus, keyboard, root view, quit route) reaches the
// editor commands that features add to the editor model. An entry that is not bound belongs to
// a feature that is not built yet: its menu items are left out and its keys are passed on.
// `bind` fills every entry that the model offers today; a feature that adds a command binds it
// there.
struct EditorCommands {
    // --- Transport --------------------------------------------------------------------------
    std::function<void()> togglePlaybackFromCursor;
    std::function<void()> toggleSelectionPlayback;
    // Pauses at the cursor while keeping the K hold.
    std::function<void()> pauseKeyboardTransport;
    std::function<void()> shuttleForward;
    std::function<void()> shuttleBackward;
    std::function<void(int frames, bool audition)> stepFrames;
    std::function<void(bool forward)> jumpKeyframe;
    std::function<void(double seconds)> seekBy;
    std::function<void()> toggleFrameAudio;
    std::function<bool()> isTransportRunning;
    std::function<void()> toggleFullScreenPlayback;
    std::function<void()> endFullScreenPlayback;
    std::function<bool()> canPresentFullScreenPlayback;

    // --- The K hold: the record of a held K key, kept by the editor model -------------------
    // `context` identifies the window in which the key went down (null: none).
    struct KeyHold {
        std::function<bool(bool isRunning, const void* context)> begin;
        std::function<bool(const void* context)> useFrameChord;
        std::function<bool(const void* context)> end;
        std::function<void()> reset;
        std::function<bool()> isDown;
    };
    KeyHold keyHold;

    // --- Main track --------------------------------------------------------------------------
    std::function<void()> splitBaseVideoAtPlayhead;
    std::function<bool()> canSplitBaseVideo;
    std::function<void()> removeBaseLeftToPlayhead;
    std::function<bool()> canRemoveBaseLeftToPlayhead;
    std::function<void()> removeBaseRightFromPlayhead;
    std::function<bool()> canRemoveBaseRightFromPlayhead;
    // Removes the selected timeline item when the focused widget is the timeline input and it
    // takes deletions; true when something was removed. `takesDeletion` tells whether `focus`
    // is such a timeline input.
    std::function<bool()> removeSelectedTimelineItem;
    std::function<bool(const QObject* focus)> takesDeletion;

    // --- Feature states the keyboard and the menus read -------------------------------------
    std::function<bool()> isEditingBlur;
    std::function<void()> finishBlurEditing;
    std::function<bool()> showsTrackingSetup;
    std::function<bool()> showsSubtitleEditor;
    std::function<bool()> showsTranscriptEditor;
    // The focused widget is an input that keeps plain keys (the tilt pad of the zoom feature).
    std::function<bool(const QObject* focus)> keepsKeys;

    // --- Separate tools and workflows --------------------------------------------------------
    std::function<void()> presentVideoMerge;
    std::function<void()> presentAudioExtraction;
    std::function<void()> presentAudioReplacement;
    std::function<void()> presentMacSetup;
    std::function<void()> prepareTrackingSetup;
    std::function<bool()> canConfigureTracking;
    std::function<void()> saveCurrentFrame;
    std::function<bool()> canSaveFrame;
    std::function<void()> chooseDefaultOutputFolder;
    std::function<void(std::optional<QString> folder)> setDefaultOutputFolder;
    std::function<void()> presentExportPanel;
    std::function<bool()> canExport;
    std::function<void()> presentBatchExportPanel;
    std::function<bool()> canBatchExport;
    std::function<void()> cancelExport;
    std::function<void()> revealLastExport;
    std::function<void()> dismissExportResult;
    std::function<void(bool muted)> setOriginalAudioMuted;
    // Added audio or ducking of the main sound applies to the selection.
    std::function<bool()> hasVideoAudio;
    std::function<void()> preparePreview;

    // --- Application life --------------------------------------------------------------------
    // Deletes the seek-preview files left by earlier runs.
    std::function<void()> reclaimAbandonedPreviews;
    // Stops the seek-preview cache and deletes its files; awaited before the program quits.
    std::function<QCoro::Task<void>()> shutdownPreviews;
    // Once per run: looks for an installed speech runtime.
    std::function<void()> discoverGigaAMOnLaunch;

    // The commands the model offers today.
    static std::shared_ptr<EditorCommands> bind(EditorViewModel& model);
};

} // namespace morvane
