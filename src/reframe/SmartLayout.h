#pragma once

#include "platform/Json.h"
#include "reframe/SmartPanel.h"
#include "reframe/SmartScene.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// The multi-panel layout of the 9:16 frame: one to six panels, optionally cut in time into
// scenes with panels of their own.
struct SmartLayout {
    static constexpr std::size_t maximumPanelCount = 6;
    static constexpr std::size_t maximumSceneCount = 128;
    static constexpr std::size_t maximumManagedWebcamGroupCount = 16;
    static constexpr std::size_t maximumTotalSampleCount = 1800000;

    // Used where no scene covers a time (the whole time when there are no scenes).
    std::vector<SmartPanel> panels;
    std::optional<std::vector<SmartScene>> scenes;
    std::optional<bool> primaryOnTop;
    // Fraction of the frame height taken by the upper band, 0.2…0.8.
    std::optional<double> topFraction;
    std::optional<std::vector<QUuid>> managedWebcamGroups;

    // The editing initialiser: an empty panel list takes the panels of the first scene.
    // Decoding keeps the stored values as they are.
    static SmartLayout make(std::vector<SmartPanel> panels,
                            std::optional<std::vector<SmartScene>> scenes = std::nullopt,
                            std::optional<bool> primaryOnTop = std::nullopt,
                            std::optional<double> topFraction = std::nullopt,
                            std::optional<std::vector<QUuid>> managedWebcamGroups = std::nullopt);

    bool isValid() const;
    // The lighter test run before drawing, on the layout-wide panels or on those at a time.
    bool hasRenderableGeometry() const;
    bool hasRenderableGeometry(double at) const;

    bool resolvedPrimaryOnTop() const;
    double resolvedTopFraction() const;

    // The scene in force at a time; the last scene's end belongs to it.
    const SmartScene* sceneAt(double at) const;
    // The panels of the scene in force, else the layout-wide panels.
    const std::vector<SmartPanel>& panelsAt(double at) const;

    // Whether every panel that has samples is tracked over [start, end].
    bool trackingCovers(double start, double end) const;

    // Destinations laid out as a primary band (one or two panels) and a grid of at most two
    // columns; only the first six panels take part.
    static SmartLayout arranged(std::vector<SmartPanel> panels, std::optional<bool> primaryOnTop,
                                std::optional<double> topFraction);

    // The sendcmd lines of every layout-wide panel without a webcam, each addressed by its
    // position in `panels` (webcam panels keep their numbers), non-empty texts joined by "\n".
    std::string cropCommands(std::int64_t sourceWidth, std::int64_t sourceHeight,
                             std::int64_t outputWidth, double start, double end) const;
    // The layout stage of the export graph: video stream `videoStreamIndex` of input 0 split
    // once per layout-wide panel, each copy cropped (filter "crop@smart<i>", placed at `start`),
    // scaled and laid over a black 9:16 canvas, ending in "[stacked]". `commandPath`, when
    // given, is the sendcmd file that moves the crops; it is escaped for the graph here.
    std::string filterGraph(std::int64_t sourceWidth, std::int64_t sourceHeight,
                            std::int64_t outputWidth, std::int64_t videoStreamIndex, double start,
                            const std::optional<QString>& commandPath) const;

    // Panel-list rules shared by the layout and its scenes.
    static bool isValidPanelList(const std::vector<SmartPanel>& panels);
    static bool isRenderablePanelList(const std::vector<SmartPanel>& panels);

    bool operator==(const SmartLayout&) const = default;
};

void to_json(Json& j, const SmartLayout& layout);
void from_json(const Json& j, SmartLayout& layout);

} // namespace morvane
