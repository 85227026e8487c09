#include "controls/SegmentedPicker.h"
#include "core/TimecodeFormatter.h"
#include "document/ClipSegment.h"
#include "document/FeatureEntryModel.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "export/ExportSection.h"
#include "export/SegmentsSection.h"
#include "export/editing/ExportEditing.h"
#include "platform/JsonReader.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ProbeAnswer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace morvane {
namespace {

using test::waitUntil;

// 4 s of MPEG-4 Part 2 pictures at 30 fps with a key frame every 12 frames (0, 0.4, 0.8 … s)
// and a 1 kHz AAC tone: a stream copy keeps the "mpeg4" codec and starts at a key frame, a file
// written anew is H.264 from IN.
QString copyableSource() {
    return test::MediaFixtures::make(
        QStringLiteral("mpeg4-keyframes.mp4"),
        {QStringLiteral("-f"),   QStringLiteral("lavfi"),
         QStringLiteral("-i"),   QStringLiteral("testsrc2=size=320x240:rate=30:duration=4"),
         QStringLiteral("-f"),   QStringLiteral("lavfi"),
         QStringLiteral("-i"),   QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=4"),
         QStringLiteral("-map"), QStringLiteral("0:v"),
         QStringLiteral("-map"), QStringLiteral("1:a"),
         QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
         QStringLiteral("-q:v"), QStringLiteral("4"),
         QStringLiteral("-g"),   QStringLiteral("12"),
         QStringLiteral("-bf"),  QStringLiteral("0"),
         QStringLiteral("-c:a"), QStringLiteral("aac"),
         QStringLiteral("-b:a"), QStringLiteral("96k")});
}

constexpr double in = 1.1;
constexpr double out = 2.6;
// The key frame a stream copy of IN starts at.
constexpr double keyframeBeforeIn = 0.8;
constexpr double frame = 1.0 / 30;

const QString losslessNote =
    QStringLiteral("Исходные кодеки и все дорожки. Начало по предыдущему ключевому кадру.");

// What the page shows of the selection's export and what the written file is.
struct Promise {
    std::optional<QString> badge;
    QString note;
    QString caption;
    QString length;
};

class ExportPromiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(test::openAndLoad(model, copyableSource()));
        ASSERT_FALSE(model.keyframes->empty());
        model.updateIn(in);
        model.updateOut(out);
        model.dialogs.showMessage = [](const QString&, const QString&) {};
    }

    void settle() { QCoreApplication::processEvents(); }

    // The page's mode as the user reads it: the badge's fixed mode, else the picker's segment.
    Promise shown(ExportSection& section) {
        settle();
        return {ExportSection::modeBadgeText(model), section.formatNote().text(),
                ExportSection::captionText(model), section.summaryDuration().text()};
    }

    // Exports the selection through the page's button and returns the written file.
    QString exportThroughTheButton(ExportSection& section, const QString& name) {
        const QString path = folder.filePath(name);
        model.exporting().exportPanels.chooseFile =
            [path](const ExportPanels::File& request) -> std::optional<QString> {
            return path + u'.' + request.extension;
        };
        EXPECT_TRUE(section.exportButton().isEnabled());
        section.exportButton().click();
        EXPECT_TRUE(waitUntil([&] { return !model.isExporting && !model.exporting().exportTask(); },
                              120000));
        EXPECT_FALSE(model.alert->has_value())
            << (model.alert->has_value() ? model.alert.get()->message.toStdString() : "");
        return model.exportedURLs->empty() ? QString() : model.exportedURLs->back();
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/promise-XXXXXX")};
    EditorViewModel model{test::editorOptions()};
};

QString lengthLine(double seconds) {
    return QStringLiteral("Длительность ≈ ") + TimecodeFormatter::string(seconds, true);
}

// Every line of the feature table, alone in the selection: the page's badge, note, caption and
// promised length, and the file the button then writes: a re-encode from IN (H.264) wherever
// the page names a fixed mode, a copy from the key frame (the source's MPEG-4) where it shows
// the picker's lossless mode, and as long as promised to within a frame.
TEST_F(ExportPromiseTest, ThePageShowsTheModeAndTheLengthOfTheFileForEveryFeature) {
    ExportSection section(model, model.componentRegistry().get<VerticalReframeEditing>());
    settle();
    ASSERT_EQ(model.exportMode.get(), ExportMode::lossless);

    VideoAudioClip voice;
    voice.name = QStringLiteral("Голос");
    voice.sourcePath = test::MediaFixtures::standard();
    voice.sourceStreamIndex = 1;
    voice.sourceDuration = 3;
    voice.start = 1.2;
    voice.end = 2.4;
    voice.trackID = QUuid::createUuid();
    VideoAudioDucking ducking;
    ducking.enabled = true;
    ducking.source = VideoAudioDuckingSource::originalStream(1);
    ducking.interval = VideoAudioDuckingInterval{1, 3};
    VideoTextOverlay text;
    text.text = QStringLiteral("Подпишитесь!");
    text.start = 1.2;
    text.end = 2.4;
    VideoAutoZoom zoom;
    zoom.start = 1.2;
    zoom.end = 2.4;
    VideoBlurRegion blur;
    blur.start = 1.2;
    blur.end = 2.4;
    blur.box = SubjectBox{0.2, 0.2, 0.3, 0.3};
    SubtitleCue cue;
    cue.start = 1.3;
    cue.end = 2.2;
    cue.text = QStringLiteral("Всем привет");
    SubtitleTrack subtitles;
    subtitles.start = 0;
    subtitles.end = 4;
    subtitles.burnIn = true;
    subtitles.cues = {cue};
    VideoMediaOverlay picture;
    picture.name = QStringLiteral("Фото");
    picture.sourcePath = test::MediaFixtures::stillPicture();
    picture.sourceWidth = 320;
    picture.sourceHeight = 240;
    picture.start = 1.2;
    picture.end = 2.4;
    VideoMediaOverlay webcamPiece;
    webcamPiece.name = QStringLiteral("Камера");
    webcamPiece.kind = VideoMediaKind::video;
    webcamPiece.sourcePath = test::MediaFixtures::standard();
    webcamPiece.sourceDuration = 3;
    webcamPiece.sourceWidth = 320;
    webcamPiece.sourceHeight = 240;
    webcamPiece.start = 1.2;
    webcamPiece.end = 2.4;
    webcamPiece.width = 0.25;
    webcamPiece.muted = true;
    webcamPiece.webcamGroupID = QUuid::createUuid();
    VideoDynamicOverlay stopwatch;
    stopwatch.start = 1.2;
    stopwatch.end = 2.4;
    // Twice as fast over 1.5–2.5 s, with linear ramps from and back to rate 1.
    VideoSpeedEffect faster;
    faster.start = 1.5;
    faster.end = 2.5;
    faster.rate = 2;
    faster.rampIn = 0.3;
    faster.rampOut = 0.3;
    faster.entryCurve = VideoSpeedCurve::linear;
    faster.exitCurve = VideoSpeedCurve::linear;
    VerticalReframe plan;
    plan.start = 0;
    plan.end = 4;
    plan.sourceWidth = 320;
    plan.sourceHeight = 240;
    plan.subject = SubjectBox{0.4, 0.3, 0.2, 0.4};
    plan.samples = CowVector<ReframeSample>{{0, 0.4, 0.5, true, std::nullopt},
                                            {4, 0.6, 0.5, true, std::nullopt}};
    WebcamTrack camera;
    camera.sourcePath = test::MediaFixtures::standard();
    camera.sourceDuration = 3;
    camera.sourceWidth = 320;
    camera.sourceHeight = 240;

    const auto store = [&](const auto& entryOf, auto value) {
        return [&, value](EditorViewModel& m) { m.storeSelectionValue(entryOf, value); };
    };
    using Records = std::function<void(EditorViewModel&)>;
    const QString mixNote =
        QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Добавленные аудиодорожки смешиваются с "
                       "основным звуком; громкость и приглушение сохраняются в экспорте.");
    const QString mediaNote =
        QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Вставленные фото, видео и фрагменты "
                       "вебкамеры встраиваются в изображение; звук вставленных видео смешивается "
                       "с основным.");
    struct Case {
        const char* key;
        const char* what;
        Records apply;
        // The badge (none: the picker, in the lossless mode) and the note beside it.
        std::optional<QString> badge;
        QString note;
        // The length of the file: IN–OUT, a copy from the key frame, or the speed clock's.
        double length;
    };
    // 0.5 s at rate 1 around the effect; in it two 0.3 s ramps whose rate runs linearly between
    // 1 and 2 (each lasting 0.3 · ln 2) and 0.4 s at rate 2.
    const double spedUp = 0.4 + 2 * 0.3 * std::log(2.0) + 0.4 / 2 + 0.1;
    const std::vector<Case> cases{
        {"primaryAudioDucking", "ducking",
         store(FeatureTable::entry<VideoAudioDucking>(), std::optional(ducking)),
         QStringLiteral("Аудиомикс · Точный срез"), mixNote, out - in},
        {"audioClips", "added sound",
         store(FeatureTable::entry<VideoAudioClip>(), CowVector<VideoAudioClip>({voice})),
         QStringLiteral("Аудиомикс · Точный срез"), mixNote, out - in},
        {"videoTexts", "text",
         store(FeatureTable::entry<VideoTextOverlay>(), CowVector<VideoTextOverlay>({text})),
         QStringLiteral("Текст · Точный срез"),
         QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Текст, оформление и анимация "
                        "сохраняются в изображении видео."),
         out - in},
        {"autoZooms", "auto zoom",
         store(FeatureTable::entry<VideoAutoZoom>(), CowVector<VideoAutoZoom>({zoom})),
         QStringLiteral("Автоприближение · Точный срез"),
         QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Автоприближение применяется в "
                        "заданных интервалах вместе с другими эффектами."),
         out - in},
        {"blurRegions", "blur",
         store(FeatureTable::entry<VideoBlurRegion>(), CowVector<VideoBlurRegion>({blur})),
         QStringLiteral("Объект и фон · Точный срез"),
         QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Коррекция объекта и фона применяется "
                        "к сохранённым областям и интервалам."),
         out - in},
        {"subtitles", "burned-in subtitles",
         store(FeatureTable::entry<SubtitleTrack>(), std::optional(subtitles)),
         QStringLiteral("Субтитры · Точный срез"),
         QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT, субтитры встроены в изображение и "
                        "останутся видны в любом плеере."),
         out - in},
        {"videoMedia", "inserted picture",
         store(FeatureTable::entry<VideoMediaOverlay>(), CowVector<VideoMediaOverlay>({picture})),
         QStringLiteral("Медиа · Точный срез"), mediaNote, out - in},
        {"videoMedia", "webcam piece",
         store(FeatureTable::entry<VideoMediaOverlay>(),
               CowVector<VideoMediaOverlay>({webcamPiece})),
         QStringLiteral("Медиа · Точный срез"), mediaNote, out - in},
        {"videoDynamics", "stopwatch",
         store(FeatureTable::entry<VideoDynamicOverlay>(),
               CowVector<VideoDynamicOverlay>({stopwatch})),
         QStringLiteral("Динамический текст · Точный срез"),
         QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Секундомер, обратный отсчёт и счётчик "
                        "сохраняются в изображении видео."),
         out - in},
        {"speedEffects", "speed-up",
         store(FeatureTable::entry<VideoSpeedEffect>(), CowVector<VideoSpeedEffect>({faster})),
         QStringLiteral("Скорость · Точный срез"),
         QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Видео и звук идут с заданной "
                        "скоростью: длительность файла считается по ней."),
         spedUp},
        {"verticalReframe", "9:16 plan",
         store(FeatureTable::entry<VerticalReframe>(), CowOptional<VerticalReframe>(plan)),
         QStringLiteral("9:16 · Точный срез"),
         QStringLiteral("Вертикальный MP4 · H.264 / AAC. Точные IN–OUT, плавное движение кадра "
                        "по сохранённой траектории."),
         out - in},
        // The recording alone, without pieces in the range, changes no picture.
        {"webcamTrack", "webcam recording without pieces",
         [&](EditorViewModel& m) { m.storeWebcamTrack(camera); }, std::nullopt, losslessNote,
         out - keyframeBeforeIn},
    };

    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        covered.insert(c.key);
        model.storeSelectionEffects({});
        model.storeWebcamTrack(std::nullopt);
        c.apply(model);
        // Added sound and speed changes prepare their preview first.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 60000));
        ASSERT_TRUE(model.exporting().canExport())
            << model.exporting().selectionReadinessIssue().value_or(QString()).toStdString()
            << model.exporting().selectionEngineIssue().value_or(QString()).toStdString();

        // The page.
        const Promise promise = shown(section);
        const bool fixed = c.badge.has_value();
        EXPECT_EQ(promise.badge, c.badge);
        EXPECT_EQ(section.modePicker().isVisibleTo(&section), !fixed);
        EXPECT_EQ(promise.note, c.note);
        EXPECT_EQ(promise.caption, fixed
                                       ? QStringLiteral("Точные границы · сохранение на компьютере")
                                       : QStringLiteral("Исходное качество · сохранение на "
                                                        "компьютере"));
        EXPECT_EQ(promise.length, lengthLine(c.length));
        const FeatureTableEntry* feature = model.exporting().modeFeature();
        EXPECT_EQ(feature ? std::string(feature->key()) : std::string(),
                  fixed ? std::string(c.key) : std::string());

        // The file.
        const QString written = exportThroughTheButton(section, QString::fromUtf8(c.what));
        ASSERT_FALSE(written.isEmpty());
        const QJsonObject probed = test::probe(written);
        EXPECT_EQ(test::firstStream(probed, QStringLiteral("video"))
                      .value(QStringLiteral("codec_name"))
                      .toString(),
                  fixed ? QStringLiteral("h264") : QStringLiteral("mpeg4"));
        EXPECT_NEAR(test::formatDuration(probed), c.length, frame);
        model.exporting().dismissExportResult();
    }

    // A line added to the table fails here until it has its case.
    std::set<std::string> keys;
    for (const FeatureTableEntry* entry : FeatureTable::all())
        keys.insert(entry->key());
    EXPECT_EQ(covered, keys);
}

// A flash over the picture, a record that only this file declares.
struct Flash {
    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;

    bool operator==(const Flash&) const = default;
    bool intersects(double rangeStart, double rangeEnd) const {
        return start < rangeEnd && end > rangeStart;
    }
};

void to_json(Json& j, const Flash& flash) {
    j = Json{{"id", flash.id}, {"start", flash.start}, {"end", flash.end}};
}

void from_json(const Json& j, Flash& flash) {
    const ObjectReader r(j);
    flash.id = r.required<QUuid>("id");
    flash.start = r.required<double>("start");
    flash.end = r.required<double>("end");
}

using Flashes = CowVector<Flash>;

// A feature added to the table at run time with no inspector section and no words of its own.
const FeatureEntryModel<Flashes> flashes(FeatureEntry<Flashes>{
    .key = "testFlashes",
    .live = FeatureSlot<ProjectFeatureState, Flashes>::more("testFlashes"),
    .fragment = FeatureSlot<EffectRecords, Flashes>::more("testFlashes"),
    .project = FeatureSlot<EditorProject, std::optional<Flashes>>::more("testFlashes"),
});

// A feature the page has no words for still shows the mode the export writes: the precise one.
TEST_F(ExportPromiseTest, AFeatureWithoutWordsOfItsOwnShowsThePreciseMode) {
    FeatureTable::add(flashes);
    const auto removed = qScopeGuard([] { FeatureTable::remove(flashes); });
    ExportSection section(model, model.componentRegistry().get<VerticalReframeEditing>());
    Flash flash;
    flash.start = 1.5;
    flash.end = 2;
    model.storeSelectionValue(flashes.traits(), Flashes({flash}));
    const Promise promise = shown(section);
    EXPECT_FALSE(model.exporting().isPlainStreamCopy());
    EXPECT_EQ(promise.badge, QStringLiteral("Точный срез"));
    EXPECT_FALSE(section.modePicker().isVisibleTo(&section));
    EXPECT_EQ(promise.note, detailText(ExportMode::precise));
    EXPECT_EQ(promise.caption, QStringLiteral("Точные границы · сохранение на компьютере"));
    EXPECT_EQ(promise.length, lengthLine(out - in));
}

// Muted source sound makes the export mix its sound and write the picture anew from IN, whatever
// the picker holds: the page shows the precise mode fixed, not the lossless one it cannot keep.
TEST_F(ExportPromiseTest, AReencodeNoFeatureAsksForIsShownAsThePreciseMode) {
    ExportSection section(model, model.componentRegistry().get<VerticalReframeEditing>());
    model.storeSelectionOriginalAudioMuted(true);
    const Promise promise = shown(section);
    EXPECT_EQ(promise.badge, QStringLiteral("Точный срез"));
    EXPECT_FALSE(section.modePicker().isVisibleTo(&section));
    EXPECT_EQ(promise.note, detailText(ExportMode::precise));
    EXPECT_EQ(promise.caption, QStringLiteral("Точные границы · сохранение на компьютере"));
    EXPECT_EQ(promise.length, lengthLine(out - in));
    const QString written = exportThroughTheButton(section, QStringLiteral("muted"));
    ASSERT_FALSE(written.isEmpty());
    const QJsonObject probed = test::probe(written);
    EXPECT_EQ(
        test::firstStream(probed, QStringLiteral("video")).value(QStringLiteral("codec_name")),
        QStringLiteral("h264"));
    EXPECT_NEAR(test::formatDuration(probed), out - in, frame);

    // The sound back, the picker offers both modes again; the precise one is chosen there.
    model.storeSelectionOriginalAudioMuted(false);
    EXPECT_EQ(shown(section).badge, std::nullopt);
    model.exporting().setExportMode(ExportMode::precise);
    const Promise chosen = shown(section);
    EXPECT_EQ(chosen.badge, std::nullopt);
    EXPECT_TRUE(section.modePicker().isVisibleTo(&section));
    EXPECT_EQ(chosen.note, detailText(ExportMode::precise));
}

// A sound-only selection copies the track's packets, unless a speed effect re-times it: then the
// page says that the sound is written anew, and the file lasts the speed clock's length.
TEST_F(ExportPromiseTest, ASoundOnlyExportTellsWhetherItCopiesTheTrack) {
    ExportSection section(model, model.componentRegistry().get<VerticalReframeEditing>());
    model.setSelectionAudioOnly(true);
    Promise promise = shown(section);
    EXPECT_TRUE(promise.note.startsWith(QStringLiteral("Исходный кодек без перекодирования")))
        << promise.note.toStdString();

    VideoSpeedEffect twice;
    twice.start = 1.5;
    twice.end = 2.5;
    twice.rate = 2;
    model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(),
                              CowVector<VideoSpeedEffect>({twice}));
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 60000));
    promise = shown(section);
    EXPECT_EQ(promise.note, QStringLiteral("Звук кодируется заново в пределах IN–OUT и идёт с "
                                           "заданной скоростью: длительность файла считается "
                                           "по ней."));
    const double spedUp = (out - in) - (twice.end - twice.start) / 2;
    const QString written = exportThroughTheButton(section, QStringLiteral("sound"));
    ASSERT_TRUE(written.endsWith(QStringLiteral(".m4a"))) << written.toStdString();
    const QJsonObject probed = test::probe(written);
    EXPECT_EQ(
        test::firstStream(probed, QStringLiteral("audio")).value(QStringLiteral("codec_name")),
        QStringLiteral("aac"));
    EXPECT_NEAR(test::formatDuration(probed), spedUp, 0.05);
}

// The joined file is promised the sum of its fragments' lengths, a sped-up one on its clock.
TEST_F(ExportPromiseTest, TheJoinPromisesTheLengthOfTheJoinedFile) {
    SegmentsSection section(model);
    ClipSegment plain;
    plain.name = QStringLiteral("Обычный");
    plain.start = 0.4;
    plain.end = 1.2;
    ClipSegment fast;
    fast.name = QStringLiteral("Быстро");
    fast.start = 1.2;
    fast.end = 2.8;
    VideoSpeedEffect twice;
    twice.start = 1.2;
    twice.end = 2.8;
    twice.rate = 2;
    fast.speedEffects = std::vector{twice};
    model.storeSegments(CowVector(std::vector{plain, fast}));
    model.storeFragmentExportMode(FragmentExportMode::joined);
    settle();
    ASSERT_TRUE(section.joinedDuration().isVisibleTo(&section));
    EXPECT_EQ(section.joinedDuration().text(), TimecodeFormatter::string(0.8 + 0.8, true));

    const QString joined = folder.filePath(QStringLiteral("joined.mp4"));
    model.exporting().exportJoinedSegments(joined);
    ASSERT_TRUE(
        waitUntil([&] { return !model.isExporting && !model.exporting().exportTask(); }, 120000));
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_NEAR(test::formatDuration(test::probe(joined)), 1.6, frame);
}

} // namespace
} // namespace morvane
