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

// `horvik --download-voices`: fetches, readies, checks and installs the natural voices
// that are not installed yet, as DownloadModelCommand does the model. Returns the exit
// status: 0 when every voice is installed.
int DownloadVoicesCommand(bool terminal, QTextStream& out, QTextStream& err);

// `horvik --check-voice DIR`: loads the voice in this process and has it say a short
// phrase. Run as a child of the download. Returns the exit status.
int CheckVoiceCommand(const QString& dir, QTextStream& out, QTextStream& err);
