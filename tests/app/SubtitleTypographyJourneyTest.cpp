#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/IconValueControl.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PairedIconValueControl.h"
#include "export/ExportPanelDialogs.h"
#include "export/editing/ExportEditing.h"
#include "foreground/editing/ForegroundEditing.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleCanvasView.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"
#include "subtitles/views/SubtitleTypographyInspector.h"
#include "support/ExportTestSupport.h"
#include "support/ImageComparison.h"
#include "support/TimelineMediaSupport.h"
#include "text/views/VideoTextCanvasInputView.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <iostream>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("subtitle-typography-") + name);
}

// One line of `text` shown from `start` to `end`.
SubtitleCue line(const QString& text, double start, double end) {
    SubtitleCue cue;
    cue.start = start;
    cue.end = end;
    cue.text = text;
    return cue;
}

// A burned-in track from 0 to `end` holding `cue` alone.
SubtitleTrack burnedTrack(const SubtitleCue& cue, double end) {
    SubtitleTrack track;
    track.start = 0;
    track.end = end;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    return track;
}

const char* projectVariable = "MORVANE_SUBTITLE_TYPOGRAPHY_PROJECT";

EditorProject typographyProject(const QString& source) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Субтитры");
    fragment.end = 6;
    project.segments = {fragment};
    return project;
}

// Runs in a child process on the virtual screen: a line of four words is opened for typography
// (the panel in the inspector, the block frames over the paused preview); its third block is
// dragged 80 points to the right and its corner pulled out, each one undo step, and the window
// system's Ctrl+Z takes both back.
TEST(SubtitleTypographyScene, BlocksAreDraggedResizedAndUndone) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SubtitleTypographyJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1400, 900)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };

    SubtitleEditing& subtitles = model->componentRegistry().get<SubtitleEditing>();
    const SubtitleCue cue = line(QStringLiteral("Раз два три четыре"), 1, 5);
    subtitles.setSubtitleTrack(burnedTrack(cue, 6));
    ASSERT_TRUE(waitUntil(settled));
    model->playback().scrub(4.0);
    ASSERT_TRUE(waitUntil(settled));
    subtitles.editSubtitleTypography(cue.id);
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(subtitles.editedSubtitleCue());
    ASSERT_TRUE(waitUntil([&] { return window.findChild<SubtitleTypographyInspector*>(); }));
    // Opening selects the first block and moves the playhead into it; back to where all four
    // show.
    model->playback().scrub(4.0);
    ASSERT_TRUE(waitUntil(settled));
    auto* overlay = window.findChild<SubtitlePreviewOverlay*>();
    ASSERT_TRUE(overlay);
    VideoTextCanvasInputView& input = overlay->blockInput();
    ASSERT_TRUE(waitUntil([&] { return input.isVisible() && input.items().size() == 4; }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("1-open"));

    const auto block = [&] { return subtitles.editedSubtitleCue()->typography->blocks[2]; };
    const SubtitleBlock original = block();
    const std::size_t steps = model->undoCount();
    const VideoTextCanvasItem third = input.items()[2];
    test::dragOnScreen(input, third.displayFrame().center(), QPointF(80, 0));
    ASSERT_TRUE(waitUntil([&] { return block().centerX.has_value(); }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(subtitles.subtitleTypographyBlockID.get(), original.id);
    const SubtitleBlock moved = block();
    EXPECT_NEAR((*moved.centerX - third.overlay.centerX) * third.canvas.width(), 80, 3);
    test::runEventsFor(800);
    screenshot(QStringLiteral("2-moved"));

    // The bottom-right corner pulled out: a larger block.
    const QRectF frame = input.items()[2].displayFrame();
    test::dragOnScreen(input, frame.bottomRight(), QPointF(40, 20));
    ASSERT_TRUE(waitUntil([&] { return block() != moved; }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 2);
    EXPECT_GT(block().fontSize.value_or(0), third.overlay.style.fontSize);
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-resized"));

    for (const SubtitleBlock& state : {moved, original}) {
        ASSERT_TRUE(waitUntil(settled));
        xdotool({"key", "--clearmodifiers", "ctrl+z"});
        ASSERT_TRUE(waitUntil([&] { return block() == state; }));
    }
    test::runEventsFor(1000);
    screenshot(QStringLiteral("4-undone"));
}

TEST(SubtitleTypographyJourney, BlocksAreDraggedResizedAndUndone) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     typographyProject(test::journeyVideo("subtitle-typography-journey.mp4")),
                     QStringLiteral("SubtitleTypographyScene.BlocksAreDraggedResizedAndUndone"));
}

const char* behindVariable = "MORVANE_SUBTITLE_BEHIND_PROJECT";
const char* behindOutputVariable = "MORVANE_SUBTITLE_BEHIND_OUTPUT";
const QString vtest = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");

// Scrolls the inspector to `input`, clicks its number and types `text` into the entry.
void typeInto(FilledValueInputView& input, const QString& text) {
    for (QWidget* up = input.parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up))
            scroll->ensureWidgetVisible(&input, 40, 40);
    test::runEventsFor(200);
    test::clickAt(input.mapToGlobal(input.numberArea().center().toPoint()));
    ASSERT_TRUE(waitUntil([&] { return input.isTyping(); }));
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", text});
    xdotool({"key", "Return"});
}

// The child of `parent` named `name`, or null.
template <typename Widget> Widget* found(QWidget& parent, const char* name) {
    return parent.findChild<Widget*>(QString::fromLatin1(name));
}

// `blocks` (premultiplied, transparent where no block is) drawn over `frame`.
QImage composed(const QImage& frame, const QImage& blocks) {
    QImage picture = frame.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.drawImage(QRect(QPoint(), picture.size()), blocks);
    return picture;
}

int luma(QRgb pixel) {
    return (299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel)) / 1000;
}

// The video stream of `file` as ffprobe reads it.
QJsonObject probedVideo(const QString& file) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=codec_name,width,height:format=duration", "-of", "json", file});
    probe.waitForFinished(30000);
    const QJsonObject all = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    QJsonObject video = all.value(QStringLiteral("streams")).toArray().at(0).toObject();
    video.insert(QStringLiteral("duration"), all.value(QStringLiteral("format"))
                                                 .toObject()
                                                 .value(QStringLiteral("duration"))
                                                 .toString()
                                                 .toDouble());
    return video;
}

// Runs in a child process on the virtual screen: a burned-in line over the walkers of vtest.avi
// is opened for typography from the subtitles inspector, a block for each word; the first
// word's block gets a size, a place over the walker on the left and a colour from the block's
// own controls. "За объектом…" opens the subject sheet, where the walker is outlined with the
// lasso and tracked. The block's check box puts it in front of the walker and behind it again,
// and the paused preview shows the walker over the block only behind. The fragment is exported
// from the export page through the save panel, and the exported frame at the playhead carries
// the blocks as the preview drew them.
TEST(SubtitleBehindScene, ABlockGoesBehindAWalkerAndExportsAsPreviewed) {
    const QString path = qEnvironmentVariable(behindVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SubtitleBehindJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    model->exporting().exportPanels = ExportPanelDialogs::make([&window] { return &window; });
    const auto settled = [&] { return journey.settled(); };
    // The measured figures, printed and kept beside the screenshots for review.
    QFile figures(QCoreApplication::applicationDirPath() +
                  QStringLiteral("/subtitle-typography-behind.txt"));
    ASSERT_TRUE(figures.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    const auto record = [&](const QString& line) {
        std::cout << line.toStdString() << "\n";
        figures.write(line.toUtf8() + '\n');
        figures.flush();
    };
    SubtitleEditing& subtitles = model->componentRegistry().get<SubtitleEditing>();
    ForegroundEditing& foreground = model->componentRegistry().get<ForegroundEditing>();

    // The line runs while the walker on the left crosses the road.
    const SubtitleCue cue = line(QStringLiteral("Прохожие идут мимо"), 0.5, 2.0);
    subtitles.setSubtitleTrack(burnedTrack(cue, 4));
    ASSERT_TRUE(waitUntil(settled));
    const double at = 1.0;
    model->playback().scrub(at);
    ASSERT_TRUE(waitUntil(settled));
    model->showInspectorSection(InspectorSection::subtitles);
    auto* open = window.findChild<QPushButton*>(QStringLiteral("subtitleTypography.open"));
    ASSERT_TRUE(open);
    ASSERT_TRUE(waitUntil([&] { return open->isVisible() && open->isEnabled(); }));
    test::clickWidget(*open);
    ASSERT_TRUE(waitUntil([&] { return subtitles.editedSubtitleCue().has_value(); }));
    SubtitleTypographyInspector* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = window.findChild<SubtitleTypographyInspector*>();
        return panel && panel->isVisible();
    }));
    const auto blocks = [&] { return subtitles.editedSubtitleCue()->typography->blocks; };
    ASSERT_EQ(blocks().size(), 3u) << "the phrase opens as a block for each word";
    test::runEventsFor(500);
    screenshot(QStringLiteral("behind-1-open"));

    // The first word's block chosen in the grid.
    ASSERT_TRUE(waitUntil(
        [&] { return found<QPushButton>(*panel, "subtitleTypography.block.0") != nullptr; }));
    test::clickWidget(*found<QPushButton>(*panel, "subtitleTypography.block.0"));
    const QUuid chosen = blocks()[0].id;
    ASSERT_TRUE(waitUntil([&] {
        return subtitles.subtitleTypographyBlockID.get() == chosen &&
               panel->shownBlockID() == chosen;
    }));
    const auto block = [&] { return blocks()[0]; };

    // Its size, place and colour from the block's controls, one undo step each.
    const std::size_t steps = model->undoCount();
    auto* size = found<FilledValueControl>(*panel, "subtitleTypography.size");
    auto* position = found<PairedIconValueControl>(*panel, "subtitleTypography.position");
    auto* color = found<EditorColorButton>(*panel, "subtitleTypography.color");
    ASSERT_TRUE(size && position && color);
    ASSERT_NO_FATAL_FAILURE(typeInto(size->input(), QStringLiteral("84")));
    ASSERT_TRUE(waitUntil([&] { return block().fontSize == 84.0; }))
        << block().fontSize.value_or(0);
    ASSERT_NO_FATAL_FAILURE(typeInto(position->firstControl().input(), QStringLiteral("43")));
    ASSERT_TRUE(waitUntil([&] { return std::abs(block().centerX.value_or(0) - 0.43) < 1e-6; }));
    ASSERT_NO_FATAL_FAILURE(typeInto(position->secondControl().input(), QStringLiteral("45")));
    ASSERT_TRUE(waitUntil([&] { return std::abs(block().centerY.value_or(0) - 0.45) < 1e-6; }));
    ASSERT_TRUE(waitUntil(settled));
    test::clickWidget(*color);
    ASSERT_TRUE(waitUntil([&] { return color->isPresented() && color->picker(); }));
    test::runEventsFor(300);
    screenshot(QStringLiteral("behind-2-picker"));
    // The hexadecimal field of the picker typed into.
    QLineEdit& hex = color->picker()->hexField();
    test::clickWidget(hex);
    ASSERT_TRUE(waitUntil([&] { return hex.hasFocus(); }, 5000));
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "FFD21E"});
    xdotool({"key", "Return"});
    const VideoRGBA yellow{1, 0xD2 / 255.0, 0x1E / 255.0, 1};
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<VideoRGBA> now = block().color;
        return now && std::abs(now->red - yellow.red) < 0.01 &&
               std::abs(now->green - yellow.green) < 0.01 &&
               std::abs(now->blue - yellow.blue) < 0.01;
    })) << "the typed colour reaches the block";
    test::clickWidget(color->picker()->doneButton());
    ASSERT_TRUE(waitUntil([&] { return !color->isPresented(); }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 4);
    test::runEventsFor(500);
    screenshot(QStringLiteral("behind-3-styled"));

    // "За объектом…": the sheet shows the line's first frame; the walker on the left (about
    // x 0.36…0.43, y 0.36…0.53 of the frame) outlined with the lasso.
    auto* choose = found<QPushButton>(*panel, "subtitleTypography.chooseForeground");
    ASSERT_TRUE(choose);
    ASSERT_TRUE(waitUntil([&] { return choose->isVisible(); }));
    test::clickWidget(*choose);
    ASSERT_TRUE(waitUntil([&] { return window.foregroundEditorSheet().dialog(); }, 60000));
    auto* sheet = qobject_cast<VideoForegroundEditor*>(window.foregroundEditorSheet().dialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }, 60000));
    test::runEventsFor(300);
    test::clickWidget(*sheet->findChild<QPushButton*>(QStringLiteral("foregroundEditor.clear")));
    QWidget& canvas = sheet->canvas();
    const QRectF shown = VideoForegroundEditor::displayedRect(
        QSizeF(canvas.size()), QSizeF(sheet->state().image().size()));
    const auto sheetPoint = [&](QPointF at) {
        return canvas.mapToGlobal(
            QPointF(shown.left() + shown.width() * at.x(), shown.top() + shown.height() * at.y())
                .toPoint());
    };
    const auto moveTo = [](QPoint point) {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    };
    const std::vector<QPointF> outline = {{0.355, 0.34}, {0.40, 0.33},  {0.44, 0.36},
                                          {0.445, 0.45}, {0.43, 0.54},  {0.38, 0.545},
                                          {0.35, 0.50},  {0.345, 0.42}, {0.355, 0.345}};
    moveTo(sheetPoint(outline[0]));
    xdotool({"mousedown", "1"});
    for (const QPointF& point : outline) {
        moveTo(sheetPoint(point));
        test::runEventsFor(40);
    }
    xdotool({"mouseup", "1"});
    test::runEventsFor(50);
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }, 60000));
    ASSERT_TRUE(sheet->state().recognized());
    test::runEventsFor(300);
    screenshot(QStringLiteral("behind-4-sheet"));

    // Return tracks the walker over the line and measures its mask; the panel shows the
    // progress above its controls.
    auto* progressPanel = found<LatticeProgressPanel>(*panel, "subtitleTypography.progress");
    ASSERT_TRUE(progressPanel);
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return foreground.isTrackingForeground.get(); }, 10000));
    EXPECT_EQ(model->operationText.get(), QStringLiteral("Отслеживаю передний план…"));
    bool panelShown = false;
    double progress = 0;
    const auto tracking = [&] {
        progress = std::max(progress, model->progress.get());
        panelShown = panelShown || progressPanel->isVisible();
        return foreground.isTrackingForeground.get();
    };
    ASSERT_TRUE(waitUntil([&] { return progressPanel->isVisible() || !tracking(); }, 10000));
    screenshot(QStringLiteral("behind-5-tracking"));
    ASSERT_TRUE(waitUntil([&] { return !tracking(); }, 120000));
    EXPECT_TRUE(panelShown) << "the tracking shows its progress in the panel";
    EXPECT_GT(progress, 0) << "the tracking reports its progress";
    const VideoForegroundTarget target = VideoForegroundTarget::subtitle(cue.id);
    ASSERT_TRUE(foreground.foreground(target).has_value())
        << foreground.foregroundNotice.get().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_TRUE(foreground.foregroundReady(target));
    auto* behind = found<QCheckBox>(*panel, "subtitleTypography.behind");
    ASSERT_TRUE(behind);
    ASSERT_TRUE(waitUntil([&] { return behind->isVisible(); }));
    EXPECT_TRUE(block().behindObject) << "the block the subject was chosen for goes behind it";
    EXPECT_TRUE(behind->isChecked());
    for (std::size_t other = 1; other < blocks().size(); ++other)
        EXPECT_FALSE(blocks()[other].behindObject);

    // At the playhead the walker stands in the block: in front of it the block covers the
    // walker, behind it the walker's pixels show through the block.
    model->playback().scrub(at);
    ASSERT_TRUE(waitUntil(settled));
    auto* overlay = window.findChild<SubtitlePreviewOverlay*>();
    ASSERT_TRUE(overlay);
    SubtitleCanvasView& picture = overlay->canvas();
    const auto toggled = [&](bool state) {
        const int drawn = picture.drawCount();
        // The box itself: the check box reacts to its box and title only.
        test::clickOnScreen(*behind, QPointF(8, behind->height() / 2.0));
        EXPECT_TRUE(waitUntil(
            [&] {
                return block().behindObject == state && behind->isChecked() == state && settled() &&
                       picture.isVisible() && picture.drawCount() > drawn;
            },
            10000))
            << state;
        return picture.image();
    };
    const std::size_t beforeToggles = model->undoCount();
    const QImage inFront = toggled(false);
    test::runEventsFor(500);
    screenshot(QStringLiteral("behind-6-in-front"));
    const QImage behindWalker = toggled(true);
    test::runEventsFor(500);
    screenshot(QStringLiteral("behind-7-behind"));
    EXPECT_EQ(model->undoCount(), beforeToggles + 2);
    const QSize frameSize(768, 576);
    ASSERT_EQ(inFront.size(), frameSize);
    ASSERT_EQ(behindWalker.size(), frameSize);

    // The block's rectangle in frame pixels, from its frame on the preview.
    VideoTextCanvasInputView& input = overlay->blockInput();
    ASSERT_TRUE(waitUntil(
        [&] {
            return input.isVisible() && std::any_of(input.items().begin(), input.items().end(),
                                                    [&](const VideoTextCanvasItem& item) {
                                                        return item.overlay.id == chosen;
                                                    });
        },
        10000));
    QRect region;
    for (const VideoTextCanvasItem& item : input.items())
        if (item.overlay.id == chosen)
            region = item.frame.toAlignedRect().adjusted(-2, -2, 2, 2) & QRect(QPoint(), frameSize);
    ASSERT_FALSE(region.isEmpty());
    const QImage source = test::engineFrame(vtest, at).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(source.size(), frameSize);
    int cut = 0;
    int kept = 0;
    long long cutLuma = 0;
    long long keptLuma = 0;
    QRect cutArea;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            if (qAlpha(inFront.pixel(x, y)) < 200)
                continue;
            const int under = luma(source.pixel(x, y));
            if (qAlpha(behindWalker.pixel(x, y)) < 40) {
                ++cut;
                cutLuma += under;
                cutArea |= QRect(x, y, 1, 1);
            } else {
                ++kept;
                keptLuma += under;
            }
        }
    record(QStringLiteral("block %1,%2 %3×%4: %5 pixels of the walker over it, %6 of the block "
                          "kept; under them brightness %7 against %8")
               .arg(region.x())
               .arg(region.y())
               .arg(region.width())
               .arg(region.height())
               .arg(cut)
               .arg(kept)
               .arg(cut ? cutLuma / cut : 0)
               .arg(kept ? keptLuma / kept : 0));
    EXPECT_GT(cut, 150) << "the walker is drawn over the block behind it";
    EXPECT_GT(kept, 3 * cut) << "only the walker is cut out of the block";
    // The cut lies on the walker: dark clothes on the grey road, within its stretch of the frame.
    ASSERT_GT(cut, 0);
    ASSERT_GT(kept, 0);
    EXPECT_LT(cutLuma / cut + 30, keptLuma / kept);
    EXPECT_TRUE(
        QRect(int(0.33 * 768), int(0.25 * 576), int(0.22 * 768), int(0.45 * 576)).contains(cutArea))
        << cutArea.x() << "," << cutArea.y() << " " << cutArea.width() << "×" << cutArea.height();
    const QImage previewFront = composed(source, inFront);
    const QImage previewBehind = composed(source, behindWalker);
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QRect around = region.adjusted(-20, -20, 20, 20) & QRect(QPoint(), frameSize);
    previewFront.copy(around).save(folder + "subtitle-typography-behind-block-in-front.png");
    previewBehind.copy(around).save(folder + "subtitle-typography-behind-block-behind.png");

    // "Готово" closes the panel and the block frames; the picture on screen is then the
    // preview as the export should draw it.
    test::clickWidget(*found<QPushButton>(*panel, "subtitleTypography.done"));
    ASSERT_TRUE(waitUntil([&] { return !subtitles.editedSubtitleCue() && !input.isVisible(); }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_NEAR(model->currentTime.get(), at, 1e-6);
    NativePlayerView* player = window.findChild<PreviewArea*>()->playerView();
    ASSERT_TRUE(player);
    test::runEventsFor(800);
    const QRect video = player->videoRect();
    ASSERT_FALSE(video.isEmpty());
    const QImage onScreen = player->grab(video).toImage().convertToFormat(QImage::Format_RGB32);
    screenshot(QStringLiteral("behind-8-done"));

    // The export page's button and the save panel.
    const QString output = qEnvironmentVariable(behindOutputVariable);
    test::clickWidget(*window.findChild<QWidget*>(QStringLiteral("inspectorExportButton")));
    auto* exportButton = window.findChild<QPushButton*>(QStringLiteral("exportSelection"));
    ASSERT_TRUE(exportButton);
    ASSERT_TRUE(waitUntil([&] { return exportButton->isVisible() && exportButton->isEnabled(); }))
        << model->exporting().selectionReadinessIssue().value_or(QString()).toStdString();
    test::runEventsFor(300);
    screenshot(QStringLiteral("behind-9-export-page"));
    test::answerOpenPanel(output, QStringLiteral("subtitle-typography-behind-10-panel"));
    test::clickWidget(*exportButton);
    ASSERT_TRUE(waitUntil([&] { return model->isExporting.get(); }, 20000));
    ASSERT_TRUE(
        waitUntil([&] { return !model->isExporting && !model->exporting().exportTask(); }, 120000));
    test::runEventsFor(500);
    screenshot(QStringLiteral("behind-11-exported"));
    EXPECT_FALSE(model->alert->has_value())
        << (model->alert->has_value() ? model->alert->value().message.toStdString() : "");
    ASSERT_TRUE(QFileInfo::exists(output));

    const QJsonObject probed = probedVideo(output);
    EXPECT_EQ(probed.value("codec_name").toString(), QStringLiteral("h264"));
    EXPECT_EQ(probed.value("width").toInt(), 768);
    EXPECT_EQ(probed.value("height").toInt(), 576);
    EXPECT_NEAR(probed.value("duration").toDouble(), 4.0, 0.2);

    // The exported frame at the playhead against the preview: the source frame with the
    // preview's blocks drawn over it, and the picture on screen.
    const QImage exported = test::engineFrame(output, at).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(exported.size(), frameSize);
    exported.copy(around).save(folder + "subtitle-typography-behind-block-exported.png");
    // For review: the whole line with all three words, and the walker behind the block.
    for (const double shownAt : {1.0, 1.7})
        test::saveFrame(output, shownAt,
                        QStringLiteral("subtitle-typography-behind-%1.png").arg(shownAt));
    const double whole = test::lumaPsnr(exported, previewBehind);
    const double atBlock = test::lumaPsnr(exported.copy(region), previewBehind.copy(region));
    const double againstFront = test::lumaPsnr(exported.copy(cutArea), previewFront.copy(cutArea));
    const double againstBehind =
        test::lumaPsnr(exported.copy(cutArea), previewBehind.copy(cutArea));
    const QImage exportedShown =
        exported.scaled(onScreen.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double screen = test::lumaPsnr(exportedShown, onScreen);
    record(QStringLiteral("exported frame at %1 s against the preview, brightness: %2 dB whole, "
                          "%3 dB over the block, over the walker %4 dB behind and %5 dB in front; "
                          "against the picture on screen %6 dB")
               .arg(at)
               .arg(whole)
               .arg(atBlock)
               .arg(againstBehind)
               .arg(againstFront)
               .arg(screen));
    EXPECT_GE(whole, 35);
    EXPECT_GE(atBlock, 30) << "the burned-in block differs from the preview";
    EXPECT_GT(againstBehind, againstFront + 3) << "the export draws the walker over the block";
    EXPECT_GE(screen, 25) << "the exported frame differs from the picture on screen";
}

TEST(SubtitleBehindJourney, ABlockGoesBehindAWalkerAndExportsAsPreviewed) {
    if (!qEnvironmentVariable(behindVariable).isEmpty())
        GTEST_SKIP();
    if (!QFile::exists(vtest))
        GTEST_SKIP() << "vtest.avi comes with Debian's opencv-doc";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Typed into the save panel by xdotool, which types no Cyrillic on the virtual screen.
    const QString output = folder.filePath(QStringLiteral("walkers.mp4"));
    qputenv(behindOutputVariable, output.toUtf8());
    const EditorProject project = test::journeyProject(vtest, QStringLiteral("Прохожие"), {}, 4);
    test::runJourney(
        behindVariable, project,
        QStringLiteral("SubtitleBehindScene.ABlockGoesBehindAWalkerAndExportsAsPreviewed"));
    qunsetenv(behindOutputVariable);
    EXPECT_TRUE(QFileInfo::exists(output));
}

} // namespace
} // namespace morvane
