/*
 * Decides whether the live selection, a fragment or the whole list can be exported, picks file
 * names and containers, and runs the exports and the frame save as cancellable jobs. Readiness
 * comes from sorted providers, the engine's refusals and the keyframe state, and is checked again
 * when a run starts because a dialog may have been open in between. A run copies its inputs,
 * enters the exporting state and then goes through native effects, the edited track or a direct
 * export. The flags runIsJoined and runMixesSound tell cancelExport and endAudioRun how to finish.
 * A run that ends by itself clears the exporting state; a cancelled one leaves that to
 * cancelExport.
 */
#include "export/editing/ExportEditing.h"

#include "audio/VideoAudioMixError.h"
#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "document/ClipSegment.h"
#include "document/DocumentRules.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportCommands.h"
#include "export/editing/ExportFileNames.h"
#include "export/editing/ExportJob.h"
#include "export/editing/FileManagerReveal.h"
#include "platform/ErrorDescription.h"
#include "platform/FileNameFit.h"
#include "platform/WorkerTask.h"
#include "reframe/VerticalReframe.h"
#include "render/BaseTimelineService.h"
#include "render/FragmentExportSupport.h"
#include "render/FragmentExporter.h"
#include "tools/FFmpegExporter.h"
#include "tools/FFprobeService.h"
#include "tools/OpenedSources.h"
#include "tools/OutputGuard.h"
#include "tools/ScopeExit.h"
#include "tools/SourceChangedError.h"
#include "tools/StagedOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A fragment ending this much past the main track still counts as inside it.
constexpr double trackEndTolerance = 0.000001;

// Tells a ducking effect that reaches into the range from one that is merely stored; runExport
// drops the latter from its request.
bool duckingActs(const ClipSegment& segment, double start, double end) {
    return segment.primaryAudioDucking && segment.primaryAudioDucking->intersectsEffect(start, end);
}

// The first inserted file that overlaps the range and no longer exists, by its name.
std::optional<QString> missingMediaName(const ClipSegment& segment, double start, double end) {
    // The disk is asked on each call, so a file that was put back is accepted the next time. When
    // several are missing, the first in the fragment's list is reported.
    for (const VideoMediaOverlay& item : segment.videoMedia)
        if (item.intersects(start, end) && !QFileInfo::exists(item.sourcePath))
            return item.name;
    return std::nullopt;
}

QString missingMediaText(const QString& name) {
    return QStringLiteral("Файл «") + name +
           QStringLiteral("» не найден. Добавьте его заново в разделе «Медиа».");
}

QString missingAudioText(const QString& name) {
    return QStringLiteral("Файл «") + name +
           QStringLiteral("» не найден. Укажите его заново в разделе «Аудио».");
}

// Whether the fragment's sound is mixed rather than copied: added sound acts in it, or its own
// sound is muted.
bool mixesSound(const ClipSegment& segment) {
    return segment.originalAudioMuted ||
           FeatureTable::soundsIn(segment, segment.start, segment.end);
}

// Drops empty paths and repeats but keeps the order of first appearance, so a file shared by
// several fragments is listed once.
void appendDistinct(QStringList& list, const QString& path) {
    if (!path.isEmpty() && !list.contains(path))
        list.append(path);
}

} // namespace

// Registering the commands hands out pointers to this object, so it has to stay at one address.
// The two providers below cover missing files; other features can add theirs through
// addReadinessProvider.
ExportEditing::ExportEditing(EditorContext& editorContext, FragmentExportStageList exportStages,
                             FragmentMediaAudio exportMediaAudio)
    : revealFiles([](const std::vector<QString>& paths) { FileManagerReveal::show(paths); }),
      context(editorContext), stages(std::move(exportStages)),
      mediaAudio(std::move(exportMediaAudio)) {
    registerExportCommands(*this, context);
    addReadinessProvider({
        .order = ExportReadinessOrder::addedAudio,
        .selectionIssue = [this] { return videoAudioExportIssue(); },
        .fragmentIssue = [this](const ClipSegment& segment) -> std::optional<QString> {
            // The fragment is tested over its own range, while selectionIssue above tests the live
            // selection, which may have been moved away from the stored fragment.
            if (const auto name = missingAudioName(segment, segment.start, segment.end))
                return missingAudioText(*name);
            return std::nullopt;
        },
        .button = QStringLiteral("Перейти к аудио"),
        .page = InspectorSection::audio,
    });
    addReadinessProvider({
        .order = ExportReadinessOrder::visualMedia,
        .selectionIssue = [this] { return visualMediaExportIssue(); },
        .fragmentIssue = [](const ClipSegment& segment) -> std::optional<QString> {
            if (const auto name = missingMediaName(segment, segment.start, segment.end))
                return missingMediaText(*name);
            return std::nullopt;
        },
        .button = QStringLiteral("Перейти к медиа"),
        .page = InspectorSection::media,
    });
}

// Keeps the list sorted by order, with equal ones in the sequence they were added: with orders 1,
// 2, 2, 3 a new 2 goes in at index 3. The position matters because the readiness checks report the
// first issue they meet.
void ExportEditing::addReadinessProvider(ExportReadinessProvider provider) {
    const auto after =
        std::upper_bound(providers.begin(), providers.end(), provider.order,
                         [](ExportReadinessOrder order, const ExportReadinessProvider& p) {
                             return order < p.order;
                         });
    providers.insert(after, std::move(provider));
}

// selectionIssue is called without a test, so each provider has to supply it; fragmentIssue may be
// left empty.
std::optional<QString> ExportEditing::selectionReadinessIssue() const {
    for (const ExportReadinessProvider& provider : providers)
        if (std::optional<QString> issue = provider.selectionIssue())
            return issue;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Settings

void ExportEditing::chooseDefaultOutputFolder() {
    EditorViewModel& editor = model();
    // Asked before the dialog opens; setDefaultOutputFolder asks again afterwards, as a job may
    // have started while the dialog was up.
    if (editor.isBusy())
        return;
    const std::optional<QString> chosen =
        exportPanels.chooseFolder({QStringLiteral("Папка сохранения по умолчанию"),
                                   QStringLiteral("Выбрать"), editor.outputFolder()});
    if (chosen)
        setDefaultOutputFolder(*chosen);
}

void ExportEditing::setExportMode(ExportMode mode) {
    model().storeExportMode(mode);
}

void ExportEditing::setFragmentExportMode(FragmentExportMode mode) {
    model().storeFragmentExportMode(mode);
}

void ExportEditing::setNormalizeJoinedAudio(bool value) {
    model().storeNormalizeJoinedAudio(value);
}

// Passing no folder clears the setting. A relative path is made absolute first, since it would
// otherwise mean another place once the program starts in a different directory: "clips/../out"
// under /home becomes /home/out.
void ExportEditing::setDefaultOutputFolder(std::optional<QString> folder) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    editor.storeDefaultOutputFolder(
        folder ? std::optional(QDir::cleanPath(QFileInfo(*folder).absoluteFilePath()))
               : std::nullopt);
    const auto& preferences = editor.userDefaults();
    if (!preferences)
        return;
    // Saves what the model now holds rather than the argument, so the preference and the model
    // agree. Without a preference store the folder lives only in the model.
    if (const auto& stored = editor.defaultOutputFolder.get())
        preferences->setString(UserDefaults::defaultOutputFolder, *stored);
    else
        preferences->remove(UserDefaults::defaultOutputFolder);
}

// ---------------------------------------------------------------------------------------------
// Readiness of the live selection

ClipSegment ExportEditing::selectionExportSegment() const {
    // Takes range and settings from the live selection, and only the name from the selected
    // fragment in the list. Edits to the selection therefore count for the export even where the
    // stored fragment differs. With no selected fragment, or an id no longer in the list, the
    // selection's own name stays.
    const EditorViewModel& editor = model();
    ClipSegment segment = editor.selectionSegment();
    if (const auto& selected = editor.selectedSegmentID.get())
        for (const ClipSegment& candidate : editor.segments.get())
            if (candidate.id == *selected)
                segment.name = candidate.name;
    return segment;
}

// Runs the same check as selectionEngineIssue but returns the error's case, for callers that
// decide by kind and not by text.
std::optional<FragmentExportError::Case> ExportEditing::selectionEngineRefusal() const {
    if (const auto refusal = FragmentExportSupport::refusal(selectionExportSegment(), stages))
        return refusal->errorCase();
    return std::nullopt;
}

std::optional<QString> ExportEditing::selectionEngineIssue() const {
    if (const auto refusal = FragmentExportSupport::refusal(selectionExportSegment(), stages))
        return refusal->errorDescription();
    return std::nullopt;
}

std::optional<QString> ExportEditing::visualMediaExportIssue() const {
    const ClipSegment selection = selectionExportSegment();
    if (const auto name = missingMediaName(selection, selection.start, selection.end))
        return missingMediaText(*name);
    return std::nullopt;
}

std::optional<QString> ExportEditing::missingAudioName(const ClipSegment& segment, double start,
                                                       double end) const {
    // Missing sound files are taken from the set that addedAudio keeps and not looked up on disk,
    // unlike inserted pictures and videos. Without addedAudio no sound is reported missing here.
    if (!addedAudio)
        return std::nullopt;
    const std::set<QString>& missing = addedAudio->missingVideoAudioPaths();
    for (const VideoAudioClip& clip : segment.audioClips)
        if (clip.intersects(start, end) && missing.contains(clip.sourcePath))
            return clip.name;
    return std::nullopt;
}

std::optional<QString> ExportEditing::videoAudioExportIssue() const {
    if (!hasVideoAudio())
        return std::nullopt;
    const ClipSegment selection = selectionExportSegment();
    if (const auto name = missingAudioName(selection, selection.start, selection.end))
        return missingAudioText(*name);
    return std::nullopt;
}

bool ExportEditing::hasVideoAudio() const {
    const ClipSegment selection = selectionExportSegment();
    return FeatureTable::soundsIn(selection, selection.start, selection.end);
}

const FeatureTableEntry* ExportEditing::modeFeature() const {
    return FeatureTable::firstActingOnExport(selectionExportSegment());
}

bool ExportEditing::exportsFromExactStart(const ClipSegment& segment) const {
    return DocumentRules::exportsFromExactStart(segment, model().baseTimeline.get(),
                                                model().exportMode.get());
}

// A timeline that exists but changes nothing counts as unedited, so merely having one does not
// force the joined export into precise mode.
bool ExportEditing::isEditedTrack() const {
    const auto& timeline = model().baseTimeline.get();
    return timeline && !timeline->isIdentity();
}

// An exact start needs no keyframes. Otherwise the start depends on them, so the analysis must
// have finished and found at least one; an empty list would leave nothing to start from.
bool ExportEditing::videoExportReady() const {
    const EditorViewModel& editor = model();
    const ClipSegment selection = selectionExportSegment();
    if (exportsFromExactStart(selection))
        return true;
    if (editor.isAnalyzingKeyframes)
        return false;
    return !editor.keyframes->empty();
}

bool ExportEditing::isPlainStreamCopy() const {
    return !exportsFromExactStart(selectionExportSegment());
}

// Goes from general conditions to particular ones. Source, ffmpeg and an idle editor come first,
// then the reported issues, the range, and finally what the kind of export needs.
bool ExportEditing::canExport() const {
    const EditorViewModel& editor = model();
    if (!editor.sourceURL->has_value() || !editor.tools->ffmpeg || editor.isBusy())
        return false;
    if (selectionReadinessIssue() || selectionEngineIssue())
        return false;
    // Written as a negated comparison so that a NaN bound is refused too, as well as an empty or
    // reversed range.
    if (!(editor.outPoint > editor.inPoint))
        return false;
    // Sound alone can come from a chosen track of the source or from added sound in the range; one
    // of them is enough, and keyframes play no part.
    if (editor.selectionAudioOnly)
        return editor.selectedAudioTrack().has_value() || hasVideoAudio();
    // If some feature acts on the export, the keyframe state is not asked for; only an export
    // without such a feature has to wait for videoExportReady.
    return FeatureTable::anyActsOnExport(selectionExportSegment()) || videoExportReady();
}

bool ExportEditing::canSaveFrame() const {
    const EditorViewModel& editor = model();
    return editor.sourceURL->has_value() && editor.tools->ffmpeg && !editor.isBusy();
}

// Moves the playhead to where the exported file would begin. When that place depends on keyframes,
// nothing happens until they are known, since the effective in point could not be trusted to match
// the export.
void ExportEditing::showExportStart() {
    EditorViewModel& editor = model();
    if (!editor.sourceURL->has_value() || editor.isBusy() || editor.selectionAudioOnly)
        return;
    const bool keyframeStart = !exportsFromExactStart(selectionExportSegment());
    if (keyframeStart && (editor.isAnalyzingKeyframes || editor.keyframes->empty()))
        return;
    editor.transport().scrub(editor.effectiveInPoint());
    editor.transport().requestTimelineFocus();
}

// ---------------------------------------------------------------------------------------------
// Readiness of the fragment list

std::optional<QString> ExportEditing::segmentExportIssue(const ClipSegment& segment) const {
    // Checks the range first, then the providers in their order, then the engine, and returns the
    // first text found, so a fragment with several problems shows one at a time.
    if (!(segment.duration() > 0))
        return MorvaneError(MorvaneError::Case::invalidRange).errorDescription();
    for (const ExportReadinessProvider& provider : providers)
        if (provider.fragmentIssue)
            if (std::optional<QString> issue = provider.fragmentIssue(segment))
                return issue;
    if (const auto refusal = FragmentExportSupport::refusal(segment, stages))
        return refusal->errorDescription();
    return std::nullopt;
}

bool ExportEditing::canExportSegment(const ClipSegment& segment) const {
    return canExportSegment(segment, [this] { return videoExportReady(); });
}

bool ExportEditing::canExportSegment(const ClipSegment& segment,
                                     const std::function<bool()>& videoReady) const {
    // Stricter than segmentExportIssue: unsuitable speed effects, no source of sound, a reframe
    // that does not cover the range or missing keyframes also refuse the fragment, but without a
    // text. A fragment can therefore show no issue and still not be exportable.
    const EditorViewModel& editor = model();
    if (!(segment.duration() > 0) || !VideoSpeedEffect::valid(segment.speedEffects.vector(), true))
        return false;
    if (segmentExportIssue(segment))
        return false;
    if (segment.audioOnly)
        return editor.selectedAudioTrack().has_value() ||
               FeatureTable::soundsIn(segment, segment.start, segment.end);
    // Reached only for fragments with a picture, since sound-only ones have returned above. With a
    // reframe its coverage of the range settles the answer, and the keyframes are not consulted.
    if (segment.verticalReframe)
        return DocumentRules::verticalCoverage(*segment.verticalReframe, segment.start, segment.end,
                                               editor.baseTimeline);
    return FeatureTable::anyActsOnExport(segment) || videoReady();
}

// One fragment that cannot be exported holds back the whole batch. The empty list is refused
// explicitly, because all_of over no elements is true.
bool ExportEditing::canBatchExport() const {
    const EditorViewModel& editor = model();
    if (!editor.sourceURL->has_value() || !editor.tools->ffmpeg || editor.isBusy() ||
        editor.segments->empty())
        return false;
    // The selection's readiness is the same for every fragment: read once, when first needed.
    std::optional<bool> ready;
    // The answer is worked out at the first fragment that asks and reused after that. It stays
    // unread if no fragment gets as far as the keyframe question.
    const std::function<bool()> videoReady = [&] {
        if (!ready)
            ready = videoExportReady();
        return *ready;
    };
    return std::all_of(
        editor.segments->begin(), editor.segments->end(),
        [&](const ClipSegment& segment) { return canExportSegment(segment, videoReady); });
}

// An edited main track forces precise mode whatever the user has chosen. Width and height are 0
// without media info, and levelling is dropped when the source has no audio tracks. Throws when no
// plan can be made, so callers either catch that or check canJoinedExport first.
JoinedExportPlan ExportEditing::makeJoinedExportPlan() const {
    const EditorViewModel& editor = model();
    const ExportMode mode = isEditedTrack() ? ExportMode::precise : editor.exportMode.get();
    const auto& info = editor.mediaInfo.get();
    return JoinedExportPlan::make(editor.segments->vector(), mode, editor.keyframes.get(),
                                  info ? info->width : 0, info ? info->height : 0,
                                  editor.normalizeJoinedAudio && !editor.audioTracks().empty());
}

// Turns the refusal into an empty result for callers that only need the plan; joinedExportIssue
// makes the same attempt and keeps the text.
std::optional<JoinedExportPlan> ExportEditing::joinedExportPlan() const {
    try {
        return makeJoinedExportPlan();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> ExportEditing::joinedExportIssue() const {
    // An empty list is not reported as an issue; joinedExportDetail gives a hint to add fragments
    // instead.
    if (model().segments->empty())
        return std::nullopt;
    try {
        makeJoinedExportPlan();
        return std::nullopt;
    } catch (const std::exception& error) {
        return describeError(error);
    }
}

bool ExportEditing::canJoinedExport() const {
    return canBatchExport() && joinedExportPlan().has_value();
}

// Describes the plan and not the user's settings, so precise mode forced by an edited track reads
// as precise here. Without a plan the reason takes the place of the description.
QString ExportEditing::joinedExportDetail() const {
    const std::optional<JoinedExportPlan> plan = joinedExportPlan();
    if (!plan)
        return joinedExportIssue().value_or(QStringLiteral("Добавьте фрагменты в список."));
    const QString levelled = QStringLiteral(
        " Громкость каждого фрагмента выравнивается отдельно; звук AAC, стерео 48 кГц.");
    const QString everyTrack = QStringLiteral(" Все аудиодорожки сохраняются.");
    // Levelling is handled before the other cases because it changes the sound to AAC in each of
    // them, even where the video is copied.
    if (plan->normalizeAudio) {
        if (plan->audioOnly)
            return QStringLiteral("Один аудиофайл AAC.") + levelled;
        if (plan->mode == ExportMode::lossless)
            return QStringLiteral("Видео без перекодирования, начало по ключевым кадрам.") +
                   levelled + everyTrack;
        return QStringLiteral("Точные IN–OUT · H.264.") + levelled + everyTrack;
    }
    if (plan->audioOnly) {
        const bool added = std::any_of(plan->segments.begin(), plan->segments.end(),
                                       [](const ClipSegment& s) { return !s.audioClips.empty(); });
        return added ? QStringLiteral("Один файл AAC / M4A в порядке списка. Добавленные дорожки "
                                      "смешиваются с выбранным основным звуком; сайдчейн "
                                      "сохраняется.")
                     : QStringLiteral("Один аудиофайл в порядке списка. Исходный кодек, границы "
                                      "по аудиопакетам.");
    }
    if (plan->mode == ExportMode::lossless)
        return QStringLiteral("В порядке списка, без перекодирования. Каждый фрагмент начинается "
                              "с предыдущего ключевого кадра.");
    return QStringLiteral("Точные IN–OUT для всех фрагментов · H.264 / AAC. Кадр ") +
           QString::number(plan->width) + QStringLiteral(" × ") + QString::number(plan->height) +
           QStringLiteral(" по первому фрагменту; другие пропорции вписываются с полями. "
                          "Субтитры и 9:16 сохраняются у каждого фрагмента.");
}

// ---------------------------------------------------------------------------------------------
// File names and extensions

QString ExportEditing::selectionExportStem() const {
    // Tries the selected fragment's own stem, then the source's file name, then a fixed word. The
    // in point is added in each case, so exports of different moments from one source get
    // different names.
    const EditorViewModel& editor = model();
    QString stem;
    if (const auto& selected = editor.selectedSegmentID.get())
        for (const ClipSegment& candidate : editor.segments.get())
            if (candidate.id == *selected)
                stem = candidate.exportFileStem();
    if (stem.isEmpty())
        stem = editor.sourceURL->has_value() ? QFileInfo(*editor.sourceURL.get()).completeBaseName()
                                             : QStringLiteral("Видео");
    return ExportFileNames::stemWithEnding(
        stem, u'_' + TimecodeFormatter::filenameComponent(editor.inPoint));
}

bool ExportEditing::goesThroughEditedTrack(const ClipSegment& segment,
                                           const std::optional<BaseTimeline>& timeline) const {
    if (!timeline)
        return false;
    return !timeline->isIdentity() || segment.end > timeline->duration() + trackEndTolerance ||
           (segment.verticalReframe && segment.verticalReframe->timelinePlans) ||
           (segment.subtitles && segment.subtitles->timelineTracks);
}

bool ExportEditing::copiesSoundOnly(const ClipSegment& segment) const {
    // The edited-track export joins its pieces with AAC sound, and a retimed or mixed sound is
    // encoded anew.
    return std::none_of(segment.speedEffects.begin(), segment.speedEffects.end(),
                        [](const VideoSpeedEffect& effect) { return effect.enabled; }) &&
           !FeatureTable::soundsIn(segment, segment.start, segment.end) &&
           !goesThroughEditedTrack(segment, model().baseTimeline);
}

// Has to foresee what runExport will write, as the name is chosen before the run. A change in how
// a kind of fragment is exported therefore needs a matching change here.
QString ExportEditing::outputExtension(const ClipSegment& segment) const {
    const EditorViewModel& editor = model();
    if (segment.audioOnly) {
        // A stream copy keeps the codec's own container; anything written anew is AAC.
        if (!copiesSoundOnly(segment))
            return QStringLiteral("m4a");
        if (const auto track = editor.selectedAudioTrack())
            return track->fileExtension();
        return QStringLiteral("mka");
    }
    // Only enabled speed effects count; one that is switched off leaves the container to the rules
    // below.
    if (std::any_of(segment.speedEffects.begin(), segment.speedEffects.end(),
                    [](const VideoSpeedEffect& effect) { return effect.enabled; }))
        return QStringLiteral("mp4");
    if (exportsFromExactStart(segment))
        return QStringLiteral("mp4");
    // A stream copy stays in the source's container: "clip.mkv" gives "mkv", while "clip" without
    // a suffix gives "mov".
    const QString suffix =
        editor.sourceURL->has_value() ? QFileInfo(*editor.sourceURL.get()).suffix() : QString();
    return suffix.isEmpty() ? QStringLiteral("mov") : suffix;
}

// The order mirrors the routes of runJoinedExport: fragments that need native effects decide
// first. One such fragment settles the container for the whole file.
QString ExportEditing::joinedOutputExtension(const JoinedExportPlan& plan) const {
    const EditorViewModel& editor = model();
    if (std::any_of(plan.segments.begin(), plan.segments.end(),
                    [](const ClipSegment& s) { return s.requiresNativeEffectsExport(); }))
        return plan.audioOnly ? QStringLiteral("m4a") : QStringLiteral("mp4");
    if (plan.audioOnly) {
        const bool edited =
            std::any_of(plan.segments.begin(), plan.segments.end(), [&](const ClipSegment& s) {
                return goesThroughEditedTrack(s, editor.baseTimeline);
            });
        // Any of these means the sound is encoded anew, so the source codec's own container no
        // longer fits. One fragment with added sound is enough, because all of them end up in one
        // file.
        if (plan.normalizeAudio || edited ||
            std::any_of(plan.segments.begin(), plan.segments.end(),
                        [](const ClipSegment& s) { return !s.audioClips.empty(); }))
            return QStringLiteral("m4a");
        if (const auto track = editor.selectedAudioTrack())
            return track->fileExtension();
        return QStringLiteral("m4a");
    }
    if (plan.mode != ExportMode::precise) {
        if (plan.normalizeAudio) {
            // Levelled sound is AAC while the video is copied, so the container has to take the
            // source's video codec: h264 goes into mp4, vp9 into mkv. Without media info the codec
            // is empty and mkv is used.
            const QString codec =
                editor.mediaInfo->has_value() ? editor.mediaInfo.get()->videoCodec.toLower() : "";
            const bool mp4 =
                codec == u"h264" || codec == u"hevc" || codec == u"mpeg4" || codec == u"av1";
            return mp4 ? QStringLiteral("mp4") : QStringLiteral("mkv");
        }
        // A source without an extension gets the container the single export falls back to:
        // ffmpeg cannot write a name ending in ".".
        const QString suffix =
            editor.sourceURL->has_value() ? QFileInfo(*editor.sourceURL.get()).suffix() : QString();
        return suffix.isEmpty() ? QStringLiteral("mov") : suffix;
    }
    return QStringLiteral("mp4");
}

// An empty result means that nothing should be exported. A cancelled dialog stays silent, while a
// name whose extension cannot be accepted shows a message first.
std::optional<QString> ExportEditing::chosenExportFile(const QString& title, const QString& button,
                                                       const QString& proposedName,
                                                       const QString& extension, bool audioOnly) {
    EditorViewModel& editor = model();
    const std::optional<QString> chosen = exportPanels.chooseFile(
        {title, button, editor.outputFolder(), proposedName, extension, audioOnly});
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const std::optional<QString> path = ExportFileNames::withExtension(*chosen, extension);
    if (!path)
        editor.dialogs.showMessage(ExportFileNames::wrongExtensionTitle(),
                                   ExportFileNames::wrongExtensionMessage(extension));
    return path;
}

// ---------------------------------------------------------------------------------------------
// Export commands

void ExportEditing::presentExportPanel() {
    // Ends running adjustments before anything is read, so that the readiness, the name and the
    // extension below come from one settled document.
    EditorViewModel& editor = model();
    editor.activity().endAdjustments();
    // The features' readiness stores are read fresh.
    editor.refreshBlurMaskStatus();
    if (!canExport() || !editor.sourceURL->has_value())
        return;
    const ClipSegment selection = selectionExportSegment();
    const QString extension = outputExtension(selection);
    const QString stem = selectionExportStem();
    // With a default folder no dialog is shown and the name is picked by availableOutputPath;
    // otherwise the user confirms the place and may change the name.
    if (const auto& folder = editor.defaultOutputFolder.get()) {
        exportSelection(ExportFileNames::availableOutputPath(*folder, stem, extension));
        return;
    }
    if (const auto path = chosenExportFile(
            QStringLiteral("Экспортировать фрагмент"), QStringLiteral("Экспортировать"),
            FileNameFit::fittingName(stem, u'.' + extension), extension, selection.audioOnly))
        exportSelection(*path);
}

// Repeats the refresh and the check because time may have passed in the dialog.
// readinessRefreshing comes before canExport, so whatever it updates is taken into account by the
// answer.
void ExportEditing::exportSelection(const QString& output) {
    model().activity().endAdjustments();
    readinessRefreshing();
    model().refreshBlurMaskStatus();
    if (!canExport())
        return;
    startExport({ExportJob{selectionExportSegment(), output}});
}

void ExportEditing::presentBatchExportPanel() {
    EditorViewModel& editor = model();
    editor.activity().endAdjustments();
    // Joined mode needs one file name and separate files need a folder, so the two branches share
    // only the adjustments ended above.
    if (editor.fragmentExportMode == FragmentExportMode::joined) {
        if (!canJoinedExport() || !editor.sourceURL->has_value())
            return;
        // Can throw, but canJoinedExport has just built the same plan successfully from the same
        // state.
        const JoinedExportPlan plan = makeJoinedExportPlan();
        const QString extension = joinedOutputExtension(plan);
        const QString base = ExportFileNames::stemWithEnding(
            QFileInfo(*editor.sourceURL.get()).completeBaseName(), QStringLiteral("_сборка"));
        if (const auto& folder = editor.defaultOutputFolder.get()) {
            exportJoinedSegments(ExportFileNames::availableOutputPath(*folder, base, extension));
            return;
        }
        const QString title = plan.audioOnly ? QStringLiteral("Объединить звук фрагментов")
                                             : QStringLiteral("Объединить фрагменты");
        if (const auto path = chosenExportFile(title, QStringLiteral("Объединить"),
                                               FileNameFit::fittingName(base, u'.' + extension),
                                               extension, plan.audioOnly))
            exportJoinedSegments(*path);
        return;
    }
    if (!canBatchExport())
        return;
    if (const auto& folder = editor.defaultOutputFolder.get()) {
        exportSegments(*folder);
        return;
    }
    if (const auto folder = exportPanels.chooseFolder({QStringLiteral("Папка для всех фрагментов"),
                                                       QStringLiteral("Экспортировать все"),
                                                       editor.outputFolder()}))
        exportSegments(*folder);
}

// Picks all the names before the run starts, so a batch never stops halfway to ask for one.
void ExportEditing::exportSegments(const QString& folder) {
    EditorViewModel& editor = model();
    editor.activity().endAdjustments();
    readinessRefreshing();
    if (!canBatchExport() || !editor.sourceURL->has_value())
        return;
    std::set<QString> reserved;
    std::vector<ExportJob> jobs;
    for (const ClipSegment& segment : editor.segments.get()) {
        const QString path = ExportFileNames::availableOutputPath(
            folder, segment.exportFileStem(), outputExtension(segment), reserved);
        // The files of this batch do not exist yet, so looking at the folder alone would give two
        // fragments of the same name the same path. Each chosen name is therefore reserved for the
        // fragments after it.
        reserved.insert(ExportFileNames::nameKey(QFileInfo(path).fileName()));
        jobs.push_back({segment, path});
    }
    startExport(std::move(jobs));
}

// ---------------------------------------------------------------------------------------------
// The export run

struct ExportEditing::PreparedJob {
    // The fragment as the exporter gets it, which may have been trimmed to what its range needs.
    ClipSegment segment;
    QString output;
    // Can differ from segment.start, since exportStart also takes the export mode and the
    // keyframes into account.
    double startTime = 0;
};

// Settles the start time and trims the records before the run, so a later change to the keyframes
// does not move a file that is still waiting in the batch. The native effects export gets the
// fragment untouched and with its exact start.
ExportEditing::PreparedJob ExportEditing::prepared(const ClipSegment& segment,
                                                   const QString& output) const {
    const EditorViewModel& editor = model();
    if (segment.requiresNativeEffectsExport())
        return {segment, output, segment.start};
    const double start = segment.start;
    const double end = segment.end;
    // Trimming works on a copy, since the caller's segment is the document's state. The sidechain
    // ids needed in the range are passed along, so that clips on which others depend can be told
    // apart from unused ones.
    ClipSegment trimmed = segment;
    FeatureTable::keepForExport(
        trimmed, start, end,
        {VideoAudioClip::requiredSidechainIDs(segment.audioClips.vector(), start, end), {}, false},
        false);

    const double startTime = DocumentRules::exportStart(
        trimmed, editor.baseTimeline.get(), editor.exportMode.get(), editor.keyframes.get());
    return {std::move(trimmed), output, startTime};
}

ExportEditing::RunInputs
ExportEditing::runInputs(const std::vector<ClipSegment>& jobSegments) const {
    // Copies paths, stream numbers and sizes out of the model, so the run does not read them again
    // after its first suspension. Without media info the sizes and the stream index keep their
    // defaults.
    const EditorViewModel& editor = model();
    RunInputs inputs;
    inputs.source = editor.sourceURL->value_or(QString());
    inputs.ffmpeg = editor.tools->ffmpeg.value_or(QString());
    // The protected lists cover each fragment of the list, the live selection and the jobs, not
    // only what is being exported. An output must not replace a file that some other fragment
    // still uses.
    std::vector<ClipSegment> owners = editor.segments->vector();
    owners.push_back(selectionExportSegment());
    owners.insert(owners.end(), jobSegments.begin(), jobSegments.end());
    for (const ClipSegment& owner : owners)
        FeatureTable::forEachFile(owner, [&](FeaturePaths paths, const QString& path) {
            appendDistinct(
                paths == FeaturePaths::audio ? inputs.protectedAudio : inputs.protectedMedia, path);
        });
    if (const auto& info = editor.mediaInfo.get()) {
        inputs.videoStreamIndex = info->videoStreamIndex;
        inputs.sourceWidth = info->width;
        inputs.sourceHeight = info->height;
        inputs.frameRate = info->nominalFrameRate;
    }
    inputs.audioStreamIndex = editor.selectedAudioStreamIndex;
    inputs.duration = editor.duration();
    return inputs;
}

void ExportEditing::stopTransport() {
    model().transport().pauseTransport(false);
}

// Clearing the previous result matters beyond the display: runExport appends to the stored list,
// and cancelExport counts it to tell how many files were saved.
void ExportEditing::enterExportingState() {
    EditorViewModel& editor = model();
    editor.storeExporting(true);
    editor.reportProgress(0.0);
    editor.storeExportResult({});
}

// Maps one job's share onto the whole run: the second of four jobs at half gives (1 + 0.5) / 4 =
// 0.375. The count is raised to at least 1, so the division is defined for an empty run.
std::function<void(double)> ExportEditing::progressReporter(std::size_t index, std::size_t count) {
    const QPointer<EditorViewModel> editor(&model());
    const double base = double(index);
    const double total = double(std::max<std::size_t>(count, 1));
    // Called from the exporters' threads: only a call on the model's thread touches it, and
    // it is dropped with the model.
    return [editor, base, total](double fraction) {
        postToGuiThread(editor, [editor, base, total, fraction] {
            // Posted calls can arrive after the run has ended or been cancelled, and those are
            // dropped. A fraction that is not finite is ignored rather than clamped, because clamp
            // cannot bring NaN into range.
            if (!editor->isExporting || !std::isfinite(fraction))
                return;
            editor->raiseProgress((base + std::clamp(fraction, 0.0, 1.0)) / total);
        });
    };
}

// All or nothing: if one job no longer qualifies, none is started. The state changes only after
// every check has passed, so an early return leaves the editor as it was.
void ExportEditing::startExport(std::vector<ExportJob> jobs) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value() || !editor.tools->ffmpeg)
        return;
    for (const ExportJob& job : jobs)
        if (!canExportSegment(job.segment))
            return;
    if (!model().sourceIsAsOpened())
        return;
    std::vector<ClipSegment> segments;
    std::vector<PreparedJob> list;
    for (const ExportJob& job : jobs) {
        segments.push_back(job.segment);
        list.push_back(prepared(job.segment, job.output));
    }
    // Taken before the exporting state is entered, from the untrimmed segments, so files that
    // trimming removes from a job stay protected too.
    RunInputs inputs = runInputs(segments);
    enterExportingState();
    stopTransport();
    // Read by cancelExport, which words its message differently for a joined run.
    runIsJoined = false;
    // The export prepares the added sound itself: the preview's products go first.
    runMixesSound = addedAudio && std::any_of(segments.begin(), segments.end(), mixesSound);
    // Happens before the job is started, so the preview's files are out of the way when the export
    // prepares its own. The flag set above makes endAudioRun report the end to the same object.
    if (runMixesSound)
        addedAudio->videoAudioExportStarting();
    // runExport takes its parameters by value on purpose: the coroutine goes on after this lambda
    // has returned, and references to its captures could be left dangling.
    editor.jobRegistry().start(
        exportJobSlot,
        [this, list = std::move(list), inputs = std::move(inputs)](CancellationTokenPtr token) {
            return runExport(list, inputs, std::move(token));
        });
}

// Works through the jobs one after another. The first failure ends the batch, but files already
// finished stay in the result. Success and failure both go on to the lines after the try block,
// while a cancelled run returns without touching the model.
QCoro::Task<void> ExportEditing::runExport(std::vector<PreparedJob> jobs, RunInputs inputs,
                                           CancellationTokenPtr token) {
    EditorViewModel& editor = model();
    std::optional<QString> soundFailure;
    const std::size_t count = jobs.size();
    // The file the run is writing, named when the disk fills up.
    QString writing;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            token->checkCancellation();
            // A batch runs long: the source may be replaced between two of its fragments.
            OpenedSources::check(inputs.source);
            const PreparedJob& job = jobs[i];
            writing = job.output;
            editor.reportOperation(QString::number(i + 1) + QStringLiteral(" / ") +
                                   QString::number(count) + QStringLiteral(" · ") +
                                   job.segment.name);
            std::function<void(double)> onProgress = progressReporter(i, count);
            // A copy, since the run is suspended while it exports and the model's timeline could
            // be replaced meanwhile; the exporter is given this one.
            const std::optional<BaseTimeline> timeline = editor.baseTimeline;
            // Native effects are asked for first, as such a fragment may also lie on an edited
            // track and must not take the second route. If no native exporter is set, the run
            // fails with an error instead of leaving the effects out.
            if (job.segment.requiresNativeEffectsExport()) {
                if (!nativeEffects.fragment)
                    throw FragmentExportError(FragmentExportError::Case::speed);
                QCoro::Task<void> run = nativeEffects.fragment(
                    editor, job.segment, inputs.source, job.output, std::move(onProgress), token);
                co_await std::move(run);
            } else if (goesThroughEditedTrack(job.segment, timeline)) {
                BaseTimelineService::ExportSource source;
                source.stages = stages;
                source.mediaAudio = mediaAudio;
                source.tools = editor.tools;
                source.tools.ffmpeg = inputs.ffmpeg;
                source.inputPath = inputs.source;
                source.videoStreamIndex = inputs.videoStreamIndex;
                source.audioStreamIndex = inputs.audioStreamIndex;
                source.sourceWidth = inputs.sourceWidth;
                source.sourceHeight = inputs.sourceHeight;
                source.frameRate = inputs.frameRate;
                // This route gets its start through the clip itself, so the prepared start
                // replaces the fragment's; the direct route below passes it as a separate field.
                ClipSegment clip = job.segment;
                clip.start = job.startTime;
                QCoro::Task<void> run = BaseTimelineService::exportClip(
                    std::move(source), job.output, *timeline, std::move(clip),
                    inputs.protectedAudio, inputs.protectedMedia, std::move(onProgress), token);
                co_await std::move(run);
            } else {
                FragmentExportRequest request;
                request.executable = inputs.ffmpeg;
                request.stages = stages;
                request.mediaAudio = mediaAudio;
                request.input = inputs.source;
                request.output = job.output;
                request.startTime = job.startTime;
                // Measured from the prepared start so that the end stays where the user put it: a
                // fragment from 10 to 20 with a start of 8 lasts 12 seconds, not 10.
                request.duration = job.segment.end - job.startTime;
                request.mode = editor.exportMode;
                request.videoStreamIndex = inputs.videoStreamIndex;
                request.audioOnly = job.segment.audioOnly;
                request.originalAudioMuted = job.segment.originalAudioMuted;
                // Assigns only the EffectRecords part of the request, in one step, so a record
                // added to that type comes along without a new line here. The ducking check has to
                // follow it, or the assignment would bring the ducking back.
                static_cast<EffectRecords&>(request) = job.segment;
                if (!duckingActs(job.segment, job.segment.start, job.segment.end))
                    request.primaryAudioDucking.reset();
                if (inputs.audioStreamIndex)
                    request.audioStreamIndex = *inputs.audioStreamIndex;
                request.sourceDuration = inputs.duration;
                request.protectedAudioSources = inputs.protectedAudio;
                request.protectedMediaSources = inputs.protectedMedia;
                request.sourceWidth = inputs.sourceWidth;
                request.sourceHeight = inputs.sourceHeight;
                request.onProgress = std::move(onProgress);
                QCoro::Task<void> run = FragmentExporter::exportFragment(std::move(request), token);
                co_await std::move(run);
            }
            // Cancelling may happen just as the exporter finishes. In that case cancelExport has
            // already told its count, so the file is not added to the result any more.
            token->checkCancellation();
            // Stored after each fragment rather than at the end, which keeps the finished files
            // available when a later one fails or the user cancels.
            std::vector<QString> written = editor.exportedURLs;
            written.push_back(job.output);
            editor.storeExportResult(std::move(written));
        }
        const std::size_t saved = editor.exportedURLs->size();
        editor.reportProgress(1.0);
        editor.reportOperation(
            QStringLiteral("Готово · ") + QString::number(saved) +
            (saved == 1 ? QStringLiteral(" фрагмент") : QStringLiteral(" фрагментов")));
    } catch (const std::exception& error) {
        // A cancelled run was ended by the command that cancelled it.
        if (token->isCancelled())
            co_return;
        // A failure of the sound mix is also passed on to the added audio, besides the alert that
        // every failure shows.
        if (const auto* sound = dynamic_cast<const VideoAudioMixError*>(&error))
            soundFailure = sound->errorDescription();
        editor.presentAlert(
            UserAlert(QStringLiteral("Экспорт не выполнен"), describeError(error, writing)));
    }
    // Only runs that were not cancelled get here. cancelExport clears the state itself, and by the
    // time a cancelled coroutine resumes, another run may already be using it.
    editor.storeExporting(false);
    endAudioRun(soundFailure);
}

// ---------------------------------------------------------------------------------------------
// The joined export

void ExportEditing::exportJoinedSegments(const QString& output) {
    // Starts like exportSegments but writes a single file. Levelling, mode and frame size are
    // fixed in the plan made here, so changing those settings later does not affect the run.
    EditorViewModel& editor = model();
    editor.activity().endAdjustments();
    readinessRefreshing();
    if (!canJoinedExport() || !editor.sourceURL->has_value() || !editor.tools->ffmpeg ||
        !editor.mediaInfo->has_value())
        return;
    if (!model().sourceIsAsOpened())
        return;
    JoinedExportPlan plan = makeJoinedExportPlan();
    // No job segments are passed: the plan is made from the fragment list, which runInputs
    // includes anyway.
    RunInputs inputs = runInputs({});
    QStringList sources{inputs.source};
    sources += inputs.protectedAudio;
    sources += inputs.protectedMedia;
    // The joined export keeps the prepared preview, whose live mixer goes on reading its files.
    if (addedAudio)
        for (const QString& path : addedAudio->videoAudioCachePaths())
            sources += path;
    try {
        // Refuses an output that would land on the source, on a file in use or on the preview's
        // cache. It is checked before the exporting state is entered, so a refusal leaves the last
        // result and the progress as they were.
        OutputGuard::check(OutputGuard::resolvedPath(output), sources);
    } catch (const std::exception& error) {
        editor.presentAlert(
            UserAlert(QStringLiteral("Не удалось объединить фрагменты"), describeError(error)));
        return;
    }
    enterExportingState();
    stopTransport();
    editor.reportOperation(QStringLiteral("Собираю ") + QString::number(plan.segments.size()) +
                           QStringLiteral(" фрагментов…"));
    runIsJoined = true;
    // The preview is kept during a joined export, so endAudioRun has nothing to give back and will
    // speak up only about a sound failure.
    runMixesSound = false;
    editor.jobRegistry().start(exportJobSlot,
                               [this, plan = std::move(plan), output,
                                inputs = std::move(inputs)](CancellationTokenPtr token) {
                                   return runJoinedExport(plan, output, inputs, std::move(token));
                               });
}

// Follows the three routes of runExport, but chooses one for the whole plan. It keeps the same
// rule at the end: a cancelled run returns without changing the model.
QCoro::Task<void> ExportEditing::runJoinedExport(JoinedExportPlan plan, QString output,
                                                 RunInputs inputs, CancellationTokenPtr token) {
    EditorViewModel& editor = model();
    std::optional<QString> soundFailure;
    try {
        std::function<void(double)> onProgress = progressReporter(0, 1);
        const std::optional<BaseTimeline> timeline = editor.baseTimeline;
        // One fragment that needs the edited track sends all of them through it, since they are
        // joined into one file.
        const bool edited =
            std::any_of(plan.segments.begin(), plan.segments.end(),
                        [&](const ClipSegment& s) { return goesThroughEditedTrack(s, timeline); });
        if (std::any_of(plan.segments.begin(), plan.segments.end(),
                        [](const ClipSegment& s) { return s.requiresNativeEffectsExport(); })) {
            if (!nativeEffects.joined)
                throw FragmentExportError(FragmentExportError::Case::speed);
            QCoro::Task<void> run = nativeEffects.joined(editor, plan, inputs.source, output,
                                                         std::move(onProgress), token);
            co_await std::move(run);
        } else if (edited) {
            BaseTimelineService::ExportSource source;
            source.stages = stages;
            source.mediaAudio = mediaAudio;
            source.tools = editor.tools;
            source.tools.ffmpeg = inputs.ffmpeg;
            source.inputPath = inputs.source;
            source.videoStreamIndex = inputs.videoStreamIndex;
            source.audioStreamIndex = inputs.audioStreamIndex;
            source.sourceWidth = inputs.sourceWidth;
            source.sourceHeight = inputs.sourceHeight;
            QCoro::Task<void> run = BaseTimelineService::exportJoined(
                std::move(source), output, *timeline, plan, inputs.frameRate, inputs.protectedAudio,
                inputs.protectedMedia, std::move(onProgress), token);
            co_await std::move(run);
        } else {
            JoinedExportRequest request;
            request.executable = inputs.ffmpeg;
            request.stages = stages;
            request.mediaAudio = mediaAudio;
            request.input = inputs.source;
            request.output = output;
            request.plan = plan;
            request.videoStreamIndex = inputs.videoStreamIndex;
            if (inputs.audioStreamIndex)
                request.audioStreamIndex = *inputs.audioStreamIndex;
            request.sourceWidth = inputs.sourceWidth;
            request.sourceHeight = inputs.sourceHeight;
            request.frameRate = inputs.frameRate;
            request.sourceDuration = inputs.duration;
            request.onProgress = std::move(onProgress);
            QCoro::Task<void> run = FragmentExporter::exportJoined(std::move(request), token);
            co_await std::move(run);
        }
        token->checkCancellation();
        // Replaces the result instead of appending, as a joined run yields exactly one file.
        editor.storeExportResult({output});
        editor.reportProgress(1.0);
        editor.reportOperation(QStringLiteral("Готово · один файл"));
    } catch (const std::exception& error) {
        // A cancelled run was ended by the command that cancelled it.
        if (token->isCancelled())
            co_return;
        if (const auto* sound = dynamic_cast<const VideoAudioMixError*>(&error))
            soundFailure = sound->errorDescription();
        editor.presentAlert(UserAlert(QStringLiteral("Не удалось объединить фрагменты"),
                                      describeError(error, output)));
    }
    editor.storeExporting(false);
    endAudioRun(soundFailure);
}

// ---------------------------------------------------------------------------------------------
// Frame save and the result

void ExportEditing::saveCurrentFrame() {
    // Finds the folder for the overload that does the work. Without an output folder nothing is
    // saved and nothing is reported.
    if (!canSaveFrame())
        return;
    if (const auto folder = model().outputFolder())
        saveCurrentFrame(*folder);
}

void ExportEditing::saveCurrentFrame(const QString& folder) {
    EditorViewModel& editor = model();
    if (!canSaveFrame() || !editor.sourceURL->has_value() || !editor.tools->ffmpeg ||
        !model().sourceIsAsOpened())
        return;
    // At the very end there is no picture left to show, so the time is held one frame before it:
    // with 10 s and frames of 0.04 s the latest is 9.96. The inner max keeps the limit at 0 for a
    // video shorter than one frame.
    const double time = std::min(editor.currentTime.get(),
                                 std::max(0.0, editor.duration() - editor.frameDuration()));
    // Colons are not allowed in Windows file names, so 1:02 becomes 1-02.
    const QString timecode = TimecodeFormatter::string(time, true).replace(u':', u'-');
    const QString stem =
        ExportFileNames::stemWithEnding(QFileInfo(*editor.sourceURL.get()).completeBaseName(),
                                        QStringLiteral("_frame_") + timecode);
    const QString output = ExportFileNames::availableFramePath(folder, stem);
    RunInputs inputs = runInputs({});
    editor.storeSavingFrame(true);
    stopTransport();
    // Uses its own job slot, so cancelExport, which looks only at the export slot, does not stop a
    // frame save.
    editor.jobRegistry().start(
        frameJobSlot, [this, output, time, inputs = std::move(inputs)](CancellationTokenPtr token) {
            return runFrameSave(output, time, inputs, std::move(token));
        });
}

namespace {

// A black picture of the source's size as a JPEG file, written beside the destination and
// moved into place when complete.
void writeBlackFrame(const QString& source, const QString& output, int width, int height,
                     const CancellationToken& token) {
    const QString destination = OutputGuard::resolvedPath(output);
    OutputGuard::check(destination, {source});
    const QString staged = StagedOutput::forDestination(source, destination);
    // Removes the staged file on each way out, including an error while saving. After a successful
    // move there is nothing left at that path and the removal has no effect.
    const ScopeExit removeStaged([&staged] { QFile::remove(staged); });
    // The size is 0 when no media info was available, and an image without an area cannot be
    // saved; the minimum of 2 gives a small picture instead.
    QImage black(std::max(width, 2), std::max(height, 2), QImage::Format_RGB32);
    black.fill(Qt::black);
    if (!black.save(staged, "JPG", 95))
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    FFmpegExporter::publish(staged, destination, token);
}

} // namespace

// First works out which file, time and stream lie under the playhead, then grabs that picture or
// writes a black one. Without a timeline, or where it maps nothing at this time, the source is
// read at the playhead's own time.
QCoro::Task<void> ExportEditing::runFrameSave(QString output, double time, RunInputs inputs,
                                              CancellationTokenPtr token) {
    EditorViewModel& editor = model();
    try {
        // The playhead is a time of the edited timeline: the picture under it is a time of the
        // source, of an inserted file, or black filler.
        QString input = inputs.source;
        double fileTime = time;
        int stream = inputs.videoStreamIndex;
        bool black = false;
        if (const auto& timeline = editor.baseTimeline.get()) {
            if (const auto location = timeline->mapping(time)) {
                fileTime = location->sourceTime;
                if (location->slice.isBlack) {
                    black = true;
                } else if (const auto& inserted = location->slice.source) {
                    input = inserted->path;
                    // The source's stream number means nothing in an inserted file. Stream 0
                    // serves for a still image and when ffprobe is not available; for a video with
                    // ffprobe the real index replaces it below.
                    stream = 0;
                    if (inserted->isImage.value_or(false)) {
                        // A still image has only one picture, so the time mapped for it would
                        // point past its content.
                        fileTime = 0;
                    } else if (const auto& ffprobe = editor.tools->ffprobe) {
                        QCoro::Task<MediaInfo> probe =
                            FFprobeService::mediaInfo(input, *ffprobe, token);
                        const MediaInfo info = co_await std::move(probe);
                        token->checkCancellation();
                        stream = info.videoStreamIndex;
                    }
                }
            }
        }
        if (black) {
            writeBlackFrame(inputs.source, output, inputs.sourceWidth, inputs.sourceHeight, *token);
        } else {
            // The mapped time may fall slightly below zero at the start of a slice, so it is held
            // at 0.
            QCoro::Task<void> grab = FFmpegExporter::exportJPEG(
                inputs.ffmpeg, input, output, std::max(0.0, fileTime), token, stream);
            co_await std::move(grab);
            token->checkCancellation();
        }
        editor.storeExportResult({output});
    } catch (const std::exception& error) {
        // Only the model's teardown cancels a frame save: nothing is left to tell.
        if (token->isCancelled())
            co_return;
        editor.presentAlert(
            UserAlert(QStringLiteral("Не удалось сохранить кадр"), describeError(error, output)));
    }
    editor.storeSavingFrame(false);
}

// Tells the end of the run in place of the coroutine, which returns silently once its token is
// cancelled. Whatever the normal end of a run does to the model has to be repeated here.
void ExportEditing::cancelExport() {
    EditorViewModel& editor = model();
    if (!editor.jobRegistry().isRunning(exportJobSlot))
        return;
    editor.jobRegistry().cancel(exportJobSlot);
    // The run writes nothing once cancelled: its end is told here.
    if (runIsJoined) {
        editor.reportOperation(QStringLiteral("Сборка отменена"));
    } else {
        // The result was emptied when the run began, so its size is the number of fragments this
        // run has finished.
        const std::size_t saved = editor.exportedURLs->size();
        editor.reportOperation(saved == 0 ? QStringLiteral("Экспорт отменён")
                                          : QStringLiteral("Экспорт отменён · сохранено ") +
                                                QString::number(saved));
    }
    // Nothing is passed as a sound failure, since cancelling is no fault of the mix; the added
    // audio is still told when its preview was dropped for the run.
    editor.storeExporting(false);
    endAudioRun(std::nullopt);
}

void ExportEditing::cancelVideoAudioPreparation() {
    if (addedAudio)
        addedAudio->stopVideoAudioPreparation();
}

// Common end of separate, joined and cancelled runs. The added audio is called when its preview
// was dropped at the start or when the mix failed; a joined run that ends well leaves it alone.
// The flag is cleared before the call, so the same run is not reported twice.
void ExportEditing::endAudioRun(const std::optional<QString>& soundFailure) {
    const bool dropped = runMixesSound;
    runMixesSound = false;
    if (addedAudio && (soundFailure || dropped))
        addedAudio->videoAudioExportEnded(soundFailure);
}

// Passes all files of the last result at once. Does nothing when there is no result or when
// revealFiles has been left empty.
void ExportEditing::revealLastExport() {
    const std::vector<QString>& files = model().exportedURLs.get();
    if (!files.empty() && revealFiles)
        revealFiles(files);
}

void ExportEditing::dismissExportResult() {
    EditorViewModel& editor = model();
    editor.storeExportResult({});
}

std::optional<JobHandle> ExportEditing::exportTask() {
    return model().jobRegistry().job(exportJobSlot);
}

std::optional<JobHandle> ExportEditing::frameTask() {
    return model().jobRegistry().job(frameJobSlot);
}

} // namespace morvane
