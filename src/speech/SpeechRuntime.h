#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace morvane {

// The speech runtime as recognition and the editor use it: its usual places, whether a runtime
// may be used, and the two entries into its preparation. Every function works on the current
// user's folders.
namespace SpeechRuntime {

using ProgressHandler = std::function<void(double fraction)>;

// This editor's own folder, "Morvane" in the data location.
QString supportURL();
// The runtime and models of older versions of the editor, inside supportURL.
QString legacyRuntime();
QString legacyModels();
// The first runtime Python of the shared folder's candidates that is an executable file, with
// the legacy runtime first; the legacy runtime when there is none.
QString defaultRuntimeURL();
// The first model folder of the candidates holding both model files, the legacy models folder
// first; the legacy folder when there is none.
QString defaultModelsURL();
// Whether `python` may run recognition: an executable file whose environment (the folder two
// levels up) carries ".morvane-ready" or ".vondrel-ready", or, without either marker, that the
// shared registry lists with the same Python identity.
bool runtimeReady(const QString& python);
// Both model files of defaultModelsURL are readable.
bool modelsReady();

// Makes sure the model (and, when needed, a runtime) is ready, keeping `runtime` as the
// preferred Python. Reports 0.05 at the start and 1.0 at the end, on the calling thread.
// Passes the preparation's errors on unchanged; throws CancelledError.
QCoro::Task<> prepareModel(QString runtime, ProgressHandler onProgress, CancellationTokenPtr token);
// Prepares a runtime and the model, `python` being the preferred Python (may be none), and
// gives the runtime's Python. Progress and errors as prepareModel.
QCoro::Task<QString> install(std::optional<QString> python, ProgressHandler onProgress,
                             CancellationTokenPtr token);

} // namespace SpeechRuntime

} // namespace morvane
