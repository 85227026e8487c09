// The editor with a plain dialog over the audio extraction window's model: the dialog shows the
// model's state and calls its commands, so that the model can be driven by hand (or xdotool)
// in the running editor.
#include "app/MainWindow.h"
#include "app/ModelSheet.h"
#include "app/MorvaneApp.h"
#include "audioextract/editing/AudioExtractionEditing.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

using namespace morvane;

namespace {

// Builds the dialog, wires its controls to the model's commands and fills them through one refresh
// function. The dialog keeps no state of its own: an edit goes to the model, and the model's
// answer is written back by refresh. The handlers hold the window and the model by reference, so
// both must outlive the dialog.
QDialog* makeDialog(AudioExtractionEditing& window, QWidget* parent) {
    AudioExtractionModel& model = window.audioExtraction();
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("audioExtractionHarness"));
    dialog->setWindowTitle(QStringLiteral("Вырезать аудио"));
    auto* form = new QFormLayout(dialog);
    auto* video = new QLabel(dialog);
    auto* streams = new QComboBox(dialog);
    auto* in = new QDoubleSpinBox(dialog);
    auto* out = new QDoubleSpinBox(dialog);
    auto* formats = new QComboBox(dialog);
    auto* head = new QLabel(dialog);
    auto* statusLine = new QLabel(dialog);
    auto* failure = new QLabel(dialog);
    for (QDoubleSpinBox* box : {in, out}) {
        box->setDecimals(3);
        // valueChanged then comes when typing ends, on Enter or loss of focus. With tracking on,
        // typing 12.5 would send 1 to the model first, and refresh could rewrite the field under
        // the user's hands.
        box->setKeyboardTracking(false);
    }
    // The raw value is kept as item data; both the choice handler and refresh look formats up by
    // it, so the order of the rows carries no meaning.
    for (const AudioExtractionFormat format : allAudioExtractionFormats)
        formats->addItem(title(format), rawValue(format));
    form->addRow(QStringLiteral("Видео"), video);
    form->addRow(QStringLiteral("Дорожка"), streams);
    form->addRow(QStringLiteral("Начало"), in);
    form->addRow(QStringLiteral("Конец"), out);
    form->addRow(QStringLiteral("Формат"), formats);
    form->addRow(QStringLiteral("Позиция"), head);
    form->addRow(QStringLiteral("Состояние"), statusLine);
    form->addRow(QString(), failure);
    auto* buttons = new QHBoxLayout;
    // The dialog is the context object of each connection, so the actions are disconnected when it
    // is destroyed. The helper itself captures locals by reference and must not be kept beyond
    // this function.
    const auto button = [&](const QString& text, std::function<void()> action) {
        auto* made = new QPushButton(text, dialog);
        QObject::connect(made, &QPushButton::clicked, dialog, std::move(action));
        buttons->addWidget(made);
        return made;
    };
    button(QStringLiteral("Выбрать видео…"), [&model] { model.chooseVideo(); });
    QPushButton* play = button(QStringLiteral("▶"), [&model] { model.togglePlayback(); });
    QPushButton* save = button(QStringLiteral("Сохранить…"), [&model] { model.presentExport(); });
    button(QStringLiteral("Отменить"), [&model] { model.cancel(); });
    QPushButton* reveal =
        button(QStringLiteral("Показать в файловом менеджере"), [&model] { model.revealOutput(); });
    button(QStringLiteral("Закрыть"), [&window] { window.setShowsAudioExtraction(false); });
    form->addRow(buttons);

    // activated reports a choice by the user and stays silent when refresh clears and refills the
    // list, so no signal blocker is needed there. The item data is the track's id, which need not
    // equal the row.
    QObject::connect(streams, &QComboBox::activated, dialog, [&model, streams](int row) {
        model.selectAudio(streams->itemData(row).toInt());
    });
    // Unlike activated, valueChanged also fires on changes made by code, which is why refresh
    // blocks the signals of both boxes.
    QObject::connect(in, &QDoubleSpinBox::valueChanged, dialog,
                     [&model](double value) { model.setStart(value); });
    QObject::connect(out, &QDoubleSpinBox::valueChanged, dialog,
                     [&model](double value) { model.setEnd(value); });
    QObject::connect(formats, &QComboBox::activated, dialog, [&model, formats](int row) {
        if (const auto format =
                audioExtractionFormatFromRawValue(formats->itemData(row).toString()))
            model.setFormat(*format);
    });

    // The widget pointers are captured by value because the function outlives makeDialog().
    const auto refresh = [&model, video, streams, in, out, formats, head, statusLine, failure, play,
                          save, reveal] {
        video->setText(model.sourceURL().value_or(QStringLiteral("—")));
        streams->clear();
        if (model.source->has_value())
            for (const AudioTrack& track : model.source.get()->audioTracks())
                streams->addItem(track.title(), track.id);
        // With no stream chosen the search is for -1; when nothing matches, findData returns -1,
        // which leaves the combo box without a current row.
        streams->setCurrentIndex(streams->findData(model.selectedAudioStreamIndex->value_or(-1)));
        // The range must be set before the values, or a box limited to 10 would cut a new end of
        // 15 down to 10. Narrowing the range can also change the old value, and without the
        // blocker that cut value would go to the model as an edit.
        for (QDoubleSpinBox* box : {in, out}) {
            const QSignalBlocker quiet(box);
            box->setRange(0, model.duration());
        }
        const QSignalBlocker quietIn(in);
        const QSignalBlocker quietOut(out);
        in->setValue(model.start);
        out->setValue(model.end);
        formats->setCurrentIndex(formats->findData(rawValue(model.format)));
        head->setText(TimecodeFormatter::string(model.currentTime) +
                      (model.isPlaying ? QStringLiteral(" ▶") : QString()));
        QString line = model.status;
        if (model.isExporting)
            line += QStringLiteral(" %1%").arg(qRound(model.progress * 100));
        statusLine->setText(line);
        failure->setText(model.error->value_or(model.previewError->value_or(QString())));
        // An error of the model takes precedence over one of the preview; with neither, the line
        // is empty.
        play->setText(model.isPlaying ? QStringLiteral("■") : QStringLiteral("▶"));
        play->setEnabled(model.hasPreview() && !model.isWorking());
        save->setEnabled(model.canExport());
        reveal->setEnabled(model.outputURL->has_value());
    };
    model.subscribe({Topic::document, Topic::jobs, Topic::transport}, dialog, refresh);
    refresh();
    return dialog;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    MorvaneApp app(std::make_unique<EditorViewModel>(std::move(options)));
    AudioExtractionEditing& window = app.model().componentRegistry().get<AudioExtractionEditing>();
    app.launch(application.arguments().mid(1));
    // The sheet is built last and so destroyed first, while the app that its three functions reach
    // into still exists. They tell whether the dialog is wanted, build it, and clear the flag.
    ModelSheet sheet(
        app.model(), app.window(), [&window] { return window.showsAudioExtraction.get(); },
        [&window](QWidget* parent) { return makeDialog(window, parent); },
        [&window] { window.setShowsAudioExtraction(false); });
    return QApplication::exec();
}
