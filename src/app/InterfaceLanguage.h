#pragma once

namespace morvane {

// The interface speaks Russian, Qt's own texts included: the file panels, the question before
// replacing a file, the standard buttons and the command line's messages come from Qt's
// Russian translations (Debian's qt6-translations-l10n).
namespace InterfaceLanguage {

// Loads Qt's Russian translations into the running application, once. False when they are not
// installed (Qt's texts then stay in English).
bool install();

} // namespace InterfaceLanguage
} // namespace morvane
