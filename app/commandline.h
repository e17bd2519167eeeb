#pragma once

#include "clockcommands.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;
class QDBusConnection;
class QTextStream;

// One command for the clock: a method of its bus interface with its arguments.
struct ClockRequest
{
    QString method;
    QStringList arguments;
    bool operator==(const ClockRequest&) const = default;
};

struct CommandLine
{
    QList<ClockRequest> requests; // the changes first, then the rest in the order given
    QString error;                // a command line Horvik cannot use
    bool help = false;
    bool version = false;
    bool downloadModel = false;  // fetch and install the listening model, in this process
    QString checkModel;          // the model folder to load and try, in this process
    bool downloadVoices = false; // fetch and install the natural voices, in this process
    QString checkVoice;          // the voice folder to load and try, in this process
};

// Reads Horvik's command line. A message file is made absolute against workingDir,
// since the running clock has a working directory of its own.
CommandLine ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                             const QString& workingDir);

// Runs a command on the copy of Horvik that owns the session bus name.
CommandResult CallRunningClock(const QDBusConnection& bus, const ClockRequest& request);
// Runs a command on this copy's own clock.
CommandResult CallOwnClock(ClockCommands& commands, const ClockRequest& request);

// Runs the requests in order through `call`: an answer with text goes to `out`, a
// failure to `err`. Returns the exit status: 0 when every command did its work.
int RunRequests(const QList<ClockRequest>& requests,
                const std::function<CommandResult(const ClockRequest&)>& call, QTextStream& out,
                QTextStream& err);
