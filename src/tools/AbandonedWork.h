#pragma once

#include <QString>

namespace morvane {

// What a run of the editor that was killed (kill -9, a crash, SIGTERM at logout) leaves behind,
// and its removal by the next run: the work folders and files in the private temporary folder,
// named by TemporaryFolder::ownedName with the process that made them, and the staged files
// beside export destinations, which each process notes in a ledger of its own before writing
// them (in the cache folder, so that a restart of the computer does not lose it).
namespace AbandonedWork {

// Notes a staged file (StagedOutput), or a work folder named by a staged prefix and a UUID alone,
// in this process's ledger before it is made. A ledger that cannot be written is only reported
// in the log: the export goes on.
void recordStaged(const QString& path);

// Removes from `folder` the items named by TemporaryFolder::ownedName that begin with `prefix` and
// were made by processes that no longer run. A link is removed itself, never followed; names of
// any other form, and items of live processes, stay.
void reclaimIn(const QString& folder, const QString& prefix);

// At start: reclaimIn() on the private temporary folder for every "Morvane" item, then the staged
// files in the ledgers of processes that no longer run (or ran before the computer restarted),
// and those ledgers. A listed item is removed only while it is still ours: a regular file of
// this user whose name has a staged prefix, a UUID and an extension, or a folder of this user
// (with everything in it) named exactly by a staged prefix and a UUID.
void reclaim();

} // namespace AbandonedWork
} // namespace morvane
