/*
 * Connects the editor's command registry to the transport. Each entry added here pairs an
 * identifier and a title with optional key sequences, a test for when the command is available and
 * an action that calls into PlaybackEditing. Besides these entries, the function fills hooks that
 * the registry exposes as plain function slots: stepping, seeking, the held K key, and the
 * clearing and shutdown of preview files. The help lines come last and are display text only. The
 * state stays in the transport and the document, and the tests read it afresh whenever they are
 * called.
 */
#include "playback/editing/PlaybackCommands.h"

#include "editor/EditorCommandRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/SeekPreviewCache.h"
#include "tools/AbandonedWork.h"

namespace morvane {

// The lambdas keep plain pointers to the transport and to context.document, so both must outlive
// every call made through context.commands. The hooks are assigned rather than added, so
// registering a second transport on the same context would replace the first one's hooks.
void registerPlaybackCommands(PlaybackEditing& transport, EditorContext& context) {
    PlaybackEditing* playback = &transport;
    const EditorViewModel* model = &context.document;
    EditorCommandRegistry& commands = context.commands;
    const auto source = [model] { return model->sourceURL->has_value(); };
    // Stricter than source: the commands that start motion are unavailable while the document is
    // busy, whereas frame steps and the frame audio switch need only an open source.
    const auto sourceIdle = [model] { return model->sourceURL->has_value() && !model->isBusy(); };
    // Keyframe jumps depend on the keyframe list alone, so they stay unavailable while that list
    // is empty, even with a source open.
    const auto hasKeyframes = [model] { return !model->keyframes->empty(); };
    using Section = EditorShortcutHelp::Section;

    commands.add({QStringLiteral("playSelection"),
                  QStringLiteral("Диапазон от IN / пауза"),
                  {},
                  sourceIdle,
                  [playback] { playback->toggleSelectionPlayback(); }});
    commands.add({QStringLiteral("playFromCursor"),
                  QStringLiteral("От курсора / пауза"),
                  {},
                  sourceIdle,
                  [playback] { playback->togglePlaybackFromCursor(); }});
    commands.add({QStringLiteral("shuttleBackward"),
                  QStringLiteral("Просмотр назад"),
                  {},
                  sourceIdle,
                  [playback] { playback->shuttleBackward(); }});
    commands.add({QStringLiteral("shuttleForward"),
                  QStringLiteral("Просмотр вперёд"),
                  {},
                  sourceIdle,
                  [playback] { playback->shuttleForward(); }});
    commands.add({QStringLiteral("fullScreen"),
                  QStringLiteral("Полноэкранный просмотр видео"),
                  {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
                  [playback] {
                      // The current state comes first so that full screen can still be left after
                      // the preview has failed or the document has become busy, when
                      // canPresentFullScreenPlayback() is false.
                      return playback->isFullScreenPlayback.get() ||
                             playback->canPresentFullScreenPlayback();
                  },
                  [playback] { playback->toggleFullScreenPlayback(); }});
    // Has no availability test, because endFullScreenPlayback() does nothing outside full screen.
    commands.add({QStringLiteral("endFullScreen"),
                  QStringLiteral("Выйти из полноэкранного просмотра"),
                  {},
                  {},
                  [playback] { playback->endFullScreenPlayback(); }});
    // Steps from this command and from nextFrame pass false for audition and are silent. The
    // stepFrames hook further down leaves that choice to its caller.
    commands.add({QStringLiteral("previousFrame"),
                  QStringLiteral("Предыдущий кадр"),
                  {},
                  source,
                  [playback] { playback->stepFrames(-1, false); }});
    commands.add(
        {QStringLiteral("nextFrame"), QStringLiteral("Следующий кадр"), {}, source, [playback] {
             playback->stepFrames(1, false);
         }});
    commands.add({QStringLiteral("previousKeyframe"),
                  QStringLiteral("Предыдущий ключевой кадр"),
                  {},
                  hasKeyframes,
                  [playback] { playback->jumpKeyframe(false); }});
    commands.add({QStringLiteral("nextKeyframe"),
                  QStringLiteral("Следующий ключевой кадр"),
                  {},
                  hasKeyframes,
                  [playback] { playback->jumpKeyframe(true); }});
    commands.add({QStringLiteral("frameAudio"),
                  QStringLiteral("Звук кадра при шаге"),
                  {},
                  source,
                  [playback] { playback->toggleFrameAudio(); }});
    // Tests only for a busy document. preparePreview() itself returns without effect when there is
    // no source or no ffmpeg.
    commands.add({QStringLiteral("preparePreview"),
                  QStringLiteral("Создать совместимый предпросмотр"),
                  {},
                  [model] { return !model->isBusy(); },
                  [playback] { playback->preparePreview(); }});

    commands.isTransportRunning = [playback] { return playback->isTransportRunning(); };
    commands.pauseKeyboardTransport = [playback] { playback->pauseKeyboardTransport(); };
    commands.stepFrames = [playback](int frames, bool audition) {
        playback->stepFrames(frames, audition);
    };
    commands.seekBy = [playback](double seconds) { playback->seekBy(seconds); };
    // Here and in the next two hooks, context is the caller's opaque pointer and hides the
    // EditorContext parameter of the same name. It is handed on unread to the transport's key
    // hold.
    commands.keyHold.begin = [playback](bool isRunning, const void* context) {
        return playback->transportKeyHold().begin(isRunning, context);
    };
    commands.keyHold.useFrameChord = [playback](const void* context) {
        return playback->transportKeyHold().useFrameChord(context);
    };
    commands.keyHold.end = [playback](const void* context) {
        return playback->transportKeyHold().end(context);
    };
    commands.keyHold.reset = [playback] { playback->resetTransportKeyHold(); };
    commands.keyHold.isDown = [playback] { return playback->transportKeyHold().isDown; };

    // What earlier runs that were killed left behind: work folders, staged exports and
    // seek-preview files.
    commands.reclaimAbandonedWork = [] {
        AbandonedWork::reclaim();
        SeekPreviewCache::shared().reclaimAbandonedFiles();
    };
    // The lambda captures nothing on purpose: captures live in the lambda object, not in the
    // coroutine frame, and would be gone if that object were destroyed while the coroutine is
    // suspended.
    commands.shutdownPreviews = []() -> QCoro::Task<void> {
        co_await SeekPreviewCache::shared().shutdown();
    };

    // These lines bind no keys, so a change to a shortcut or to the transport's behaviour has to
    // be repeated in the text by hand.
    commands.addHelp(
        {Section::viewing, QStringLiteral("Space / K"),
         QStringLiteral("Воспроизведение от курсора / пауза. K сразу ставит просмотр на паузу; "
                        "короткое K из паузы запускает просмотр при отпускании.")});
    // The listed speeds follow the doubling and the cap of 16 in shuttleForward() and
    // shuttleBackward().
    commands.addHelp(
        {Section::viewing, QStringLiteral("J / L"),
         QStringLiteral("Просмотр назад без звука / вперёд. Каждое новое нажатие той же клавиши "
                        "удваивает скорость: 1×, 2×, 4×, 8×, 16×. Смена направления начинает с "
                        "1×.")});
    commands.addHelp(
        {Section::viewing, QStringLiteral("Удерживать K + J / L"),
         QStringLiteral("Предыдущий / следующий кадр. Сначала зажмите K, затем нажимайте J или L; "
                        "отпускание K после покадрового шага оставляет паузу.")});
    commands.addHelp(
        {Section::viewing, QStringLiteral("; / Ж"),
         QStringLiteral("Включить или выключить звук выбранного кадра при шаге K + J / L.")});
    commands.addHelp({Section::viewing, QStringLiteral("← / →"),
                      QStringLiteral("Предыдущий / следующий кадр.")});
    commands.addHelp({Section::viewing, QStringLiteral("Shift ← / →"),
                      QStringLiteral("Назад / вперёд на 5 секунд.")});
    commands.addHelp({Section::viewing, QStringLiteral("Alt ← / →"),
                      QStringLiteral("Предыдущий / следующий ключевой кадр видеокодека.")});
    commands.addHelp({Section::viewing, QStringLiteral("Ctrl Shift F"),
                      QStringLiteral("Полноэкранный просмотр / возврат в редактор.")});
    commands.addHelp(
        {Section::viewing, QStringLiteral("Esc"),
         QStringLiteral("Выйти из полноэкранного просмотра или завершить размещение области.")});
}

} // namespace morvane
