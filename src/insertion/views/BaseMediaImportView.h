#pragma once

#include "insertion/views/BaseMediaImportChoice.h"
#include "platform/JobRegistry.h"
#include "timeline/editing/BaseMediaImportSession.h"

#include <QCoroTask>
#include <QDialog>
#include <QImage>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace morvane {

class BaseMediaImportEditing;

class EditorViewModel;
class ScrubbableTimeField;

namespace av {
class ImageGenerator;
}

// The insert-into-main-track sheet: previews the chosen file, offers the start inside a video
// and, for an insertion, the length (a replacement shows the replaced length), and commits the
// choice through the editor. Escape cancels; Return commits only while enough material follows
// the start. The sheet keeps its own copy of the session: committing clears the editor's first
// (the editor refuses to commit while the sheet counts as open). A video's preview is the exact
// still at the start, decoded off the GUI thread; a newer start supersedes an older still.
class BaseMediaImportView : public QDialog {
    Q_OBJECT
public:
    BaseMediaImportView(EditorViewModel& model, BaseMediaImportEditing& imports,
                        BaseMediaImportSession session, QWidget* parent = nullptr);
    ~BaseMediaImportView() override;

    const BaseMediaImportSession& session() const { return shown; }
    const BaseMediaImportChoice& choice() const { return current; }
    bool isValid() const { return current.isValid(shown); }

    // The start field of a video, the length field of an insertion (else none).
    ScrubbableTimeField* startField() const { return startInput; }
    ScrubbableTimeField* lengthField() const { return lengthInput; }
    QPushButton* commitButton() const { return commitAction; }
    QLabel* warning() const { return shortage; }
    QLabel* caption() const { return note; }
    // The picture shown and, for a video, the file time of the still it shows.
    const QImage& previewImage() const { return still; }
    std::optional<double> previewTime() const { return stillTime; }

private:
    void setStart(double start);
    void setLength(double length);
    void refresh();
    void commit();
    void showStill(const QImage& image);
    QCoro::Task<void> decodeStill(double time, CancellationTokenPtr token);

    EditorViewModel& model;
    BaseMediaImportEditing& imports;
    BaseMediaImportSession shown;
    BaseMediaImportChoice current;
    QLabel* preview;
    ScrubbableTimeField* startInput = nullptr;
    ScrubbableTimeField* lengthInput = nullptr;
    QLabel* note;
    QLabel* shortage;
    QPushButton* commitAction;
    QImage still;
    std::optional<double> stillTime;
    std::shared_ptr<av::ImageGenerator> generator;
    // Declared last: destroyed first, so a still being decoded never outlives the fields above.
    JobRegistry jobs;
};

} // namespace morvane
