/*
 * Runs the download and check commands of the command line and turns their outcome into an exit
 * status, 0 for success and 1 for failure. The two downloads work by signals, so each runs a local
 * event loop until finished has stored the outcome, then prints it. Progress and failures go to
 * err, results to out. The two checks run straight through without a loop.
 */
#include "modelcommands.h"

#include "listeningmodel.h"
#include "modeldownload.h"
#include "neuralrecognizer.h"
#include "pipervoicefolder.h"
#include "voicedownload.h"

#include <QDir>
#include <QEventLoop>
#include <QTextStream>

namespace {

QString StageText(ModelDownload::Stage stage)
{
    switch (stage) {
    case ModelDownload::Stage::Downloading:
        return QStringLiteral("Downloading the speech model");
    case ModelDownload::Stage::Converting:
        return QStringLiteral("Converting the speech model (this takes a few minutes)");
    case ModelDownload::Stage::Checking:
        return QStringLiteral("Checking the converted model");
    }
    // Reached only by a value outside the three stages.
    return {};
}

} // namespace

int DownloadModelCommand(const QString& programDir, bool terminal, QTextStream& out,
                         QTextStream& err)
{
    QString why;
    // A model that is found ends the command with success; when none is found, the reason is not
    // printed and the download goes ahead.
    if (const std::optional<ListeningModel> model =
            ListeningModel::Find(programDir, QLatin1String(ListeningModel::kDefaultName), &why)) {
        out << "The speech model is already installed in " << QDir::toNativeSeparators(model->dir)
            << "." << Qt::endl;
        return 0;
    }

    ModelDownload download(ModelDownload::BaseFromEnvironment());
    // Also the context object of the connections below: it is destroyed before download, and the
    // lambdas are disconnected with it.
    QEventLoop loop;
    bool done = false, ok = false;
    QString message;
    // Starts at -1 so that a first report of 0 tenths is printed too.
    int shown = -1; // tenths of a percent last printed
    bool onLine = false;
    QObject::connect(&download, &ModelDownload::progress, &loop, [&](qint64 bytes, qint64 total) {
        // Counted in tenths of a percent so the line is redrawn only when its figure changes:
        // 31,500,000 of 126,000,000 bytes gives 250, shown as 25.0 %. A total of zero counts as 0
        // instead of dividing by it.
        const int tenths = total > 0 ? int(bytes * 1000 / total) : 0;
        if (!terminal || tenths == shown)
            return;
        shown = tenths;
        // The carriage return without a line break makes each report overwrite the last one.
        err << "\r" << StageText(ModelDownload::Stage::Downloading) << ": "
            << QString::number(double(bytes) / 1e6, 'f', 1) << " of "
            << QString::number(double(total) / 1e6, 'f', 1) << " MB ("
            << QString::number(tenths / 10.0, 'f', 1) << " %)" << Qt::flush;
        onLine = true;
    });
    QObject::connect(&download, &ModelDownload::stageChanged, &loop,
                     [&](ModelDownload::Stage stage) {
                         // The progress line already names the download, so only the later stages
                         // get a line of their own.
                         if (!terminal || stage == ModelDownload::Stage::Downloading)
                             return;
                         // Leaves the open progress line first; clearing onLine then keeps the
                         // check after the loop from adding an empty line.
                         err << (onLine ? "\n" : "") << StageText(stage) << "…" << Qt::endl;
                         onLine = false;
                     });
    QObject::connect(&download, &ModelDownload::finished, &loop,
                     [&](bool success, const QString& text) {
                         done = true;
                         ok = success;
                         message = text;
                         loop.quit();
                     });
    download.start();
    // If finished comes from within start(), its quit() has no loop to end, and entering exec()
    // afterwards would wait for a signal that has already passed.
    if (!done)
        loop.exec();
    if (onLine)
        err << Qt::endl;
    if (!ok) {
        err << "horvik: " << message << Qt::endl;
        return 1;
    }
    out << message << Qt::endl;
    return 0;
}

int CheckModelCommand(const QString& dir, QTextStream& out, QTextStream& err)
{
    // Only files that match their checksums reach the engine.
    QString why;
    // The order matters: a failed Verify ends the condition, so LoadAndTry never runs on that
    // folder.
    if (!ListeningModel::Verify(dir, &why) ||
        !ListeningModel::LoadAndTry(dir, NeuralRecognizer::DefaultVadModel(), &why)) {
        err << "horvik: " << why << Qt::endl;
        return 1;
    }
    out << "The speech model in " << QDir::toNativeSeparators(dir) << " works." << Qt::endl;
    return 0;
}

int DownloadVoicesCommand(bool terminal, QTextStream& out, QTextStream& err)
{
    VoiceDownload download(VoiceDownload::BaseFromEnvironment());
    // Nothing left to fetch counts as success, without starting the download or the loop.
    if (download.totalBytes() == 0) {
        out << "The voices are installed already in "
            << QDir::toNativeSeparators(download.rootDir()) << "." << Qt::endl;
        return 0;
    }
    QEventLoop loop;
    bool done = false, ok = false;
    QString message, voice;
    int shown = -1; // tenths of a percent last printed
    bool onLine = false;
    // Ends the progress line if one is open and does nothing otherwise, so both the stage lines
    // and the final result can call it.
    const auto endLine = [&] {
        if (onLine)
            err << Qt::endl;
        onLine = false;
    };
    QObject::connect(&download, &VoiceDownload::progress, &loop, [&](qint64 bytes, qint64 total) {
        // The division rounds down: 999,999 of 1,000,000 bytes gives 999, shown as 99.9 %, so
        // 100.0 % appears only when the byte count reaches the total.
        const int tenths = total > 0 ? int(bytes * 1000 / total) : 0;
        if (!terminal || tenths == shown)
            return;
        shown = tenths;
        err << "\rDownloading the voices: " << QString::number(double(bytes) / 1e6, 'f', 1)
            << " of " << QString::number(double(total) / 1e6, 'f', 1) << " MB ("
            << QString::number(tenths / 10.0, 'f', 1) << " %)" << Qt::flush;
        onLine = true;
    });
    QObject::connect(&download, &VoiceDownload::stageChanged, &loop,
                     [&](const QString& name, ModelDownload::Stage stage) {
                         if (!terminal || stage == ModelDownload::Stage::Downloading)
                             return;
                         endLine();
                         err << (stage == ModelDownload::Stage::Converting ? "Preparing "
                                                                           : "Checking ")
                             << name << "…" << Qt::endl;
                     });
    QObject::connect(&download, &VoiceDownload::finished, &loop,
                     [&](bool success, const QString& text) {
                         done = true;
                         ok = success;
                         message = text;
                         loop.quit();
                     });
    download.start();
    if (!done)
        loop.exec();
    endLine();
    if (!ok) {
        // The message may hold several lines; each gets the prefix, and a message without a line
        // break gives just one.
        for (const QString& line : message.split(QLatin1Char('\n')))
            err << "horvik: " << line << Qt::endl;
        return 1;
    }
    out << message << Qt::endl;
    return 0;
}

// The exit status carries the verdict, and the reason for a failure goes to err, so a parent
// process can use both.
int CheckVoiceCommand(const QString& dir, QTextStream& out, QTextStream& err)
{
    QString why;
    // Only files that match their checksums reach the engine.
    if (!PiperVoiceFolder::LoadAndTry(dir, &why)) {
        err << "horvik: " << why << Qt::endl;
        return 1;
    }
    out << "The voice in " << QDir::toNativeSeparators(dir) << " works." << Qt::endl;
    return 0;
}
