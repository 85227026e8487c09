/*
 * Adds the drawing of a fragment's texts to an ffmpeg filter graph. prepare() names the work
 * files, declares them as extra inputs and labels their streams; render() then writes files at
 * those paths on a worker; appendChain() finally joins the labelled streams into the graph and
 * moves the plan's label on. The steps share no members: paths travel in plan.stageFiles, and a
 * text's number n is its place in drawnTexts(), so the request's times, the fragment's end and the
 * text list must stay the same from prepare() to appendChain().
 */
#include "text/render/TextExportStage.h"

#include "foreground/render/VideoForegroundRenderer.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "render/FragmentPicture.h"
#include "text/render/TextTrackingExportError.h"
#include "text/render/VideoTextExportNames.h"
#include "text/render/VideoTextRenderer.h"
#include "tools/AtomicFile.h"
#include "tools/FileSystemError.h"
#include "tools/UntaggedVideoColour.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace morvane {

namespace {

using Names = VideoTextExportNames;

// Keys into plan.stageFiles. The folder is set by every prepare() that succeeds, the masks when a
// text has a subject in front, the commands when render() had some to write.
const QString folderKey = QStringLiteral("text.folder");
const QString masksKey = QStringLiteral("text.masks");
const QString commandsKey = QStringLiteral("text.commands");
// The stage draws in planar RGB up to this label; the picture goes on in YCbCr from "texted".
const QString inputLabel = QStringLiteral("textinput");
// Also handed to positionCommands() in render(): filter instances are named after this label, as
// in "vtext_textedrgb_0", so the command file and the graph must use the same one.
const QString drawnLabel = QStringLiteral("textedrgb");
// When the texts change a part of the frame alone: the frame, the part and the part drawn.
const QString wholeLabel = QStringLiteral("textwhole");
const QString partLabel = QStringLiteral("textpart");
const QString paintedLabel = QStringLiteral("textpainted");

// The pointers lead into plan.drawn.videoTexts and last only as long as that list is left alone.
std::vector<const VideoTextOverlay*> drawnTexts(const FragmentExportRequest& request,
                                                const FragmentExportPlan& plan) {
    return Names::visibleTexts(plan.drawn.videoTexts.vector(), request.startTime, plan.fragmentEnd);
}

QString bitmapName(std::size_t n) {
    return QStringLiteral("text-%1.png").arg(n);
}

QString plateName(std::size_t n) {
    return QStringLiteral("text-glass-%1.png").arg(n);
}

// Where the subject masks of a text are listed, kept under the text's own key.
QString maskKey(const VideoTextOverlay& text) {
    return QStringLiteral("text.mask.") + Uuid::text(text.id);
}

// The input number of a file added by prepare(): the count of "-i" up to it (the source is 0).
qsizetype inputOf(const FragmentExportPlan& plan, const QString& path) {
    // With extra inputs "-i a.png -i b.png", b.png stands at index 3 with two "-i" before it, so
    // it is input 2. The path must already be in the list.
    const qsizetype at = plan.extraInputs.indexOf(path);
    return plan.extraInputs.mid(0, at).count(QStringLiteral("-i"));
}

// Inputs appended later do not change the count before `list`, so appendChain() gets the same
// label that prepare() wrote into the input graph.
QString maskLabel(const FragmentExportPlan& plan, const QString& list) {
    return QStringLiteral("foreground_mask_%1").arg(inputOf(plan, list));
}

} // namespace

bool TextExportStage::applies(const FragmentExportRequest&, const FragmentExportPlan& plan) const {
    return FeatureTable::carries(plan.drawn, EffectStage::text);
}

bool TextExportStage::needsFrameTimes(const FragmentExportRequest& request,
                                      const FragmentExportPlan& plan) const {
    const std::vector<const VideoTextOverlay*> texts = drawnTexts(request, plan);
    // These are the texts for which render() passes the frame stamps on: to the commands or to the
    // subject masks.
    return std::any_of(texts.begin(), texts.end(), [](const VideoTextOverlay* text) {
        return Names::needsCommands(*text) || Names::subjectInFront(*text);
    });
}

void TextExportStage::prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                              ExportWorkFiles& workFiles) const {
    const std::vector<const VideoTextOverlay*> texts = drawnTexts(request, plan);
    // Checked before any folder is made. A blur fade or a subject in front does not stop the
    // export here when the stamps are absent; a re-projected text does.
    if (!plan.frameStamps &&
        std::any_of(texts.begin(), texts.end(), [](const VideoTextOverlay* text) {
            return text->trackingProjection.has_value();
        }))
        throw TextTrackingExportError();
    // The path is handed to the work files before the folder exists, so a failure further on still
    // leaves it on their list.
    const QString folder =
        workFiles.add(TemporaryFolder::path() + u'/' +
                      TemporaryFolder::ownedName(QStringLiteral("Morvane-text-")));
    if (!QDir().mkpath(folder))
        throw FileSystemError(folder, QStringLiteral("the folder cannot be created"));
    plan.stageFiles[folderKey] = folder;
    // Declares one picture as an input and gives its stream a label. The input number is read
    // before the path is appended: with two "-i" already listed, the new picture is input 3.
    const auto addPicture = [&](const QString& name, const QString& label) {
        const QString path = QDir(folder).filePath(name);
        plan.inputGraph += QStringLiteral("[%1:v]format=rgba,setpts=PTS[")
                               .arg(1 + plan.extraInputs.count(QStringLiteral("-i"))) +
                           label + QStringLiteral("];");
        plan.extraInputs << QStringLiteral("-i") << path;
    };
    // Labels count texts while inputs count files. With no earlier inputs, a glass text followed
    // by a plain one gives input 1 as text_bitmap_0, input 2 as text_glass_mask_0 and input 3 as
    // text_bitmap_1.
    for (std::size_t n = 0; n < texts.size(); ++n) {
        addPicture(bitmapName(n), QStringLiteral("text_bitmap_%1").arg(n));
        if (Names::hasGlass(*texts[n]))
            addPicture(plateName(n), QStringLiteral("text_glass_mask_%1").arg(n));
    }
    if (std::none_of(texts.begin(), texts.end(),
                     [](const VideoTextOverlay* text) { return Names::subjectInFront(*text); }))
        return;
    // Just a name at this point: unlike the text folder, it is not created here.
    const QString masks =
        workFiles.add(TemporaryFolder::path() + u'/' +
                      TemporaryFolder::ownedName(QStringLiteral("Morvane-masks-")));
    plan.stageFiles[masksKey] = masks;
    for (const VideoTextOverlay* text : texts) {
        if (!Names::subjectInFront(*text))
            continue;
        // A fresh folder name for each text keeps two texts with the same subject from sharing
        // mask files.
        const QString directory =
            QDir(masks).filePath(QStringLiteral("foreground-") + Uuid::text(QUuid::createUuid()));
        const QString list = VideoForegroundRenderer::maskListPath(*text->foreground, directory);
        plan.stageFiles[maskKey(*text)] = list;
        // Read before the list is appended, this equals the number maskLabel() finds afterwards,
        // so the stream and its label carry the same number.
        const qsizetype input = 1 + plan.extraInputs.count(QStringLiteral("-i"));
        // Lists with "option framerate" lines are refused in safe mode.
        plan.extraInputs << QStringLiteral("-f") << QStringLiteral("concat")
                         << QStringLiteral("-safe") << QStringLiteral("0") << QStringLiteral("-i")
                         << list;
        plan.inputGraph += QStringLiteral("[%1:v]setpts=PTS,format=gray[").arg(input) +
                           maskLabel(plan, list) + QStringLiteral("];");
    }
}

QCoro::Task<void> TextExportStage::render(const FragmentExportRequest& request,
                                          FragmentExportPlan& plan,
                                          CancellationTokenPtr token) const {
    const QSize size = FragmentPicture::size(request);
    // Copies of the texts, not pointers into the plan, because they go to another thread.
    std::vector<VideoTextOverlay> texts;
    std::vector<QString> maskLists;
    for (const VideoTextOverlay* text : drawnTexts(request, plan)) {
        texts.push_back(*text);
        const auto list = plan.stageFiles.find(maskKey(*text));
        // Parallel to `texts`; an empty string marks a text without a subject in front.
        maskLists.push_back(list != plan.stageFiles.end() ? list->second : QString());
    }
    const QString folder = plan.stageFiles.at(folderKey);
    // Everything the worker uses is captured by value, so it reads neither the plan nor the
    // request while the coroutine is suspended.
    QCoro::Task<bool> writing = runOnWorker([texts, maskLists, folder, size,
                                             start = request.startTime, end = plan.fragmentEnd,
                                             frameTimes = plan.frameStamps, token] {
        const QDir files(folder);
        // The file names use the same n as prepare(), since both loops follow the order of
        // drawnTexts().
        for (std::size_t n = 0; n < texts.size(); ++n) {
            token->checkCancellation();
            VideoTextRenderer::png(texts[n], size.width(), size.height(),
                                   files.filePath(bitmapName(n)));
            if (Names::hasGlass(texts[n]))
                VideoTextRenderer::plateMaskPNG(texts[n], size.width(), size.height(),
                                                files.filePath(plateName(n)));
        }
        for (std::size_t n = 0; n < texts.size(); ++n)
            if (!maskLists[n].isEmpty())
                VideoForegroundRenderer::maskOverlay(*texts[n].foreground, start, end, size.width(),
                                                     size.height(), QFileInfo(maskLists[n]).path(),
                                                     frameTimes, *token);
        token->checkCancellation();
        // No commands means no file and no commandsKey, and appendChain() then builds the graph
        // without a command file.
        const QString commands = VideoTextRenderer::positionCommands(
            texts, size.width(), size.height(), start, end, drawnLabel, frameTimes);
        if (commands.isEmpty())
            return false;
        AtomicFile::write(files.filePath(QStringLiteral("positions.txt")), commands.toUtf8());
        return true;
    });
    const bool commands = co_await std::move(writing);
    // The plan is touched only after this check, so a run cancelled late records no command file.
    token->checkCancellation();
    if (commands)
        plan.stageFiles[commandsKey] = QDir(folder).filePath(QStringLiteral("positions.txt"));
}

void TextExportStage::appendChain(const FragmentExportRequest& request,
                                  FragmentExportPlan& plan) const {
    const QSize size = FragmentPicture::size(request);
    const std::vector<const VideoTextOverlay*> texts = drawnTexts(request, plan);
    // Labels by text id, for filterGraph() to look up. They must be spelled exactly as prepare()
    // wrote them, or the graph would name streams that do not exist.
    std::map<QUuid, QString> bitmaps;
    std::map<QUuid, QString> plates;
    std::map<QUuid, QString> subjects;
    for (std::size_t n = 0; n < texts.size(); ++n) {
        const VideoTextOverlay& text = *texts[n];
        bitmaps.emplace(text.id, QStringLiteral("text_bitmap_%1").arg(n));
        if (Names::hasGlass(text))
            plates.emplace(text.id, QStringLiteral("text_glass_mask_%1").arg(n));
        if (const auto list = plan.stageFiles.find(maskKey(text)); list != plan.stageFiles.end())
            subjects.emplace(text.id, maskLabel(plan, list->second));
    }
    const auto commands = plan.stageFiles.find(commandsKey);
    // The part of the frame to be drawn; without one the whole frame is. For 640×200 at (320, 480)
    // the graph crops 640:200:320:480, draws with that corner as its origin and lays the result
    // back at 320:480.
    const std::optional<QRect> area =
        VideoTextRenderer::drawnArea(plan.drawn.videoTexts.vector(), size.width(), size.height(),
                                     request.startTime, plan.fragmentEnd);
    const QString stage = VideoTextRenderer::filterGraph(
        inputLabel, drawnLabel, plan.drawn.videoTexts.vector(), bitmaps, size.width(),
        size.height(), request.startTime, plan.fragmentEnd,
        commands != plan.stageFiles.end() ? std::optional(commands->second) : std::nullopt, plates,
        subjects, area ? area->topLeft() : QPoint());
    const QString output = outputLabel(EffectStage::text);
    // Both branches begin with ";[", so plan.graph is taken to hold a chain already, one that ends
    // in plan.label.
    if (!area) {
        // Drawn in RGB over the picture as it was read, then back to YCbCr in the matrix the
        // picture was read with (left alone, ffmpeg would convert with BT.601), at full chroma
        // resolution until the encoder's own conversion.
        plan.graph += QStringLiteral(";[") + plan.label + QStringLiteral("]format=gbrp[") +
                      inputLabel + QStringLiteral("];") + stage + QStringLiteral(";[") +
                      drawnLabel + QStringLiteral("]scale=out_color_matrix=") + plan.pictureMatrix +
                      QStringLiteral(":out_range=tv,format=yuv444p[") + output + u']';
    } else {
        // Only the part the texts can change goes through RGB and back, in the matrix the
        // picture was read with; it is laid back over the picture in the encoder's 4:2:0 at even
        // corners, so that nothing is moved, and the rest of the frame is left as it was read.
        plan.graph +=
            QStringLiteral(";[") + plan.label + QStringLiteral("]format=yuv420p,split=2[") +
            wholeLabel + QStringLiteral("][") + partLabel + QStringLiteral("];[") + partLabel +
            QStringLiteral("]crop=%1:%2:%3:%4,format=gbrp[")
                .arg(area->width())
                .arg(area->height())
                .arg(area->x())
                .arg(area->y()) +
            inputLabel + QStringLiteral("];") + stage + QStringLiteral(";[") + drawnLabel + u']' +
            UntaggedVideoColour::layerToVideo(plan.pictureMatrix) + u'[' + paintedLabel +
            QStringLiteral("];[") + wholeLabel + QStringLiteral("][") + paintedLabel +
            QStringLiteral("]overlay=%1:%2:format=yuv420:eof_action=pass:repeatlast=0[")
                .arg(area->x())
                .arg(area->y()) +
            output + u']';
    }
    // Done last, because both branches still read the previous stage's label; the next stage
    // continues from this one.
    plan.label = output;
}

} // namespace morvane
