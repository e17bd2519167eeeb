#pragma once

#include <QString>

class QTextStream;

// `horvik --download-model`: fetches, converts, checks and installs the listening model,
// unless a checked one is there already. Progress goes to `err` on one line when
// `terminal`; the result to `out`, or the reason to `err`. Needs a QCoreApplication.
// Returns the exit status.
int DownloadModelCommand(const QString& programDir, bool terminal, QTextStream& out,
                         QTextStream& err);

// `horvik --check-model DIR`: loads the model in this process and tries it on a short
// phrase. Run as a child of the download: a model the engine cannot take may end the
// process. Returns the exit status.
int CheckModelCommand(const QString& dir, QTextStream& out, QTextStream& err);
