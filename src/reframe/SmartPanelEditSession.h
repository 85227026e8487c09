#pragma once

#include "core/SubjectBox.h"
#include "reframe/SmartFitMode.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <map>

namespace morvane {

// What the crop editor of a block is opened with: a still frame, the block's current crop of it
// (normalised, origin top left), how the crop fills the block and its zoom, where the block
// lies on the 9:16 canvas, the frame's time and the words naming where a change applies.
struct SmartPanelEditSession {
    QUuid id = QUuid::createUuid();
    QUuid panelID;
    QImage image;
    SubjectBox source{0, 0, 1, 1};
    SmartFitMode fit = SmartFitMode::fill;
    double zoom = 1;
    SubjectBox destination{0, 0, 1, 1};
    double time = 0;
    QString scopeDescription = QStringLiteral("на всём выбранном диапазоне");
    // Identities of inserted sources the crop refers to, by source path.
    std::map<QString, QString> importedSourceIdentities;
};

} // namespace morvane
