/*
 * Loads broken, empty and unsuitable files through a real EditorViewModel and checks two outputs
 * at once: the alert meant for the user and the technical text in the log. Each load is awaited to
 * its end, so the alert read afterwards is final. The video cases run twice, with and without
 * ffprobe, and must give the same sentence both times. An alert stays in the model until it is
 * dismissed, so it is dismissed before the next load; otherwise a stale one could pass for the new
 * result.
 */
#include "editor/EditorViewModel.h"

#include "core/MorvaneError.h"
#include "editor/EditorTestOptions.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The warnings the program logs while a test runs.
class LogCapture {
public:
    // Clearing first drops what an earlier capture left behind, since the list outlives the
    // object. The lambda captures nothing because Qt takes a plain function pointer as handler,
    // which is also why the lines are kept in a static.
    LogCapture() {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                             const QString& message) { lines().append(message); });
    }
    // Puts back the handler that was active at construction, so captures have to end in the
    // reverse order of their creation.
    ~LogCapture() { qInstallMessageHandler(previous); }
    QString text() const { return lines().join(u'\n'); }

private:
    // Shared by all captures: a second one alive at the same time would empty the first one's
    // lines and take over its messages.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }
    QtMessageHandler previous;
};

// Builds the tools as the program finds them and then takes ffprobe away if asked, so the two
// variants differ in that one tool.
EditorViewModel::Options options(bool withFfprobe) {
    return test::editorOptions([withFfprobe] {
        MediaTools tools = ToolLocator::locateMediaTools();
        if (!withFfprobe)
            tools.ffprobe.reset();
        return tools;
    });
}

// A failed ASSERT_TRUE returns from this helper alone, and the calling test goes on. The file is
// closed when the function ends, so its bytes are on disk before a load reads them.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class DocumentMessagesTest : public ::testing::TestWithParam<bool> {
protected:
    // Loads a path that is expected to fail and returns "title | message", or "no alert" if the
    // load raised none. It also checks that no source was taken over and that the loading flag is
    // down again.
    QString opened(EditorViewModel& model, const QString& path) {
        model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
        const bool isProject = path.endsWith(QStringLiteral(".morvane"));
        // The extension decides between loading a project and loading a plain video. Each load
        // gets a token of its own, which nobody cancels.
        test::waitForTask(isProject
                              ? model.loadProject(path, CancellationToken::create())
                              : model.loadVideo(path, std::nullopt, CancellationToken::create()));
        EXPECT_FALSE(model.sourceURL->has_value()) << path.toStdString();
        EXPECT_FALSE(model.isLoadingVideo.get());
        if (!model.alert->has_value())
            return QStringLiteral("no alert");
        return model.alert.get()->title + QStringLiteral(" | ") + model.alert.get()->message;
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/messages-XXXXXX")};
};

// A file that is no video gives the same Russian sentence whether ffprobe or the media engine
// reads it (without ffprobe the engine's failure used to corrupt the heap and read
// "std::exception"); what the reader said goes to the log.
TEST_P(DocumentMessagesTest, FilesThatAreNoVideoSayToChooseAVideo) {
    const bool withFfprobe = GetParam();
    const QString text = folder.filePath(QStringLiteral("notes.mp4"));
    write(text, "Это текст, а не видео.\n");
    const QString empty = folder.filePath(QStringLiteral("empty.mp4"));
    write(empty, {});
    // A readable media file with sound and no picture: here the refusal has to come from the
    // missing video, not from a failure to read the file.
    const QString song = test::MediaFixtures::make(
        QStringLiteral("sine-only.mp3"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:a"),
         QStringLiteral("libmp3lame")});
    const QString expected = QStringLiteral("Не удалось открыть видео | ") +
                             MorvaneError(MorvaneError::Case::unsupportedFile).errorDescription();

    EditorViewModel model{options(withFfprobe)};
    // Stops the test if the tools do not match the variant, for example when ffprobe is not
    // installed; the loop would then check the wrong reader.
    ASSERT_EQ(model.tools->ffprobe.has_value(), withFfprobe);
    // One model takes all three files in turn, so a failed load must also leave it able to start
    // the next one.
    for (const QString& path : {text, empty, song}) {
        // Made anew for each file, so the path must appear in the log of this very load.
        LogCapture log;
        EXPECT_EQ(opened(model, path), expected) << path.toStdString();
        EXPECT_TRUE(log.text().contains(path)) << log.text().toStdString();
    }
    // The shared sentence hides which reader refused the file, so the log has to name ffprobe when
    // it was the reader.
    if (withFfprobe) {
        LogCapture log;
        opened(model, text);
        EXPECT_TRUE(log.text().contains(QStringLiteral("ffprobe"))) << log.text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFfprobe, DocumentMessagesTest, ::testing::Bool(),
                         [](const auto& info) {
                             // Turns the parameter into a readable test name, ending in "ffprobe"
                             // or "mediaEngine".
                             return std::string(info.param ? "ffprobe" : "mediaEngine");
                         });

// Damaged projects read "Проект повреждён…" instead of the decoder's words, which go to the
// log; a file that cannot be read says why, in Russian, with its path.
TEST(DocumentMessages, ProjectsThatCannotBeOpenedSayWhy) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/projects-XXXXXX"));
    EditorViewModel model{options(true)};
    const QString damaged = MorvaneError(MorvaneError::Case::invalidProject).errorDescription();
    const QString missing = folder.filePath(QStringLiteral("нет.morvane"));
    // What is written to the project file, the alert message expected for it, and a piece of text
    // the log must contain.
    struct Case {
        QByteArray text;
        QString message;
        QString logged;
    };
    // Three kinds of damage with one message: text that is no JSON, an inPoint that is a string
    // instead of a number, and well-formed content whose version is 24. The log tells them apart
    // by the parse error, the field name and the file name.
    const std::vector<Case> cases{
        {"{ это не JSON", damaged, QStringLiteral("parse")},
        {R"({"version":23,"sourcePath":"/v.mp4","inPoint":"a","outPoint":1,"segments":[],)"
         R"("exportMode":"lossless"})",
         damaged, QStringLiteral("inPoint")},
        {R"({"version":24,"sourcePath":"/v.mp4","inPoint":0,"outPoint":1,"segments":[],)"
         R"("exportMode":"lossless"})",
         damaged, QStringLiteral("p.morvane")},
    };
    for (const Case& each : cases) {
        const QString path = folder.filePath(QStringLiteral("p.morvane"));
        write(path, each.text);
        LogCapture log;
        model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
        test::waitForTask(model.loadProject(path, CancellationToken::create()));
        ASSERT_TRUE(model.alert->has_value());
        EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось открыть проект"));
        EXPECT_EQ(model.alert.get()->message, each.message);
        EXPECT_TRUE(log.text().contains(each.logged)) << log.text().toStdString();
    }
    model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
    // No file was ever written under this name, so the load fails while reading, before there is
    // any content to judge.
    test::waitForTask(model.loadProject(missing, CancellationToken::create()));
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(
        model.alert.get()->message,
        QStringLiteral("Не удалось прочитать файл «%1»: файл или папка не найдены.").arg(missing));
}

} // namespace
} // namespace morvane
