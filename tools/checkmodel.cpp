// Checks a listening model folder for the developers' own runs, as the clock would before
// using it: its files must match SHA256SUMS, and a child process must load the model and
// transcribe a phrase; only then is the folder stamped "checked".
//
//   checkmodel DIR [VAD_MODEL]
#include "listeningmodel.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // The child: the runtime may end the process on a malformed model.
    const bool child = args.value(0) == QLatin1String("--try");
    if (child)
        args.removeFirst();
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: checkmodel DIR [VAD_MODEL]\n");
        return 2;
    }
    const QString dir = args[0];
    const QString vad = args.value(1, QStringLiteral(HORVIK_PROGRAM_DIR "/silero_vad.onnx"));
    QString why;
    if (child) {
        if (!ListeningModel::LoadAndTry(dir, vad, &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
        return 0;
    }
    if (!ListeningModel::Verify(dir, &why)) {
        std::fprintf(stderr, "checkmodel: %s\n", qPrintable(why));
        return 1;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--try"), dir, vad});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr,
                     "checkmodel: %s could not be loaded (the loading process ended "
                     "with status %d)\n",
                     qPrintable(dir), p.exitCode());
        return 1;
    }
    if (!ListeningModel::MarkChecked(dir, &why)) {
        std::fprintf(stderr, "checkmodel: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("%s: checked\n", qPrintable(dir));
    return 0;
}
