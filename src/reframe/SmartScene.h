#pragma once

#include "platform/Json.h"
#include "reframe/SmartPanel.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

// A time slice [start, end) of a smart layout with its own panels.
struct SmartScene {
    static constexpr qsizetype maximumNoteLength = 1000;

    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    std::vector<SmartPanel> panels;
    bool needsReview = false;
    QString note;
    std::optional<bool> primaryOnTop;
    std::optional<double> topFraction;

    bool isValid() const;

    bool operator==(const SmartScene&) const = default;
};

void to_json(Json& j, const SmartScene& scene);
void from_json(const Json& j, SmartScene& scene);

} // namespace morvane
