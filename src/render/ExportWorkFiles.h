#pragma once

#include <QString>

#include <vector>

namespace morvane {

// The work files and folders of one export, registered as soon as they are named (before they
// exist) and removed in reverse order of registration when the value is destroyed: on success,
// failure and cancellation alike. Removal errors, a missing item included, are ignored.
// Move-only; a moved-from value removes nothing.
class ExportWorkFiles {
public:
    ExportWorkFiles() = default;
    ExportWorkFiles(ExportWorkFiles&& other) noexcept;
    ExportWorkFiles& operator=(ExportWorkFiles&& other) noexcept;
    ExportWorkFiles(const ExportWorkFiles&) = delete;
    ExportWorkFiles& operator=(const ExportWorkFiles&) = delete;
    ~ExportWorkFiles();

    // Registers `path` and returns it (a copy: later registrations move the stored paths).
    QString add(QString path);
    const std::vector<QString>& paths() const { return items; }
    // Removes everything now, last registered first.
    void removeAll();

private:
    std::vector<QString> items;
};

} // namespace morvane
