/*
 * Runs the check-layers script with python3 on a small source tree and reads its exit code and
 * standard error. The fixture writes a tree that passes, each case but the last overwrites or adds
 * a few files, and check() then runs the script on the result. A clean tree gives exit code 0 and
 * a broken rule gives 1 with a message naming it. The last case leaves the fixture's tree aside
 * and runs the script on its default tree.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// A tiny source tree for scripts/check-layers: platform, a value library, two features on it, the
// render part of one and a view library on them, with the table of their layers. Each case edits
// it and reads the script's verdict.
class CheckLayersTest : public ::testing::Test {
protected:
    // The tree must pass as written, because each case blames its verdict on its own edits. So
    // every DEPENDS list here names exactly the modules that the folder's files include, apart
    // from platform.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        write("scripts/layers.txt", layers);
        write("src/text/CMakeLists.txt", "morvane_module(text DEPENDS core)\n");
        write("src/text/Style.h", "#pragma once\n#include \"core/Box.h\"\n");
        // A file directly under src belongs to no module and may still include one.
        write("src/main.cpp", "#include \"views/Panel.h\"\n");
        // Platform has no CMakeLists.txt, and core includes it without naming it in DEPENDS.
        write("src/platform/Json.h", "#pragma once\n");
        write("src/core/CMakeLists.txt", "morvane_module(core)\n");
        write("src/core/Box.h", "#pragma once\n#include \"platform/Json.h\"\n");
        write("src/blur/CMakeLists.txt", "morvane_module(blur DEPENDS core)\n");
        write("src/blur/Region.h", "#pragma once\n#include \"core/Box.h\"\n#include <vector>\n");
        write("src/blur/Region.cpp", "#include \"blur/Region.h\"\n");
        // A nested folder with its own list is a module of its own: Stage.cpp counts for
        // blur_render, not for blur.
        write("src/blur/render/CMakeLists.txt", "morvane_module(blur_render DEPENDS blur)\n");
        write("src/blur/render/Stage.cpp", "#include \"blur/Region.h\"\n");
        // The comment, the line break and the LIBRARIES part are there for the script's reader to
        // cope with; only the three names after DEPENDS are modules.
        write("src/views/CMakeLists.txt",
              "# The widgets.\nmorvane_module(views DEPENDS blur blur_render core\n"
              "    LIBRARIES Qt6::Widgets)\n");
        write("src/views/Panel.h", "#pragma once\n#include \"blur/Region.h\"\n");
        // blur/render/Stage.h is never written, so the include is matched to blur_render by its
        // folder and not by finding the file.
        write("src/views/Panel.cpp", "#include \"views/Panel.h\"\n#include \"core/Box.h\"\n"
                                     "#include \"blur/render/Stage.h\"\n");
    }

    // Creates missing parent folders and replaces a file that exists, which is how a case edits
    // the fixture's tree. The bytes reach the disk when the file object closes on return, before
    // check() starts the script. A failed ASSERT leaves only this function.
    void write(const QString& path, const QByteArray& text) {
        const QString file = root.filePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }

    // The exit code and what the script printed.
    std::pair<int, QString> check() {
        QProcess process;
        process.start(QStringLiteral("python3"),
                      {QStringLiteral(MORVANE_CHECK_LAYERS), root.path()});
        // If the script hangs, the failure is recorded here and the code and text returned mean
        // nothing.
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    // Each test gets its own folder, deleted with the fixture.
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/layers-XXXXXX")};
    // The layers bottom to top (a line that starts with a space goes on with the one before),
    // then the edges allowed within a layer.
    const QByteArray layers = "# The fixture's layers.\n"
                              "[layers]\n"
                              "platform: platform\n"
                              "core: core\n"
                              "feature: blur\n"
                              "    text\n"
                              "feature render: blur_render\n"
                              "views: views\n"
                              "\n"
                              "[edges]\n";
};

TEST_F(CheckLayersTest, AcceptsATreeWhoseListsMatchItsIncludes) {
    const auto [code, output] = check();
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.isEmpty());
}

TEST_F(CheckLayersTest, RefusesAnUpwardInclude) {
    // The new edge breaks two rules at once: core's list does not name blur, and core lies below
    // it. The checks search the output for each message, since more may be printed.
    write("src/core/Box.cpp", "#include \"core/Box.h\"\n#include \"blur/Region.h\"\n");
    const auto [code, output] = check();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(output.contains(
        QStringLiteral("core: DEPENDS lacks blur (core/Box.cpp includes blur/Region.h)")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("core/Box.cpp includes blur/Region.h: an upward "
                                               "edge from core (core layer) to blur (feature "
                                               "layer)")))
        << output.toStdString();
}

TEST_F(CheckLayersTest, RefusesASidewaysIncludeUntilTheTableListsItWithAReason) {
    // One feature takes a value of another, its list agreeing: the layers still refuse it.
    write("src/blur/CMakeLists.txt", "morvane_module(blur DEPENDS core text)\n");
    // Two files make the same edge. It is reported once, naming Mask.cpp and counting Region.cpp
    // as the one more.
    write("src/blur/Region.cpp", "#include \"blur/Region.h\"\n#include \"text/Style.h\"\n");
    write("src/blur/Mask.cpp", "#include \"text/Style.h\"\n");
    auto [code, output] = check();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(output.trimmed(),
              QStringLiteral("blur/Mask.cpp includes text/Style.h (and 1 more): a sideways edge "
                             "from blur (feature layer) to text (feature layer) that "
                             "scripts/layers.txt does not list"));

    // The table ends inside its [edges] section, so appended text is read as edges.
    write("scripts/layers.txt", layers + "blur -> text:\n");
    std::tie(code, output) = check();
    EXPECT_EQ(code, 1);
    // Comparing the whole output shows that the listed edge is no longer called sideways; only the
    // missing reason is left.
    EXPECT_EQ(output.trimmed(), QStringLiteral("scripts/layers.txt: blur -> text gives no reason"));

    // Starts from the plain table again, so the line without a reason is gone.
    write("scripts/layers.txt", layers + "blur -> text: a blur can hide a text's box\n");
    std::tie(code, output) = check();
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST_F(CheckLayersTest, TheTableGivesEveryModuleALayerAndListsOnlyEdgesInUseWithinALayer) {
    write("src/zoom/CMakeLists.txt", "morvane_module(zoom DEPENDS core)\n");
    write("src/zoom/Zoom.h", "#pragma once\n#include \"core/Box.h\"\n");
    // One bad line of each kind: an edge within a layer that no include uses, a real include that
    // crosses layers, a name without a layer and a line without an arrow. Zoom is sound in itself
    // but absent from the table.
    write("scripts/layers.txt", layers + "text -> blur: nothing includes along it\n"
                                         "blur_render -> blur: joins two layers\n"
                                         "views -> speed: no such module\n"
                                         "speed views\n");
    const auto [code, output] = check();
    EXPECT_EQ(code, 1);
    // All five must appear in one run, so the script may not stop at the first problem.
    for (const char* problem :
         {"zoom: no layer in scripts/layers.txt",
          "scripts/layers.txt: text -> blur, along which no file includes",
          "scripts/layers.txt: blur_render -> blur joins the feature render and feature layers; "
          "only edges within a layer are listed",
          "scripts/layers.txt: views -> speed names speed, which has no layer",
          "scripts/layers.txt: cannot read \"speed views\""})
        EXPECT_TRUE(output.contains(QString::fromUtf8(problem))) << problem << "\n"
                                                                 << output.toStdString();
}

TEST_F(CheckLayersTest, RefusesACycleEvenWhenTheListsAgree) {
    // Core now lists and includes blur, while blur already lists and includes core. Both lists are
    // true, so no message may mention DEPENDS.
    write("src/core/CMakeLists.txt", "morvane_module(core DEPENDS blur)\n");
    write("src/core/Box.cpp", "#include \"blur/Region.h\"\n");
    const auto [code, output] = check();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(output.contains(QStringLiteral("DEPENDS"))) << output.toStdString();
    // A cycle has no first folder, so either starting point is accepted.
    EXPECT_TRUE(output.contains(QStringLiteral("folder cycle: blur -> core")) ||
                output.contains(QStringLiteral("folder cycle: core -> blur")))
        << output.toStdString();
}

TEST_F(CheckLayersTest, ListsMustNameNoMoreThanTheIncludesNeed) {
    // Views is a real module, but no file in blur includes it.
    write("src/blur/CMakeLists.txt", "morvane_module(blur DEPENDS core views)\n");
    const auto [code, output] = check();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(output.contains(
        QStringLiteral("blur: DEPENDS names views, which none of its files include")))
        << output.toStdString();
}

TEST_F(CheckLayersTest, RefusesFilesOutsideEveryLibraryAndPlatformIncludingUpwards) {
    // Neither src/loose nor a folder above it has a module list.
    write("src/loose/Thing.h", "#pragma once\n");
    // Platform has no list to compare with, so this include is refused by a message of its own.
    write("src/platform/Json.cpp", "#include \"core/Box.h\"\n");
    const auto [code, output] = check();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(output.contains(QStringLiteral("loose/Thing.h: belongs to no library")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("platform includes core"))) << output.toStdString();
}

TEST_F(CheckLayersTest, ExtraFoldersBelongToTheLibraryThatNamesThem) {
    // FOLDERS hands blur/parts to core although it lies inside blur's folder. Part.h then includes
    // its own module, and Region.cpp's include of it counts as blur using core, which blur's list
    // already names.
    write("src/core/CMakeLists.txt", "morvane_module(core FOLDERS blur/parts)\n");
    write("src/blur/parts/Part.h", "#pragma once\n#include \"core/Box.h\"\n");
    write("src/blur/Region.cpp", "#include \"blur/Region.h\"\n#include \"blur/parts/Part.h\"\n");
    const auto [code, output] = check();
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST_F(CheckLayersTest, TheSourceTreePasses) {
    QProcess process;
    // Without a folder argument the script picks the tree itself.
    process.start(QStringLiteral("python3"), {QStringLiteral(MORVANE_CHECK_LAYERS)});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

} // namespace
