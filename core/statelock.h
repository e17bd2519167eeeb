#pragma once

#include <QString>

// Before the alarm store's lock is taken: whatever holds the lock's name but cannot be a
// running copy's lock is cleared as a stale lock would be. A folder goes when it is empty;
// a lock file that cannot be read (no permission, or not what a lock holds) goes when no
// process holds it. Returns, for the user, why the name could not be cleared and what to
// do; empty when the lock can be taken as usual.
QString ClearUnusableLock(const QString& lockPath);
