#include "editor/EditorViewModel.h"

#include "editor/EditorTestOptions.h"
#include "platform/Uuid.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Project files written by hand from the file format, in tests/editor/golden: each is opened,
// saved again and compared byte for byte with what the save must write. "@FOLDER@" stands for
// the folder the test copies the project into (the source video and the added sound are there,
// the picture and the webcam recording are not), "@SPAN@" for the identity of the main track
// that opening a video makes.
struct Golden {
    const char* input;
    const char* saved;
};

QByteArray golden(const char* name) {
    QFile file(test::TestEnvironment::sources() + QStringLiteral("/editor/golden/") +
               QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

void PrintTo(const Golden& golden, std::ostream* out) {
    *out << golden.input;
}

class ProjectGoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(ProjectGoldenTest, OpeningAndSavingKeepsEveryField) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/golden-XXXXXX"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), folder.filePath("source.mp4")));
    QFile voice(folder.filePath(QStringLiteral("voice.wav")));
    ASSERT_TRUE(voice.open(QIODevice::WriteOnly));
    voice.close();
    const QByteArray place = QFile::encodeName(folder.path());
    QByteArray escapedPlace = place;
    escapedPlace.replace('/', "\\/");

    const QString project = folder.filePath(QStringLiteral("project.morvane"));
    QFile input(project);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(golden(GetParam().input).replace("@FOLDER@", escapedPlace));
    input.close();

    EditorViewModel model{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(model, project));
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    ASSERT_EQ(model.projectURL.get(), project);
    model.saveProject(false);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();

    QByteArray expected = golden(GetParam().saved).replace("@FOLDER@", escapedPlace);
    ASSERT_TRUE(model.baseTimeline->has_value());
    expected.replace("@SPAN@", Uuid::text(model.baseTimeline.get()->spans[0].id).toUtf8());
    QFile saved(project);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProjectGoldenTest,
    ::testing::Values(Golden{"every-list.morvane", "every-list.morvane"},
                      Golden{"every-list-version-20.morvane", "every-list.morvane"},
                      Golden{"minimal-version-1.morvane", "minimal-version-1.saved.morvane"}),
    [](const auto& info) {
        std::string name = info.param.input;
        name = name.substr(0, name.find('.'));
        std::erase(name, '-');
        return name;
    });

} // namespace
} // namespace morvane
