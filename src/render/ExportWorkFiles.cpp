#include "render/ExportWorkFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace morvane {

ExportWorkFiles::ExportWorkFiles(ExportWorkFiles&& other) noexcept : items(std::move(other.items)) {
    other.items.clear();
}

ExportWorkFiles& ExportWorkFiles::operator=(ExportWorkFiles&& other) noexcept {
    if (this != &other) {
        removeAll();
        items = std::move(other.items);
        other.items.clear();
    }
    return *this;
}

ExportWorkFiles::~ExportWorkFiles() {
    removeAll();
}

const QString& ExportWorkFiles::add(QString path) {
    items.push_back(std::move(path));
    return items.back();
}

void ExportWorkFiles::removeAll() {
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        const QFileInfo info(*item);
        if (info.isDir() && !info.isSymLink())
            QDir(*item).removeRecursively();
        else
            QFile::remove(*item);
    }
    items.clear();
}

} // namespace morvane
