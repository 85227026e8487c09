#pragma once

#include "reframe/VerticalReframe.h"

#include <QString>
#include <QStringList>

#include <optional>

// Guards that keep the work of an edited main track safe and whole.
namespace morvane::EditorTimelineIntegrity {

// Refuses an export whose output is one of the files it reads, under any name (links, "." and
// "..", hard links): throws MorvaneError outputMatchesInput before anything is written.
void protectOutput(const QString& output, const QStringList& sources);

// The plan stretched into a montage plan over [0, max(duration, plan end)] that follows it
// where it was; none when the montage merge refuses the plan or the length.
std::optional<VerticalReframe> padding(const VerticalReframe& plan, double duration);

} // namespace morvane::EditorTimelineIntegrity
