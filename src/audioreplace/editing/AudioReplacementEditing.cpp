/*
 * Connects the sound replacement window to the editor, from the menu command to the finished clip.
 * Presenting takes a snapshot of the document and hands it to the model with a callback; when that
 * callback brings a stitched file, the commit compares the snapshot with the document as it is
 * then and adds the clip only if they agree. Stitched files are remembered beside the sounds named
 * by each written project, and those that no project names are deleted when the document is
 * cleared or this object is destroyed.
 */
#include "audioreplace/editing/AudioReplacementEditing.h"

#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioClip.h"
#include "audio/editing/VideoAudioDuckingPlotEditing.h"
#include "audio/editing/VideoAudioEditing.h"
#include "core/UserAlert.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "platform/PcmFile.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>

namespace morvane {

namespace {

// The most added clips a selection may hold before the stitched one.
constexpr std::size_t clipRoom = 127;
// How far the editor's length may have moved since the window opened, in seconds.
constexpr double durationTolerance = 1e-6;

std::size_t addedClipCount(const EditorViewModel& editor) {
    return editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).size();
}

// The identity of the source file now; none when it cannot be taken.
std::optional<QString> sourceIdentity(const QUrl& url) {
    try {
        return AudioReplacementService::identity(url);
    } catch (const std::exception&) {
        // A failure becomes an empty value, which the two callers read differently: when the
        // window opens it means there is nothing to compare later, at the commit it counts as a
        // changed source.
        return std::nullopt;
    }
}

// The stitched file as the clip over the whole timeline; none when it opens as no sound.
std::optional<VideoAudioClip> stitchedClip(const QString& path, double duration) {
    VideoAudioClip clip;
    try {
        const PcmFile file = PcmFile::open(path);
        // The length comes from the file's own frames, while the clip's end is the timeline's
        // duration; 96,000 frames at 48,000 Hz give 2 s. A rate of 0 gives length 0 instead of a
        // division by zero.
        clip.sourceDuration =
            file.sampleRate() > 0 ? double(file.frameCount()) / double(file.sampleRate()) : 0.0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    clip.id = QUuid::createUuid();
    clip.name = AudioReplacementEditing::clipName;
    clip.sourcePath = path;
    clip.sourceStreamIndex = 0;
    clip.sourceOffset = 0;
    clip.start = 0;
    clip.end = duration;
    return clip;
}

} // namespace

AudioReplacementEditing::AudioReplacementEditing(EditorContext& editorContext,
                                                 std::function<VideoAudioEditing&()> audioEditing)
    : showsAudioReplacement(&editorContext.notifications, Topic::jobs, false,
                            [this](const bool& previous) {
                                // Only the change from shown to hidden closes the model, so each
                                // way of hiding the window needs no more than
                                // setShowsAudioReplacement(false).
                                if (previous && !showsAudioReplacement)
                                    model->close();
                            }),
      context(editorContext), audio(std::move(audioEditing)),
      model(std::make_unique<AudioReplacementModel>(context.document.dialogs)) {
    EditorActivity& activity = context.activity;
    activity.add(EditorActivity::Kind::modal, QStringLiteral("showsAudioReplacement"),
                 [this] { return showsAudioReplacement.get(); });
    context.commands.add({QStringLiteral("audioReplacement"),
                          QStringLiteral("Заменить звук видео…"),
                          {},
                          [this] {
                              const EditorViewModel& editor = context.document;
                              return !editor.isBusy() && editor.sourceURL->has_value();
                          },
                          [this] { presentAudioReplacement(); }});
    // Each write replaces the set kept for that project path, so a sound dropped from a project is
    // no longer protected by it, though another project written in this session may still name it.
    // Paths are cleaned here and at the commit, because they are later compared as plain strings.
    context.document.projectWritten.add([this](const QString& path, const EditorProject& project) {
        std::set<QString>& named = savedSounds[path];
        named.clear();
        for (const auto& [sound, relative] :
             project.relativeAudioPaths.value_or(std::map<QString, QString>{}))
            named.insert(QDir::cleanPath(sound));
    });
    // Closing the editor while the window is shown only closes the window, and not even that
    // while its model works.
    activity.addCloseCheck([this] {
        // True holds the editor open. Once the window is hidden, the next attempt to close gets
        // false from this check.
        if (!showsAudioReplacement)
            return false;
        if (!model->isWorking())
            setShowsAudioReplacement(false);
        return true;
    });
}

void AudioReplacementEditing::presentAudioReplacement() {
    EditorViewModel& editor = context.document;
    if (editor.isBusy() || !editor.sourceURL->has_value())
        return;
    const std::optional<BaseTimeline> timeline = editor.baseTimeline.get();
    // The negated comparison turns away a NaN duration as well as zero and negative ones.
    if (!timeline || !timeline->isValid() || !(editor.duration() > 0))
        return;
    const std::optional<int> stream = editor.selectedAudioStreamIndex.get();
    if (!stream) {
        editor.presentAlert(UserAlert(
            QStringLiteral("Нет звука для синхронизации"),
            QStringLiteral("В основном видео нет выбранной аудиодорожки. Автоматическая "
                           "синхронизация требует общего звука в видео и новых записях.")));
        return;
    }
    // 127 added clips still pass, as the stitched one makes 128; the commit counts again, since
    // clips may be added in the meantime.
    if (addedClipCount(editor) > clipRoom) {
        editor.presentAlert(
            UserAlert(QStringLiteral("Нет места для новой дорожки"),
                      QStringLiteral("Удалите одну из добавленных аудиодорожек перед заменой "
                                     "звука.")));
        return;
    }
    const QUrl source = QUrl::fromLocalFile(*editor.sourceURL.get());
    editor.finishTimelineAdjustments(true);
    pauseForAudioReplacement();
    AudioReplacementContext replacement;
    replacement.sourceURL = source;
    replacement.timeline = *timeline;
    replacement.audioStreamIndex = *stream;
    replacement.duration = editor.duration();
    replacement.sourceIdentity = sourceIdentity(source);
    replacement.segmentID = editor.selectedSegmentID.get();
    // The QPointer is tested before anything else, so a result that arrives after the editor is
    // gone is refused without touching `this`.
    model->prepare(replacement, [editor = QPointer<EditorViewModel>(&editor),
                                 this](const QString& path, const AudioReplacementContext& made) {
        return editor && commitAudioReplacement(path, made);
    });
    setShowsAudioReplacement(true);
}

// Returns false, with the document unchanged, as soon as anything differs from the snapshot. The
// plain comparisons come first and the stitched file is opened only after them; the first change
// to the document follows the last check.
bool AudioReplacementEditing::commitAudioReplacement(const QString& path,
                                                     const AudioReplacementContext& replacement) {
    EditorViewModel& editor = context.document;
    if (!editor.sourceURL->has_value() ||
        QUrl::fromLocalFile(*editor.sourceURL.get()) != replacement.sourceURL)
        return false;
    if (editor.baseTimeline.get() != replacement.timeline)
        return false;
    if (editor.selectedSegmentID.get() != replacement.segmentID)
        return false;
    if (editor.selectedAudioStreamIndex.get() != replacement.audioStreamIndex)
        return false;
    // Durations are compared with a tolerance because they are computed doubles; the negated form
    // also refuses NaN.
    if (!(std::abs(editor.duration() - replacement.duration) < durationTolerance))
        return false;
    if (addedClipCount(editor) > clipRoom)
        return false;
    const std::optional<VideoAudioClip> clip = stitchedClip(path, replacement.duration);
    if (!clip)
        return false;
    // Skipped when no identity could be taken at the start. If there was one, failing to take it
    // now also refuses the clip.
    if (replacement.sourceIdentity &&
        sourceIdentity(replacement.sourceURL) != replacement.sourceIdentity)
        return false;
    if (!clip->isValid())
        return false;

    // Entered only once the clip is accepted, so a refused file is never deleted by
    // removeUnsavedStitches().
    stitched.insert(QDir::cleanPath(path));
    editor.recordEdit();
    std::vector<VideoAudioClip> clips =
        editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    clips.push_back(*clip);
    // Storing the clips looks for their files again.
    editor.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                               CowVector<VideoAudioClip>(std::move(clips)));
    editor.markDirty();
    VideoAudioEditing& added = audio();
    added.duckingPlots().refreshVideoAudioDuckingPlot();
    // From now on the stitched clip carries the whole sound of the selection.
    editor.storeSelectionOriginalAudioMuted(true);
    // The new clip must already be stored here, since it is selected by its id.
    editor.setSelectedTimelineID(clip->id, TimelineSelection::Kind::audio);
    editor.showInspectorSection(InspectorSection::audio);
    editor.syncSelectedSegment();
    // Hiding the window also closes the model, through the observer set in the constructor.
    setShowsAudioReplacement(false);
    added.prepareVideoAudioPreview();
    return true;
}

void AudioReplacementEditing::pauseForAudioReplacement() {
    context.document.transport().pauseTransport(false);
}

void AudioReplacementEditing::setShowsAudioReplacement(bool value) {
    showsAudioReplacement = value;
}

AudioReplacementEditing::~AudioReplacementEditing() {
    removeUnsavedStitches();
}

void AudioReplacementEditing::clearDocument() {
    // The window is hidden first, so that the model is told to close before the stitched files go.
    setShowsAudioReplacement(false);
    removeUnsavedStitches();
}

// A file survives if at least one written project names it. An accepted clip whose project was
// never written loses its file here.
void AudioReplacementEditing::removeUnsavedStitches() {
    for (const QString& file : stitched)
        if (std::none_of(savedSounds.begin(), savedSounds.end(),
                         [&](const auto& saved) { return saved.second.contains(file); }))
            QFile::remove(file);
    // Both records are emptied so that the next document starts afresh; a second call, as from the
    // destructor after clearDocument(), then finds nothing to delete.
    stitched.clear();
    savedSounds.clear();
}

} // namespace morvane
