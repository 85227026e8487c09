/*
 * Builds a shown window with the preview area, which takes the spare height, above the transport
 * bar, both working on the caller's model.
 */
#pragma once

#include "PlaybackTestModel.h"

#include "controls/EditorTheme.h"
#include "playback/PreviewArea.h"
#include "playback/TransportControlsView.h"
#include "support/VirtualScreen.h"

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace morvane::test {

// The editor's preview and transport bar in a shown window, as the program lays them out.
inline std::unique_ptr<QWidget> previewWindow(EditorViewModel& model) {
    auto window = std::make_unique<QWidget>();
    window->resize(1000, 700);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, EditorTheme::background());
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(
        new PreviewArea(model, model.componentRegistry().get<VideoAudioEditing>(), window.get()),
        1);
    layout->addWidget(new TransportControlsView(
        model, model.componentRegistry().get<PrimaryWaveformEditing>(), window.get()));
    window->show();
    // The window owns its layout and both views, so the caller must keep the model alive until the
    // window is destroyed.
    return window;
}

} // namespace morvane::test
