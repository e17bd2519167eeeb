// The download of the natural voices, for real: the hub's files of both default voices
// served on loopback, readied by the preparer the build puts beside the binary, loaded and
// tried by `horvik --check-voice` in a child, installed where the clock looks for them.
#include "checkedfolder.h"
#include "httpfixture.h"
#include "pipervoicefolder.h"
#include "testdirs.h"
#include "voicedownload.h"
#include "voicemirror.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one run of a download left behind. If ended is false the wait ran out, and ok and message
// still hold their defaults rather than a verdict.
struct Outcome
{
    bool ended = false;
    bool ok = false;
    QString message;
    QList<qint64> progress;
    QStringList stages; // "voice stage"
};

// Starts the download and spins the event loop until finished arrives or 120 seconds pass,
// recording each progress value and stage change on the way. The signals are hooked up before
// start(), so nothing emitted inside start() is lost.
Outcome Run(VoiceDownload& download)
{
    Outcome o;
    QObject::connect(&download, &VoiceDownload::progress, &download,
                     [&o](qint64 done, qint64) { o.progress << done; });
    QObject::connect(&download, &VoiceDownload::stageChanged, &download,
                     [&o](const QString& voice, ModelDownload::Stage s) {
                         o.stages << voice + QLatin1Char(' ') + QString::number(int(s));
                     });
    QSignalSpy finished(&download, &VoiceDownload::finished);
    download.start();
    // finished may already have come from within start(), as when nothing is left to fetch.
    // Waiting then would look for a second signal and run into the timeout, so the spy is asked
    // first.
    o.ended = !finished.isEmpty() || finished.wait(120000);
    // The lambdas hold a reference to the local o, while the download outlives this call and may
    // still be running after a timeout. The spy is a receiver of its own, so it keeps what it
    // recorded.
    download.disconnect(&download);
    if (o.ended) {
        o.ok = finished[0][0].toBool();
        o.message = finished[0][1].toString();
    }
    return o;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestVoiceDownload : public QObject
{
    Q_OBJECT

    VoiceMirror mirror;
    QTemporaryDir scratch;
    // The install folder of the current test, set anew by init() before each test function and
    // each data row.
    QString root;

    // The download as the program sets it up, but from the server and into the scratch
    // folder, with the built program as its checker.
    void Prepare(VoiceDownload& d,
                 const QList<VoiceSource>& voices = VoiceDownload::DefaultVoices())
    {
        d.setRoot(root);
        d.setVoices(voices);
        d.setPreparer(QStringLiteral("/usr/bin/python3"),
                      {VoiceDownload::PreparerScript(BuiltProgramDir())});
        // The folder to try is passed after these arguments: the script in the failure test, put
        // in the checker's place, finds it as its first parameter.
        d.setChecker(BuiltProgramDir() + QStringLiteral("/horvik"),
                     {QStringLiteral("--check-voice")});
    }

    // The first default voice. The tests pair it with VoiceMirror::Voices()[0] and with literal
    // en_US-john-medium paths, so the order of both lists matters.
    static VoiceSource John() { return VoiceDownload::DefaultVoices().at(0); }

private slots:
    void initTestCase()
    {
        HORVIK_NEEDS_VOICE_CACHE(mirror);
        // An invalid QTemporaryDir hands out empty paths, and init() would then clear the working
        // directory. A failure here keeps the test functions from running at all.
        QVERIFY(scratch.isValid());
        QCOMPARE(John().name, QString(PiperVoiceFolder::kMaleName));
        QCOMPARE(VoiceDownload::DefaultVoices().at(1).name, QString(PiperVoiceFolder::kFemaleName));
    }
    void init()
    {
        // A test without data rows has a null tag, which becomes an empty string. Tags such as
        // "check fails" put a space into the path, so preparer and checker are also tried with
        // folders that need quoting.
        root = scratch.filePath(QTest::currentTestFunction() +
                                QString::fromLatin1(QTest::currentDataTag()));
        QDir(root).removeRecursively();
    }

    void theDefaultSourceIsThePinnedHubRevision()
    {
        const QUrl base = VoiceDownload::DefaultBase();
        QCOMPARE(base.scheme(), QString("https"));
        QCOMPARE(base.host(), QString("huggingface.co"));
        QVERIFY(base.path().startsWith("/rhasspy/piper-voices/resolve/"
                                       "787e2bde51f316fdd6727dbe37b765f37c766413/"));
        // The pinned sizes and hashes are those of the files the mirror serves.
        const QList<VoiceSource> pinned = VoiceDownload::DefaultVoices();
        for (const VoiceMirror::Voice& v : VoiceMirror::Voices()) {
            const auto source =
                std::find_if(pinned.cbegin(), pinned.cend(),
                             [&](const VoiceSource& s) { return s.name == v.name; });
            QVERIFY(source != pinned.cend());
            QCOMPARE(source->folder, v.folder);
            QCOMPARE(source->files.size(), 2);
            const char* suffixes[] = {".onnx", ".onnx.json"};
            // The order within a source is part of the contract: the model first, its JSON second.
            // The failure test relies on it when it renames files[1].
            for (int i = 0; i < 2; ++i) {
                const QByteArray bytes = mirror.File(v, suffixes[i]);
                QCOMPARE(source->files[i].name, v.name + QLatin1String(suffixes[i]));
                QCOMPARE(source->files[i].size, qint64(bytes.size()));
                QCOMPARE(source->files[i].sha256,
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
            }
        }
    }

    void installsBothVoicesCheckedWhereTheClockLooks()
    {
        FixtureHttpServer server;
        mirror.ServeOn(server);
        VoiceDownload d(server.url());
        Prepare(d);
        // Taken before the run, because the total counts only what is still to be fetched: once
        // both voices are installed it is 0, as the second run below shows.
        const qint64 total = d.totalBytes();
        QVERIFY(total > 120000000);
        const Outcome o = Run(d);
        QVERIFY(o.ended);
        QVERIFY2(o.ok, qPrintable(o.message));
        QVERIFY2(o.message.contains(QDir::toNativeSeparators(root)), qPrintable(o.message));
        for (const VoiceSource& v : VoiceDownload::DefaultVoices()) {
            const QString dir = root + QLatin1Char('/') + v.name;
            QString why;
            // Verify looks at the folder as a usable voice, while the two CheckedFolder lines
            // below ask for the record of its check and for exactly these three files, in this
            // order.
            const std::optional<PiperVoiceFolder> found = PiperVoiceFolder::Verify(dir, &why);
            QVERIFY2(found, qPrintable(why));
            QVERIFY(CheckedFolder::IsChecked(dir));
            QCOMPARE(*CheckedFolder::Verify(dir),
                     (QStringList{"model.onnx", "tokens.txt", "voice.txt"}));
            QVERIFY(ReadAll(dir + "/voice.txt").contains("source rhasspy/piper-voices@"));
            // The model is the hub's with sherpa-onnx's metadata added.
            QVERIFY(ReadAll(dir + "/model.onnx").contains("model_type"));
            // The digits are the raw values of ModelDownload::Stage, so reordering that enum
            // changes what these strings stand for.
            QVERIFY2(o.stages.contains(v.name + " 1") && o.stages.contains(v.name + " 2"),
                     qPrintable(o.stages.join(", ")));
        }
        QVERIFY(!QFileInfo::exists(root + "/.download"));
        // Progress runs over both voices, never backwards, to the whole.
        QVERIFY(std::is_sorted(o.progress.cbegin(), o.progress.cend()));
        QCOMPARE(o.progress.last(), total);

        // A second run has nothing to do and asks for nothing.
        const int asked = server.seen().size();
        VoiceDownload again(server.url());
        Prepare(again);
        QCOMPARE(again.totalBytes(), qint64(0));
        const Outcome o2 = Run(again);
        QVERIFY(o2.ok);
        QVERIFY2(o2.message.contains("installed already"), qPrintable(o2.message));
        QCOMPARE(server.seen().size(), asked);

        // A voice changed after its check is fetched again, and only that one.
        QFile tokens(root + "/en_US-john-medium/tokens.txt");
        QVERIFY(tokens.open(QIODevice::Append) && tokens.write("x 999\n") == 6);
        // Closing flushes the buffered write. Without it the next download could still see the old
        // contents.
        tokens.close();
        VoiceDownload mended(server.url());
        Prepare(mended);
        const Outcome o3 = Run(mended);
        QVERIFY2(o3.ok, qPrintable(o3.message));
        QStringList fetched;
        for (const FixtureHttpServer::Seen& seen : server.seen().mid(asked))
            fetched << QString::fromUtf8(seen.path);
        // The exact list shows that john's two files were asked for once each, model first, and
        // that ljspeech was left alone.
        QCOMPARE(fetched, (QStringList{"en/en_US/john/medium/en_US-john-medium.onnx",
                                       "en/en_US/john/medium/en_US-john-medium.onnx.json"}));
        QVERIFY(PiperVoiceFolder::Verify(root + "/en_US-john-medium"));
        QVERIFY(CheckedFolder::IsChecked(root + "/en_US-john-medium"));
    }

    void resumesAfterACut()
    {
        FixtureHttpServer server;
        mirror.ServeOn(server);
        // Answers from the start stop after 20 MB; ranged answers bring nothing, so the
        // download gives up and says so.
        constexpr qint64 slice = 20000000;
        server.cutAfter(slice, 0);
        VoiceDownload d(server.url());
        Prepare(d, {John()});
        const Outcome cut = Run(d);
        QVERIFY(cut.ended);
        QVERIFY(!cut.ok);
        QVERIFY2(cut.message.contains("cut off") && cut.message.contains("resume"),
                 qPrintable(cut.message));
        const QString part = root + "/.download/en_US-john-medium/en_US-john-medium.onnx.part";
        // What arrived is kept to the byte, since the size of this file decides where the next run
        // goes on.
        QCOMPARE(QFileInfo(part).size(), slice);
        QVERIFY(!QFileInfo::exists(root + "/en_US-john-medium"));

        server.heal();
        // Counted after the failed run, so that first() below is the first request of the resumed
        // one.
        const int before = server.seen().size();
        VoiceDownload resumed(server.url());
        Prepare(resumed, {John()});
        const Outcome o = Run(resumed);
        QVERIFY2(o.ok, qPrintable(o.message));
        const QList<FixtureHttpServer::Seen> asked = server.seen().mid(before);
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.first().path, VoiceMirror::Path(VoiceMirror::Voices()[0], ".onnx"));
        // With bytes 0 to 19999999 on disk the next one wanted is number 20000000, so the header
        // reads "bytes=20000000-", open to the end of the file.
        QCOMPARE(asked.first().range, QByteArray("bytes=") + QByteArray::number(slice) + '-');
        QVERIFY(PiperVoiceFolder::Verify(root + "/en_US-john-medium"));
        QVERIFY(CheckedFolder::IsChecked(root + "/en_US-john-medium"));
    }

    // One voice that cannot be had leaves the other installed; every failure is said.
    void aFailureIsSaidAndTheOtherVoiceStillComes_data()
    {
        // A key the test body compares against to set up the fault; words must all occur in the
        // final message, and otherInstalled tells whether ljspeech ends up installed and checked.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("otherInstalled");
        QTest::newRow("wrong checksum")
            << "checksum" << QStringList{"en_US-john-medium.onnx arrived damaged", "removed"}
            << true;
        QTest::newRow("not served")
            << "404" << QStringList{"HTTP 404", "the voice en_US-john-medium"} << true;
        QTest::newRow("server gone")
            << "gone"
            << QStringList{"refused the connection", "the voice en_US-john-medium",
                           "the voice en_US-ljspeech-medium"}
            << false;
        // Both voices go through the same preparer, so neither can be installed, unlike the faults
        // that touch john alone.
        QTest::newRow("preparer missing")
            << "nopreparer" << QStringList{"voice preparer is not installed", "python3-onnx"}
            << false;
        QTest::newRow("check fails")
            << "check" << QStringList{"did not pass its check", "renders no sound"} << true;
    }
    void aFailureIsSaidAndTheOtherVoiceStillComes()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, words);
        QFETCH(bool, otherInstalled);
        FixtureHttpServer server;
        mirror.ServeOn(server);
        QUrl base = server.url();
        const VoiceMirror::Voice john = VoiceMirror::Voices()[0];
        QTcpServer closed;
        QTemporaryDir tools;
        QList<VoiceSource> voices = VoiceDownload::DefaultVoices();
        if (fault == "checksum") {
            QByteArray damaged = mirror.File(john, ".onnx");
            // Flipping one bit in the middle keeps the length, so the size still agrees and only
            // the checksum can tell.
            damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 1);
            server.serve(VoiceMirror::Path(john, ".onnx"), damaged);
        } else if (fault == "404") {
            server.serve(VoiceMirror::Path(john, ".onnx.json"), {});
            // The request path ends in the file's name, so the new name asks for something the
            // mirror does not serve.
            voices[0].files[1].name = "en_US-john-medium.json";
        } else if (fault == "gone") {
            // Listening and closing again yields a port nobody answers on. The number has to be
            // read before close(), after which serverPort() returns 0.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            base = QUrl(QString("http://127.0.0.1:%1/").arg(closed.serverPort()));
            closed.close();
        }
        VoiceDownload d(base);
        Prepare(d, voices);
        // Prepare() sets the ordinary preparer and checker, so the replacements have to come after
        // it. The empty tools folder holds no bin/python3, which makes the program impossible to
        // start.
        if (fault == "nopreparer")
            d.setPreparer(tools.filePath("bin/python3"),
                          {VoiceDownload::PreparerScript(BuiltProgramDir())});
        if (fault == "check") {
            // The real check, but john is refused as a voice that renders no sound would be.
            QFile w(tools.filePath("check.sh"));
            QVERIFY(w.open(QIODevice::WriteOnly));
            // The pattern is matched against the whole path, so neither the test's name nor its
            // tag may contain "john", or ljspeech would be refused too. Any other folder goes on
            // to the built program, whose exit status exec passes through.
            w.write(QString("case \"$1\" in *john*) echo \"horvik: The voice in $1 renders "
                            "no sound.\" >&2; exit 1;; esac\n"
                            "exec '%1' --check-voice \"$1\"\n")
                        .arg(BuiltProgramDir() + "/horvik")
                        .toUtf8());
            w.close();
            d.setChecker("/bin/sh", {w.fileName()});
        }
        const Outcome o = Run(d);
        QVERIFY(o.ended);
        QVERIFY(!o.ok);
        for (const QString& w : words)
            QVERIFY2(o.message.contains(w), qPrintable(o.message));
        QVERIFY(!QFileInfo::exists(root + "/en_US-john-medium"));
        // Compared rather than merely verified, so the rows with false also prove that ljspeech
        // was not installed.
        QCOMPARE(CheckedFolder::IsChecked(root + "/en_US-ljspeech-medium"), otherInstalled);
        // A damaged part left behind would be taken up by the next run as a good beginning.
        if (fault == "checksum")
            QVERIFY(!QFileInfo::exists(root +
                                       "/.download/en_US-john-medium/en_US-john-medium.onnx.part"));
        if (fault == "check" || fault == "nopreparer")
            // Kept: the next start prepares it again without fetching.
            QCOMPARE(QFileInfo(root + "/.download/en_US-john-medium/en_US-john-medium.onnx").size(),
                     qint64(mirror.File(john, ".onnx").size()));
    }
};

// No widgets are used, so a QCoreApplication without a display is enough; its event loop still
// drives the server, the download and the child processes.
QTEST_GUILESS_MAIN(TestVoiceDownload)
#include "tst_voicedownload.moc"
