#pragma once

#include "editor/EditorCommand.h"
#include "editor/EditorInsertionAction.h"
#include "editor/EditorShortcutHelp.h"

#include <QCoroTask>
#include <QString>
#include <QStringView>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QObject;

namespace morvane {

// The editor's commands, filled by the model's core and by each component as the model is
// assembled; the menus, the keyboard, the shortcut help and the buttons read it, so nothing
// restates the model's API. A command nobody registered belongs to a feature not built yet: its
// menu items, buttons and help lines are left out and its keys are passed on. GUI thread only.
//
// A feature adds a command where its component is built (the constructor, or a
// register<Feature>Commands function beside it, as playback/editing/PlaybackCommands.cpp):
// `context.commands.add({id, title, keys, enabled, action})`, plus `addHelp(…)` for its keys.
// A menu item appears where EditorMenuBar's layout names its id (one line there for a new
// item); a single key without Ctrl is one case in EditorKeyboard that runs the id.
//
// Commands that take values, answer questions or await something stay typed members below (one
// member each); the component that offers one assigns it, and it stays empty until then.
class EditorCommandRegistry {
public:
    // Adds a command; throws std::logic_error when its id is taken.
    void add(EditorCommand command);
    // The command `id`; null while no part of the model offers it.
    EditorCommand* find(QStringView id);
    const EditorCommand* find(QStringView id) const;
    bool has(QStringView id) const { return find(id) != nullptr; }
    // Whether `id` is registered and its rule lets it run now.
    bool isEnabled(QStringView id) const;
    // Runs `id` when it is registered, without asking its rule (the caller does where it
    // applies); false when nobody registered it.
    bool run(QStringView id) const;

    // Adds a line of the shortcut help; lines show in their section in the order added.
    void addHelp(EditorShortcutHelp line);
    const std::vector<EditorShortcutHelp>& help() const { return helpLines; }

    // --- The keyboard's transport: the held K and the steps that take values -----------------
    std::function<bool()> isTransportRunning;
    // Pauses at the cursor while keeping the K hold.
    std::function<void()> pauseKeyboardTransport;
    std::function<void(int frames, bool audition)> stepFrames;
    std::function<void(double seconds)> seekBy;
    // The record of a held K key, kept by the transport. `context` identifies the window in
    // which the key went down (null: none).
    struct KeyHold {
        std::function<bool(bool isRunning, const void* context)> begin;
        std::function<bool(const void* context)> useFrameChord;
        std::function<bool(const void* context)> end;
        std::function<void()> reset;
        std::function<bool()> isDown;
    };
    KeyHold keyHold;

    // --- Timeline deletion: removes the selected timeline item when the focused widget is the
    // timeline input and it takes deletions; true when something was removed. `takesDeletion`
    // tells whether `focus` is such an input.
    std::function<bool()> removeSelectedTimelineItem;
    std::function<bool(const QObject* focus)> takesDeletion;

    // --- Feature states the keyboard and the menus read ---------------------------------------
    std::function<bool()> showsTrackingSetup;
    std::function<bool()> showsSubtitleEditor;
    std::function<bool()> showsTranscriptEditor;
    // The focused widget is an input that keeps plain keys (the tilt pad of the zoom feature).
    std::function<bool(const QObject* focus)> keepsKeys;

    // --- Settings the views pass values to ----------------------------------------------------
    std::function<void(std::optional<QString> folder)> setDefaultOutputFolder;
    std::function<void(bool muted)> setOriginalAudioMuted;
    // Added audio or ducking of the main sound applies to the selection.
    std::function<bool()> hasVideoAudio;

    // --- The insertion menu: what each of its actions runs, given the time the menu was opened
    // at (an action that needs no time ignores it). The feature that offers an action binds it
    // where its component is built; the menu hides (items) or disables (bubbles) an action that
    // nobody bound.
    std::map<EditorInsertionAction, std::function<void(double time)>> insertions;

    // --- Application life ---------------------------------------------------------------------
    // Deletes what earlier runs that were killed left behind.
    std::function<void()> reclaimAbandonedWork;
    // Stops the seek-preview cache and deletes its files; awaited before the program quits.
    std::function<QCoro::Task<void>()> shutdownPreviews;
    // Once per run: looks for an installed speech runtime.
    std::function<void()> discoverGigaAMOnLaunch;

private:
    // A deque: registering keeps earlier commands where `find` handed them out.
    std::deque<EditorCommand> commands;
    std::vector<EditorShortcutHelp> helpLines;
};

} // namespace morvane
