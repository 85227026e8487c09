#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane::Uuid {

// The one text form of an identity in files, JSON and file names:
// 36 characters, upper case, with dashes ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
QString text(const QUuid& id);

// The 32-character upper-case form without dashes, for filter-graph labels.
QString label(const QUuid& id);

// Parses the 36-character form in either case. Anything else (braces, missing or extra
// characters, non-hex digits) is no identity.
std::optional<QUuid> parse(const QString& text);

} // namespace morvane::Uuid
