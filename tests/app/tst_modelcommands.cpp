// The model commands of the built program: --download-model and --check-model run in the
// calling process, with no clock and no window, and end with a status and words.
#include "httpfixture.h"
#include "listeningmodel.h"
#include "testdirs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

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

class TestModelCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

    QString UserModel() const
    {
        return home.filePath("data/horvik/models/") + ListeningModel::kDefaultName;
    }

    // Runs the program while this thread's event loop serves the fixture server.
    Finished Run(const QStringList& arguments, const QUrl& mirror)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_DATA_DIRS", home.filePath("system"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("HORVIK_MODEL_URL", mirror.toString());
        env.remove("HORVIK_MODEL_TOOLS_PYTHON");
        QProcess p;
        p.setProcessEnvironment(env);
        QSignalSpy finished(&p, &QProcess::finished);
        p.start(BuiltProgramDir() + "/horvik", arguments);
        Finished f;
        f.ended = finished.wait(60000);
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
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            mirror = QUrl(QString("http://127.0.0.1:%1/").arg(closed.serverPort()));
            closed.close();
        } else if (fault == "checksum") {
            server.serve("config.json", "{\"model_type\": \"not what was pinned\"}");
        } else if (fault == "http") {
            mirror = QUrl("http://example.invalid/mirror/");
        } else if (fault == "changed") {
            QVERIFY(WriteModel(UserModel()));
            QVERIFY(ListeningModel::MarkChecked(UserModel(), nullptr));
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
        if (fault == "changed")
            QVERIFY(!ListeningModel::Verify(UserModel(), nullptr));
        else
            QVERIFY(!QFileInfo::exists(UserModel()));
    }

    void downloadGoesAlone()
    {
        const Finished f = Run({"--download-model", "--tell-time"}, {});
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains("--download-model goes alone"), qPrintable(f.err));
    }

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
        QVERIFY(!ListeningModel::IsChecked(dir));
    }
};

QTEST_GUILESS_MAIN(TestModelCommands)
#include "tst_modelcommands.moc"
