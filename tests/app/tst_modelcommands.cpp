// The model commands of the built program: --download-model, --check-model,
// --download-voices and --check-voice run in the calling process, with no clock and no
// window, and end with a status and words.
#include "checkedfolder.h"
#include "httpfixture.h"
#include "listeningmodel.h"
#include "pipervoicefolder.h"
#include "testdirs.h"
#include "voicemirror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one run of the program left behind. A code of -1 stands for a run that crashed or was
// killed, so it cannot be mistaken for the exit codes 0, 1 and 2.
struct Finished
{
    bool ended = false;
    int code = -1;
    QString out, err;
};

// A model folder as the converter leaves it, its files listed in SHA256SUMS.
bool WriteModel(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    QByteArray sums;
    for (const char* name : {"encoder.int8.onnx", "decoder.int8.onnx", "tokens.txt"}) {
        // The content carries the file's own name, such as "not really tokens.txt", so the three
        // checksums differ. It satisfies a checksum test but is no model that an engine could
        // load.
        const QByteArray bytes = QByteArray("not really ") + name;
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        sums += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  " + name +
                "\n";
    }
    QFile f(dir + "/SHA256SUMS");
    return f.open(QIODevice::WriteOnly) && f.write(sums) == sums.size();
}

} // namespace

// Drives the built program as a separate process with its data under one temporary home. A test
// typically prepares folders and an HTTP server in this thread, calls Run, then judges the exit
// code (0 for success, 1 for a command that failed, 2 for arguments that do not go together), the
// two output streams, the requests the server saw and what is left on disk. The disk is examined
// through the program's own classes.
class TestModelCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

    // Must agree with the XDG_DATA_HOME set in Run. If one changes without the other, the tests
    // prepare and inspect a folder that the program does not use.
    QString UserModel() const
    {
        return home.filePath("data/horvik/models/") + ListeningModel::kDefaultName;
    }

    // Runs the program while this thread's event loop serves the fixture server.
    Finished Run(const QStringList& arguments, const QUrl& mirror)
    {
        // Starts from the caller's environment, then moves data, system data and cache under the
        // temporary home, so that models or voices installed on the machine cannot decide a test.
        // The two removed variables could carry over from a developer's shell.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_DATA_DIRS", home.filePath("system"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("HORVIK_MODEL_URL", mirror.toString());
        env.insert("HORVIK_VOICES_URL", mirror.toString());
        env.remove("HORVIK_VOICE_PYTHON");
        env.remove("HORVIK_MODEL_TOOLS_PYTHON");
        QProcess p;
        p.setProcessEnvironment(env);
        QSignalSpy finished(&p, &QProcess::finished);
        p.start(BuiltProgramDir() + "/horvik", arguments);
        Finished f;
        // Waiting on the spy spins this thread's event loop, which the fixture server needs to
        // answer requests. QProcess::waitForFinished would block the thread, and the program would
        // wait for a server that cannot reply.
        f.ended = finished.wait(180000);
        if (!f.ended) {
            p.kill();
            p.waitForFinished();
        }
        f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        f.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        f.err = QString::fromLocal8Bit(p.readAllStandardError());
        return f;
    }

private slots:
    // Qt Test calls this before each test and each data row, so installed models and voices do not
    // carry over. Folders beside data, such as candidate, are cleared by the tests that use them.
    void init() { QDir(home.filePath("data")).removeRecursively(); }

    void aCheckedModelIsNotFetchedAgain()
    {
        QVERIFY(WriteModel(UserModel()));
        QString why;
        QVERIFY2(ListeningModel::MarkChecked(UserModel(), &why), qPrintable(why));
        FixtureHttpServer server;
        const Finished f = Run({"--download-model"}, server.url());
        QVERIFY(f.ended);
        QCOMPARE(f.code, 0);
        QVERIFY2(f.out.contains("already installed") &&
                     f.out.contains(QDir::toNativeSeparators(UserModel())),
                 qPrintable(f.out));
        QVERIFY(server.seen().isEmpty());
    }

    // `fault` picks the set-up in the test body, and `words` is a piece of the message expected on
    // stderr. The "404" row has no branch there: a server given nothing to serve is the fault.
    void failuresSayWhyAndInstallNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::newRow("server gone") << "gone"
                                     << "refused the connection";
        QTest::newRow("HTTP 404") << "404"
                                  << "HTTP 404";
        QTest::newRow("checksum mismatch") << "checksum"
                                           << "config.json arrived damaged";
        QTest::newRow("plain http to another host") << "http"
                                                    << "secure connection only";
        // Checked once, then changed: not trusted until it is checked again.
        QTest::newRow("a model changed after its check") << "changed"
                                                         << "HTTP 404";
    }
    void failuresSayWhyAndInstallNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        FixtureHttpServer server;
        QUrl mirror = server.url();
        QTcpServer closed;
        if (fault == "gone") {
            // Listening without a port number lets the system pick a free one. Closing again
            // leaves an address where nobody listens, so a connection to it is refused.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            mirror = QUrl(QString("http://127.0.0.1:%1/").arg(closed.serverPort()));
            closed.close();
        } else if (fault == "checksum") {
            server.serve("config.json", "{\"model_type\": \"not what was pinned\"}");
        } else if (fault == "http") {
            // The .invalid domain is reserved and names no real host. Plain http as such is not
            // refused: in the "gone" row the program does try to connect to the loopback address.
            mirror = QUrl("http://example.invalid/mirror/");
        } else if (fault == "changed") {
            QVERIFY(WriteModel(UserModel()));
            QVERIFY(ListeningModel::MarkChecked(UserModel(), nullptr));
            // One byte added after MarkChecked breaks the checksum of tokens.txt. The expected
            // HTTP 404 then shows that the program asked the server again instead of relying on
            // the earlier check. Leaving this block closes the file before the run.
            QFile tokens(UserModel() + "/tokens.txt");
            QVERIFY(tokens.open(QIODevice::Append) && tokens.write("x") == 1);
        }
        const Finished f = Run({"--download-model"}, mirror);
        QVERIFY(f.ended);
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.startsWith("horvik: ") && f.err.contains(words), qPrintable(f.err));
        QVERIFY(f.out.isEmpty());
        // Not a terminal: no progress line.
        QVERIFY(!f.err.contains('\r'));
        // In this row the folder existed before the run, so its absence cannot be asked for; it
        // must still fail its checksums.
        if (fault == "changed")
            QVERIFY(!ListeningModel::Verify(UserModel(), nullptr));
        else
            QVERIFY(!QFileInfo::exists(UserModel()));
    }

    void downloadGoesAlone()
    {
        const Finished f = Run({"--download-model", "--tell-time"}, {});
        QCOMPARE(f.code, 2);
        QVERIFY2(f.err.contains("--download-model goes alone"), qPrintable(f.err));
    }

    // Empty `words` leave the message open, so the second row is judged by its non-zero exit code
    // and by the folder staying unmarked.
    void checkModelRefusesWhatItCannotRun_data()
    {
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<QString>("words");
        QTest::newRow("a file does not match its checksum") << true << "does not match";
        // The files match their list, but they are no model the engine can load.
        QTest::newRow("files that are no model") << false << "";
    }
    void checkModelRefusesWhatItCannotRun()
    {
        QFETCH(bool, tampered);
        QFETCH(QString, words);
        const QString dir = home.filePath("candidate");
        QDir(dir).removeRecursively();
        QVERIFY(WriteModel(dir));
        if (tampered) {
            QFile f(dir + "/decoder.int8.onnx");
            QVERIFY(f.open(QIODevice::Append) && f.write("x") == 1);
        }
        const Finished f = Run({"--check-model", dir}, {});
        QVERIFY(f.ended);
        QVERIFY2(f.code != 0, qPrintable(f.err));
        if (!words.isEmpty())
            QVERIFY2(f.err.contains(words), qPrintable(f.err));
        // A refused check must not leave the folder marked, since a marked model is accepted
        // without another download.
        QVERIFY(!ListeningModel::IsChecked(dir));
    }

    void downloadVoicesInstallsBothOnce()
    {
        VoiceMirror voices;
        HORVIK_NEEDS_VOICE_CACHE(voices);
        FixtureHttpServer server;
        voices.ServeOn(server);
        const Finished f = Run({"--download-voices"}, server.url());
        QVERIFY(f.ended);
        QCOMPARE(f.code, 0);
        const QString root = home.filePath("data/horvik/voices");
        QVERIFY2(f.out.contains("Installed in " + root), qPrintable(f.out + f.err));
        QVERIFY(!f.err.contains('\r'));
        for (const QString& name : PiperVoiceFolder::Names()) {
            QVERIFY2(f.out.contains(name), qPrintable(f.out));
            QVERIFY(PiperVoiceFolder::Verify(root + "/" + name));
            QVERIFY(CheckedFolder::IsChecked(root + "/" + name));
        }

        // Installed voices are not fetched again, and each passes its check on its own.
        const int asked = server.seen().size();
        const Finished again = Run({"--download-voices"}, server.url());
        QCOMPARE(again.code, 0);
        QVERIFY2(again.out.contains("installed already"), qPrintable(again.out));
        QCOMPARE(server.seen().size(), asked);
        const Finished check = Run({"--check-voice", root + "/" + PiperVoiceFolder::kMaleName}, {});
        QCOMPARE(check.code, 0);
        QVERIFY2(check.out.contains("works"), qPrintable(check.out + check.err));
    }

    // A download killed halfway resumes where it stopped at the next start.
    void aKilledVoiceDownloadResumes()
    {
        VoiceMirror voices;
        HORVIK_NEEDS_VOICE_CACHE(voices);
        FixtureHttpServer server;
        voices.ServeOn(server);
        constexpr qint64 slice = 20000000;
        server.stallAfter(slice);
        // Run waits for the program to end, so this process is started by hand to be killed
        // midway. HOME and XDG_DATA_HOME match those in Run, which lets the second start find the
        // partial file.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("HORVIK_VOICES_URL", server.url().toString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(BuiltProgramDir() + "/horvik", {"--download-voices"});
        const QString part = home.filePath("data/horvik/voices/.download/") +
                             PiperVoiceFolder::kMaleName + "/" + PiperVoiceFolder::kMaleName +
                             ".onnx.part";
        // Polls the size while the event loop serves the download. Waiting for exactly `slice`
        // bytes means that all the server sent has reached the file, so the offset of the resumed
        // download is known.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(part).size(), slice, 60000);
        p.kill();
        QVERIFY(p.waitForFinished());

        server.heal();
        // Requests of the killed run are already in the list, so its size now is the index of the
        // next run's first request.
        const int before = server.seen().size();
        const Finished f = Run({"--download-voices"}, server.url());
        QCOMPARE(f.code, 0);
        const FixtureHttpServer::Seen first = server.seen().value(before);
        QCOMPARE(first.path, VoiceMirror::Path(VoiceMirror::Voices()[0], ".onnx"));
        // Bytes 0 to 19999999 are on disk, so the header must read "bytes=20000000-", its open end
        // asking for the rest.
        QCOMPARE(first.range, QByteArray("bytes=") + QByteArray::number(slice) + '-');
        for (const QString& name : PiperVoiceFolder::Names())
            QVERIFY(CheckedFolder::IsChecked(home.filePath("data/horvik/voices/") + name));
    }

    void downloadVoicesFailsInWords()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl gone(QString("http://127.0.0.1:%1/").arg(closed.serverPort()));
        closed.close();
        const Finished f = Run({"--download-voices"}, gone);
        QVERIFY(f.ended);
        QCOMPARE(f.code, 1);
        QVERIFY(f.out.isEmpty());
        // One line a voice, each in words.
        const QStringList lines = f.err.trimmed().split('\n');
        // The first voice's failure must not keep the second from being tried. QCOMPARE leaves the
        // test when the count differs, which also keeps the indexing below in range.
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(lines[i].startsWith("horvik: ") &&
                         lines[i].contains("refused the connection") &&
                         lines[i].contains(PiperVoiceFolder::Names()[i]),
                     qPrintable(f.err));
        }
        QVERIFY(
            !QFileInfo::exists(home.filePath("data/horvik/voices/") + PiperVoiceFolder::kMaleName));
    }

    // In the second row both commands demand to go alone, and the expected message names the
    // model's download, which fixes their precedence.
    void voiceCommandsGoAlone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("words");
        QTest::newRow("with a clock command")
            << QStringList{"--download-voices", "--tell-time"} << "--download-voices goes alone";
        QTest::newRow("with the model's download")
            << QStringList{"--download-voices", "--download-model"}
            << "--download-model goes alone";
        QTest::newRow("check with a clock command")
            << QStringList{"--check-voice", "somewhere", "--quit"} << "--check-voice goes alone";
    }
    void voiceCommandsGoAlone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, words);
        const Finished f = Run(arguments, {});
        QCOMPARE(f.code, 2);
        QVERIFY2(f.err.contains(words), qPrintable(f.err));
    }

    void checkVoiceRefusesWhatItCannotRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::newRow("a file does not match its checksum") << "tampered"
                                                            << "does not match";
        QTest::newRow("a folder without voice.txt") << "partial"
                                                    << "does not hold a whole voice";
        // The files match their list, but they are no model the engine can load.
        QTest::newRow("files that are no voice") << "foreign"
                                                 << "could not be loaded";
    }
    void checkVoiceRefusesWhatItCannotRun()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        const QString dir = home.filePath("candidate-voice");
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        // In the "partial" row voice.txt is missing from SHA256SUMS as well, so all checksums
        // match and the refusal has to come from the incomplete set of files.
        QStringList names{"model.onnx", "tokens.txt"};
        if (fault != "partial")
            names << "voice.txt";
        QByteArray sums;
        for (const QString& name : names) {
            const QByteArray bytes = "not really " + name.toUtf8();
            QFile f(dir + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
            sums += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  " +
                    name.toUtf8() + "\n";
        }
        QFile list(dir + "/SHA256SUMS");
        QVERIFY(list.open(QIODevice::WriteOnly) && list.write(sums) == sums.size());
        // `list` stays in scope during the run, so its buffered bytes must be written out here for
        // the program to read them.
        list.close();
        if (fault == "tampered") {
            QFile f(dir + "/model.onnx");
            QVERIFY(f.open(QIODevice::Append) && f.write("x") == 1);
        }
        const Finished f = Run({"--check-voice", dir}, {});
        QVERIFY(f.ended);
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains("horvik: ") && f.err.contains(words), qPrintable(f.err));
        QVERIFY(!CheckedFolder::IsChecked(dir));
    }
};

QTEST_GUILESS_MAIN(TestModelCommands)
#include "tst_modelcommands.moc"
