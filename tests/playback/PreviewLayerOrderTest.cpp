#include "audio/editing/VideoAudioEditing.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "support/MediaFixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The features' layers on the preview's surface, back to front.
QStringList layersOf(const PreviewArea& preview) {
    QStringList names;
    for (const QObject* child : preview.playerView()->children())
        if (child->objectName().startsWith(QStringLiteral("layer.")))
            names << child->objectName();
    return names;
}

// Features add their layers in any order; each lies where its order puts it, on the surface
// the preview starts with and on the new one a loaded video brings.
TEST(PreviewLayerOrder, LayersStackByTheirOrderWhateverOrderTheyAreAddedIn) {
    EditorViewModel model(test::editorOptions());
    PreviewArea preview(model, model.componentRegistry().get<VideoAudioEditing>());
    const auto add = [&](double order, const QString& name) {
        preview.addOverlay(order, [name](QWidget* surface) {
            auto* layer = new QWidget(surface);
            layer->setObjectName(name);
            return PreviewArea::Layer{layer, {}};
        });
    };
    add(PreviewArea::LayerOrder::dynamic, QStringLiteral("layer.dynamic"));
    add(PreviewArea::LayerOrder::blur, QStringLiteral("layer.blur"));
    add(PreviewArea::LayerOrder::text, QStringLiteral("layer.text"));
    const QStringList expected{QStringLiteral("layer.blur"), QStringLiteral("layer.text"),
                               QStringLiteral("layer.dynamic")};
    EXPECT_EQ(layersOf(preview), expected);

    ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard()));
    preview.refresh();
    EXPECT_EQ(layersOf(preview), expected);
}

} // namespace
} // namespace morvane
