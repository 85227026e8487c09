#include "subtitles/render/SubtitlesExportStage.h"

#include "core/FragmentExportError.h"
#include "editor/assembly/StandardExportStages.h"
#include "render/FragmentExportSupport.h"
#include "render/FragmentExporter.h"
#include "subtitles/SubtitleRenderer.h"
#include "subtitles/SubtitleTypography.h"
#include "support/AwaitTask.h"
#include "support/ExportTestSupport.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/TimelineMediaSupport.h"
#include "tools/ToolLocator.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString line = QStringLiteral("Вшитые субтитры");

// 3 s of 1920×1080 testsrc2 at 30 fps.
QString fullHdSource() {
    return MediaFixtures::make(QStringLiteral("subtitles-1080p.mp4"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=3"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                QStringLiteral("-g"), QStringLiteral("30")});
}

SubtitleTrack burnedTrack() {
    SubtitleCue cue;
    cue.start = 1;
    cue.end = 2;
    cue.text = line;
    SubtitleTrack track;
    track.start = 0;
    track.end = 3;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    return track;
}

class SubtitlesExportStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    FragmentExportRequest request(const QString& input) const {
        FragmentExportRequest r;
        r.stages = standardExportStages();
        r.executable = ffmpeg;
        r.input = input;
        r.output = folder.filePath(QStringLiteral("out.mp4"));
        r.startTime = 0;
        r.duration = 3;
        r.sourceWidth = 1920;
        r.sourceHeight = 1080;
        r.subtitles = burnedTrack();
        return r;
    }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    CancellationTokenPtr token = CancellationToken::create();
};

} // namespace

TEST_F(SubtitlesExportStageTest, TheLayerIsTheOutputSizeMadeEven) {
    FragmentExportRequest r;
    r.stages = standardExportStages();
    r.sourceWidth = 1279;
    r.sourceHeight = 719;
    EXPECT_EQ(SubtitlesExportStage::layerSize(r), QSize(1280, 720));
    r.verticalReframe = VerticalReframe{};
    EXPECT_EQ(SubtitlesExportStage::layerSize(r), QSize(720, 1280));
    r.effectsCanvas = QSizeF(1000.9, 500.5);
    EXPECT_EQ(SubtitlesExportStage::layerSize(r), QSize(1000, 500));
}

TEST_F(SubtitlesExportStageTest, BurnedSubtitlesShowOnlyDuringTheirLine) {
    const QString source = fullHdSource();
    const FragmentExportRequest r = request(source);

    std::optional<FragmentCommand> command = waitForTask(FragmentExporter::command(r, token));
    ASSERT_TRUE(command);
    const QStringList arguments = command->arguments;
    command.reset(); // its work files go with it
    const qsizetype second = arguments.indexOf(QStringLiteral("concat"));
    ASSERT_GT(second, 0);
    EXPECT_EQ(arguments.mid(second - 1, 4),
              (QStringList{QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                           QStringLiteral("0")}));
    EXPECT_TRUE(arguments[second + 4].endsWith(QStringLiteral("/subtitles.ffconcat")));
    const QString graph = arguments[arguments.indexOf(QStringLiteral("-filter_complex")) + 1];
    // The layer holds the line's band only and is laid at its corner.
    const QRect band =
        SubtitleBoxGeometry::of({}, 1920, 1080, SubtitleRenderer::textSize(line, {}, 1920),
                                std::nullopt, std::nullopt)
            .drawnArea.toAlignedRect();
    const QRegularExpressionMatch laid =
        QRegularExpression(
            QStringLiteral("^\\[0:0\\]pad=ceil\\(iw/2\\)\\*2:ceil\\(ih/2\\)\\*2,setpts=PTS-"
                           "STARTPTS\\[base\\];\\[1:v\\]format=rgba,setpts=PTS-STARTPTS,scale=out_"
                           "color_matrix=bt709:out_range=tv,format=yuva420p\\[text\\];"
                           "\\[base\\]\\[text\\]overlay=(\\d+):(\\d+):eof_action=pass:repeatlast=1"
                           "\\[captioned\\]$"))
            .match(graph);
    ASSERT_TRUE(laid.hasMatch()) << graph.toStdString();
    EXPECT_NEAR(laid.captured(1).toInt(), band.left(), 2);
    EXPECT_NEAR(laid.captured(2).toInt(), band.top(), 2);
    EXPECT_EQ(arguments[arguments.indexOf(QStringLiteral("-map")) + 1],
              QStringLiteral("[captioned]"));

    waitForTask(FragmentExporter::exportFragment(r, token));
    EXPECT_EQ(temporary.entries().filter(QStringLiteral("Morvane-overlay-")), QStringList());

    const SubtitleBoxGeometry g = SubtitleRenderer::geometry(line, {}, 1920, 1080);
    const QRect box = g.box.adjusted(-8, -8, 8, 8).toAlignedRect();
    const QImage subtitles = SubtitleRenderer::bitmap(line, {}, 1920, 1080);
    for (const double at : {0.5, 1.5, 2.5}) {
        const QImage plain = engineFrame(source, at).convertToFormat(QImage::Format_RGB32);
        QImage expected = plain;
        if (at == 1.5) {
            QPainter painter(&expected);
            painter.drawImage(0, 0, subtitles);
        }
        const QImage exported = engineFrame(r.output, at).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(exported.size(), QSize(1920, 1080));
        saveFrame(r.output, at, QStringLiteral("subtitles-burned-%1.png").arg(int(at * 10)));
        EXPECT_GE(lumaPsnr(exported.copy(box), expected.copy(box)), 30) << at;
        if (at == 1.5) {
            EXPECT_LT(lumaPsnr(exported.copy(box), plain.copy(box)), 25) << "subtitles drawn";
        }
    }
}

TEST_F(SubtitlesExportStageTest, StyledBlocksKeepTheRefusal) {
    FragmentExportRequest r = request(fullHdSource());
    SubtitleTrack track = *r.subtitles;
    SubtitleCue styled = track.cues[0];
    styled.typography = SubtitleTypography{};
    track.cues = CowVector<SubtitleCue>({styled});
    r.subtitles = track;
    ClipSegment fragment;
    fragment.start = 0;
    fragment.end = 3;
    fragment.subtitles = track;
    EXPECT_EQ(FragmentExportSupport::refusal(fragment, standardExportStages()),
              FragmentExportError::Case::burnedInSubtitles);
    fragment.subtitles->cues = CowVector<SubtitleCue>({burnedTrack().cues[0]});
    EXPECT_EQ(FragmentExportSupport::refusal(fragment, standardExportStages()), std::nullopt);
    try {
        waitForTask(FragmentExporter::command(r, token));
        ADD_FAILURE() << "a styled line was exported";
    } catch (const FragmentExportError& error) {
        EXPECT_EQ(error.errorCase(), FragmentExportError::Case::burnedInSubtitles);
    }
}
