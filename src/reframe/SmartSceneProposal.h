#pragma once

#include "reframe/SmartPanel.h"

#include <QString>

#include <vector>

namespace morvane {

// A proposed panel set for one scene, with the note shown to the user beside it.
struct SmartSceneProposal {
    std::vector<SmartPanel> panels;
    QString note;
    bool operator==(const SmartSceneProposal&) const = default;
};

} // namespace morvane
