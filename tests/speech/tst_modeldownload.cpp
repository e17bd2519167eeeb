/*
 * Runs ModelDownload against a local HTTP server, with shell scripts in place of the real
 * converter and checker. A test that downloads serves the files of a Source, sets the download up
 * with Prepare and mostly drives it with Run, which gathers the result, message, progress and
 * stages. The converter script copies the fetched bytes unchanged under the model's file names, so
 * what was installed can be compared with what was served. The failure tests break the connection,
 * the disk, the source or a script, then check both the message and the files left behind.
 */
#include "httpfixture.h"
#include "listeningmodel.h"
#include "modeldownload.h"
#include "smalldisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The converter as the download runs it: "mode --source SRC --out OUT". It builds the
// three model files from the fetched ones, so the installed model shows what arrived.
const char* kConverter = R"(mode=$1; src=$3; out=$5
if [ "$mode" = fail ]; then echo "config.json is not a whisper model" >&2; exit 1; fi
tmp="$out.tmp"; rm -rf "$tmp"; mkdir -p "$tmp" || exit 1
cp "$src/config.json" "$tmp/encoder.int8.onnx" && cp "$src/model.bin" "$tmp/decoder.int8.onnx" &&
  cp "$src/vocab.txt" "$tmp/tokens.txt" || exit 1
if [ "$mode" != incomplete ]; then
  (cd "$tmp" && sha256sum encoder.int8.onnx decoder.int8.onnx tokens.txt > SHA256SUMS) || exit 1
fi
mv "$tmp" "$out"
)";
// Gets the model directory as its first argument and passes only if tokens.txt there has content,
// so it also shows that conversion came first.
const char* kCheckerPasses = R"(test -s "$1/tokens.txt")";
// The text on stderr has to reach the final message, where the "check fails" row looks for it.
const char* kCheckerFails = R"(echo "nothing was heard in the test phrase" >&2; exit 1)";

// The same size and seed give the same bytes; another seed gives a file of the right size with the
// wrong content, which the checksum row needs.
QByteArray Bytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : b)
        c = char(random.bounded(256));
    return b;
}

// Gives lower-case hex, the form that the default file table is also required to use.
QByteArray Sha256(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// A file that cannot be opened reads as empty, so a comparison with real content fails instead of
// stopping the test program.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A served model source: three files, the big one large enough to be cut in the middle.
struct Source
{
    QByteArray config = "{\"model_type\": \"whisper\"}\n";
    // Longer than each point at which a test cuts or stalls the server (70001, 50000 and 40000
    // bytes), while the other two files are far shorter, so the break falls in this one.
    QByteArray model = Bytes(300000, 7);
    QByteArray vocab = "hello 1\nworld 2\n";

    // The order matters: the cancel test counts on config.json coming before model.bin, and the
    // 404 row inserts its entry between those two.
    QList<ModelSourceFile> table() const
    {
        return {{"config.json", config.size(), Sha256(config)},
                {"model.bin", model.size(), Sha256(model)},
                {"vocab.txt", vocab.size(), Sha256(vocab)}};
    }
    void serveOn(FixtureHttpServer& server) const
    {
        server.serve("config.json", config);
        server.serve("model.bin", model);
        server.serve("vocab.txt", vocab);
    }
};

// Keeps its defaults, a failure with an empty message, when the download does not finish in time.
struct Outcome
{
    bool ok = false;
    QString message;
    QList<qint64> progress;
    QList<ModelDownload::Stage> stages;
};

// Starts the download and runs the event loop for up to 60 seconds until it finishes. It may be
// called again on the same object, as the resume test does to stand for a later start.
Outcome Run(ModelDownload& download)
{
    Outcome o;
    QObject::connect(&download, &ModelDownload::progress, &download,
                     [&o](qint64 done, qint64) { o.progress << done; });
    QObject::connect(&download, &ModelDownload::stageChanged, &download,
                     [&o](ModelDownload::Stage s) { o.stages << s; });
    QSignalSpy finished(&download, &ModelDownload::finished);
    download.start();
    // Covers a finish emitted inside start(): wait() only notices signals that come after it is
    // called, so it would sit out the full minute for one already recorded.
    if (finished.isEmpty() && !finished.wait(60000))
        return o;
    // The lambdas refer to this call's own o, while the download lives on. Left connected, they
    // would be called again by a second Run.
    download.disconnect(&download);
    o.ok = finished[0][0].toBool();
    o.message = finished[0][1].toString();
    return o;
}

} // namespace

class TestModelDownload : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    QString converter, checkerPasses, checkerFails;

    // The script sees the mode as $1, "--source" as $2 and "--out" as $4, which is why it takes
    // its paths from $3 and $5. A test that needs another table, converter or checker sets it
    // after this call, so that it replaces the one given here.
    void Prepare(ModelDownload& d, const QString& root, const Source& source,
                 const QString& converterMode = QStringLiteral("ok"))
    {
        d.setName(QStringLiteral("test-model"));
        d.setRoot(root);
        d.setFiles(source.table());
        d.setConverter(QStringLiteral("/bin/sh"), {converter, converterMode});
        d.setChecker(QStringLiteral("/bin/sh"), {checkerPasses});
    }

    // The script needs no execute permission, since /bin/sh is given its path. An empty result
    // means that it could not be written; on success the file is flushed and closed as f goes out
    // of scope.
    QString WriteScript(const QString& name, const char* text)
    {
        const QString path = scratch.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) < 0)
            return {};
        return path;
    }

private slots:
    // Qt Test calls this once before the other tests and runs none of them if it fails, so they
    // can use the three script paths unchecked.
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        converter = WriteScript("convert.sh", kConverter);
        checkerPasses = WriteScript("check-passes.sh", kCheckerPasses);
        checkerFails = WriteScript("check-fails.sh", kCheckerFails);
        QVERIFY(!converter.isEmpty() && !checkerPasses.isEmpty() && !checkerFails.isEmpty());
    }

    // Looks at the built-in address and table only and contacts no server.
    void theDefaultSourceIsThePinnedHubRevision()
    {
        const QUrl base = ModelDownload::DefaultBase();
        QCOMPARE(base.scheme(), QString("https"));
        QCOMPARE(base.host(), QString("huggingface.co"));
        // A full commit id in the path, unlike a branch name, keeps naming the same content, which
        // fixed sizes and checksums depend on. Moving to another revision means changing it here
        // too.
        QVERIFY(base.path().contains("/openai/whisper-tiny.en/resolve/"
                                     "87c7102498dcde7456f24cfd30239ca606ed9063/"));
        QStringList names;
        for (const ModelSourceFile& f : ModelDownload::DefaultFiles()) {
            QVERIFY2(f.size > 0, qPrintable(f.name));
            QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(QString(f.sha256)).hasMatch(),
                     qPrintable(f.name));
            names << f.name;
        }
        QVERIFY(names.contains("model.safetensors"));
        QVERIFY(names.contains("config.json"));
        QVERIFY(names.contains("vocab.json"));
    }

    void installsACheckedModel_data()
    {
        QTest::addColumn<bool>("olderModel");
        QTest::newRow("into an empty root") << false;
        QTest::newRow("over an older model") << true;
    }
    void installsACheckedModel()
    {
        QFETCH(bool, olderModel);
        QTemporaryDir root;
        FixtureHttpServer server;
        const Source source;
        source.serveOn(server);
        ModelDownload d(server.url());
        Prepare(d, root.path(), source);
        // The older model is a lone three-byte tokens.txt. The new vocabulary must take its place,
        // and no ".old" directory may remain beside the final one.
        if (olderModel) {
            QVERIFY(QDir().mkpath(d.finalDir()));
            QFile old(d.finalDir() + "/tokens.txt");
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        }

        const Outcome o = Run(d);
        QVERIFY2(o.ok, qPrintable(o.message));
        QVERIFY(o.message.contains(QDir::toNativeSeparators(d.finalDir())));
        QString why;
        QVERIFY2(ListeningModel::Verify(d.finalDir(), &why), qPrintable(why));
        QVERIFY(ListeningModel::IsChecked(d.finalDir()));
        // What was served is what got converted and installed.
        QCOMPARE(ReadAll(d.finalDir() + "/decoder.int8.onnx"), source.model);
        QCOMPARE(ReadAll(d.finalDir() + "/tokens.txt"), source.vocab);
        // A successful run leaves only the installed model: the download directory, the
        // converter's output and the replaced model must all be gone.
        QVERIFY(!QFileInfo::exists(root.filePath(".download")));
        QVERIFY(!QFileInfo::exists(d.convertedDir()));
        QVERIFY(!QFileInfo::exists(d.finalDir() + ".old"));
        QCOMPARE(o.stages, (QList<ModelDownload::Stage>{ModelDownload::Stage::Downloading,
                                                        ModelDownload::Stage::Converting,
                                                        ModelDownload::Stage::Checking}));
        QVERIFY(!o.progress.isEmpty());
        // Progress counts bytes across all files, here 26 + 300000 + 16 = 300042, and may not step
        // back when one file ends and the next begins.
        QCOMPARE(o.progress.last(), d.totalBytes());
        QVERIFY(std::is_sorted(o.progress.cbegin(), o.progress.cend()));
        // With nothing fetched before, each file must be asked for whole.
        for (const FixtureHttpServer::Seen& s : server.seen())
            QVERIFY2(s.range.isEmpty(), s.path.constData());
    }

    // The server closes the connection in the middle of the big file; a later request
    // asks for the rest with a Range header, and the joined file passes its checksum.
    void resumesACutOffFile_data()
    {
        QTest::addColumn<bool>("nextStart");
        QTest::newRow("in the same run") << false;
        QTest::newRow("on the next start") << true;
    }
    void resumesACutOffFile()
    {
        QFETCH(bool, nextStart);
        QTemporaryDir root;
        FixtureHttpServer server;
        const Source source;
        source.serveOn(server);
        const qint64 slice = 70001;
        // The first 70001 bytes are numbered 0 to 70000, so the rest starts at 70001 and the
        // header reads "bytes=70001-". One byte more or less would spoil the joined file.
        const QByteArray rest = "bytes=" + QByteArray::number(slice) + "-";
        // Whole answers always break; in the first start of the second case, so do the
        // answers to Range requests, before any byte.
        server.cutAfter(slice, nextStart ? 0 : -1);
        ModelDownload d(server.url());
        Prepare(d, root.path(), source);

        Outcome o = Run(d);
        if (nextStart) {
            QVERIFY(!o.ok);
            QVERIFY2(o.message.contains("cut off") && o.message.contains("resume"),
                     qPrintable(o.message));
            // Exactly the first slice is kept: the failed Range requests delivered no bytes and
            // must not shorten or empty the partial file.
            QCOMPARE(QFileInfo(d.downloadDir() + "/model.bin.part").size(), slice);
            QVERIFY(!QFileInfo::exists(d.finalDir()));
            QVERIFY(!QFileInfo::exists(d.downloadDir() + "/model.bin"));
            server.heal();
            // The number of requests so far is also the index of the first one that the second run
            // will make.
            const qsizetype before = server.seenFor("model.bin").size();
            o = Run(d);
            QVERIFY2(o.ok, qPrintable(o.message));
            // The next start asks for the rest of the file at once.
            QCOMPARE(server.seenFor("model.bin").value(before).range, rest);
            // Files complete before the cut are not fetched again.
            QCOMPARE(server.seenFor("config.json").size(), 1);
        }
        QVERIFY2(o.ok, qPrintable(o.message));
        QCOMPARE(ReadAll(d.finalDir() + "/decoder.int8.onnx"), source.model);
        // Both cases must show a whole request, whose range is empty, and one for exactly the
        // missing rest. The order and number of retries are left open.
        QList<QByteArray> ranges;
        for (const FixtureHttpServer::Seen& s : server.seenFor("model.bin"))
            ranges << s.range;
        QVERIFY2(ranges.contains(rest), ranges.join(", ").constData());
        QVERIFY(ranges.contains(QByteArray()));
    }

    // The fault name selects the set-up in the test below, and every one of the listed words must
    // occur in the message, so rewording a message may mean changing its row.
    void failsInWordsAndInstallsNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("server gone") << "gone" << QStringList{"refused the connection"};
        QTest::newRow("HTTP 404") << "404" << QStringList{"HTTP 404", "missing.bin"};
        QTest::newRow("checksum mismatch")
            << "checksum" << QStringList{"model.bin arrived damaged", "removed"};
        QTest::newRow("cut off") << "cut" << QStringList{"cut off", "resume"};
        QTest::newRow("plain http to another host") << "http" << QStringList{"secure", "https"};
        QTest::newRow("disk full") << "full" << QStringList{"cannot write", "room"};
        QTest::newRow("read-only disk") << "readonly" << QStringList{"cannot write", "writable"};
        QTest::newRow("converter missing")
            << "noconverter" << QStringList{"not installed", "setup-model-tools"};
        QTest::newRow("converter fails")
            << "converterfails" << QStringList{"converter failed", "not a whisper model"};
        QTest::newRow("converter leaves no checksums")
            << "incomplete" << QStringList{"incomplete", "SHA256SUMS"};
        QTest::newRow("check fails")
            << "check" << QStringList{"did not pass its check", "nothing was heard"};
    }
    // Faults are set up in order: the disk first, then the server, address or table before the
    // download is built, and the converter or checker after Prepare, whose settings they replace.
    void failsInWordsAndInstallsNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, words);
        QTemporaryDir tempRoot;
        QString root = tempRoot.path();
        SmallDisk disk(64);
        // Only these two rows use the small disk as their root; they are skipped where it cannot
        // be mounted.
        if (fault == "full" || fault == "readonly") {
            if (!disk.mounted())
                QSKIP("needs root to mount a small tmpfs");
            root = disk.path();
            if (fault == "readonly")
                QVERIFY(disk.remountReadOnly());
        }
        FixtureHttpServer server;
        Source source;
        source.serveOn(server);
        QUrl base = server.url();
        QList<ModelSourceFile> table = source.table();
        QString converterMode = "ok";
        if (fault == "gone") {
            // Listening makes the system pick a free port, and the server closes at the end of
            // this block, so the later connection meets a port where nobody listens.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            base = QUrl(QString("http://127.0.0.1:%1/").arg(closed.serverPort()));
        } else if (fault == "404") {
            // The size and checksum fit each other, so the missing file on the server is the only
            // thing wrong with this entry.
            table.insert(1, {"missing.bin", 10, Sha256("0123456789")});
        } else if (fault == "checksum") {
            // The length is unchanged, so only the checksum can tell this content from the right
            // one.
            server.serve("model.bin", Bytes(source.model.size(), 8));
        } else if (fault == "cut") {
            // Range requests break as well, before any byte, so retries within the run cannot
            // complete the file.
            server.cutAfter(50000, 0);
        } else if (fault == "http") {
            // The .invalid domain is reserved and never resolves, but the message must be about
            // https: plain http is accepted for the local server and refused here.
            base = QUrl("http://example.invalid/whisper/");
        } else if (fault == "converterfails") {
            converterMode = "fail";
        } else if (fault == "incomplete") {
            converterMode = "incomplete";
        }
        ModelDownload d(base);
        Prepare(d, root, source, converterMode);
        d.setFiles(table);
        // Nothing exists at this path, so the converter cannot even be started.
        if (fault == "noconverter")
            d.setConverter(scratch.filePath("model-tools/bin/python3"), {converter});
        if (fault == "check")
            d.setChecker("/bin/sh", {checkerFails});

        const Outcome o = Run(d);
        QVERIFY(!o.message.isEmpty());
        QVERIFY(!o.ok);
        for (const QString& w : words)
            QVERIFY2(o.message.contains(w), qPrintable(o.message));
        // Holds for every row: whatever the stage of the failure, neither an installed model nor a
        // converted one is left.
        QVERIFY(!QFileInfo::exists(d.finalDir()));
        QVERIFY(!QFileInfo::exists(d.convertedDir()));
        // Damaged content must go under both names, or the next start could build on it. A file
        // that was merely cut off, below, keeps its bytes for resuming.
        if (fault == "checksum") {
            QVERIFY(!QFileInfo::exists(d.downloadDir() + "/model.bin"));
            QVERIFY(!QFileInfo::exists(d.downloadDir() + "/model.bin.part"));
        }
        if (fault == "cut")
            QVERIFY(QFileInfo(d.downloadDir() + "/model.bin.part").size() > 0);
        if (fault == "http")
            QVERIFY(server.seen().isEmpty());
        // "converter" matches both "noconverter" and "converterfails". In these rows the download
        // itself was complete.
        if (fault.contains("converter") || fault == "check" || fault == "incomplete")
            QCOMPARE(ReadAll(d.downloadDir() + "/model.bin"), source.model); // kept for retry
    }

    void cancelStopsAndKeepsWhatCame()
    {
        QTemporaryDir root;
        FixtureHttpServer server;
        const Source source;
        source.serveOn(server);
        // The server goes quiet after this many bytes, which leaves the download still running
        // when it is cancelled.
        server.stallAfter(40000);
        ModelDownload d(server.url());
        Prepare(d, root.path(), source);
        QSignalSpy finished(&d, &ModelDownload::finished);
        // The 26 bytes of config.json come first, then 40000 of model.bin, so the total stops at
        // 40026.
        const qint64 stallAt = source.config.size() + 40000;
        bool reached = false;
        connect(&d, &ModelDownload::progress, this,
                [&](qint64 done, qint64) { reached = reached || done == stallAt; });
        d.start();
        // Runs the event loop while it waits, which the download needs in order to advance.
        QTRY_VERIFY_WITH_TIMEOUT(reached, 20000);
        QVERIFY(d.isRunning());
        QVERIFY(finished.isEmpty());
        d.cancel();
        // No event loop runs between these two lines, so cancel() has to report the finish before
        // it returns, and just once.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), false);
        QVERIFY(finished[0][1].toString().contains("cancelled"));
        QVERIFY(!d.isRunning());
        // All the bytes that arrived are kept under the partial name, ready for a later start.
        QCOMPARE(QFileInfo(d.downloadDir() + "/model.bin.part").size(), qint64(40000));
        QVERIFY(!QFileInfo::exists(d.finalDir()));
    }
};

QTEST_GUILESS_MAIN(TestModelDownload)
#include "tst_modeldownload.moc"
