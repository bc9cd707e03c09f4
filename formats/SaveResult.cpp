/*
 * Ends a save by checking for a cancel first, then committing, and reports which outcome occurred.
 */
#include "SaveResult.h"

TSaveResult FinishSave(TAtomicFile &File, TSaveProgress *Progress)
{
    if (Progress && Progress->Cancelled) {
        File.Cancel();
        return {TSaveFailure::Cancelled};
    }
    if (!File.Commit())
        return {TSaveFailure::System, File.Error()};
    // Reached only after a successful commit; load() is needed because atomics cannot be
    // copy-assigned.
    if (Progress)
        Progress->Done = Progress->Total.load();
    return {};
}
