// A training of the user's voice that does not load at start is told to the user once,
// and Horvik goes on listening with the model as shipped.
#include "pocketsphinxrecognizer.h"
#include "testdirs.h"
#include "voicenotice.h"
#include "voicestore.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include <memory>

namespace {

// A transform that changes nothing, in the form sphinxbase reads: one class, then per
// stream its length, the identity matrix, no shift and unit variances. The model
// Debian ships has three streams of 13.
QByteArray IdentityTransform(const QList<int>& streams = {13, 13, 13})
{
    QByteArray t = "1\n" + QByteArray::number(streams.size()) + '\n';
    for (const int n : streams) {
        t += QByteArray::number(n) + '\n';
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c)
                t += c == r ? "1.0 " : "0.0 ";
            t += '\n';
        }
        t += QByteArray("0.0 ").repeated(n) + '\n';
        t += QByteArray("1.0 ").repeated(n) + '\n';
    }
    return t;
}

struct Start
{
    explicit Start(const QString& voiceDir)
    {
        PocketSphinxRecognizer::Options o;
        o.useMicrophone = false;
        o.warmUp = false;
        o.settingsPath = voiceDir + "-recognition.ini";
        o.voiceDir = voiceDir;
        recognizer = std::make_unique<PocketSphinxRecognizer>(o);
        loaded =
            std::make_unique<QSignalSpy>(recognizer.get(), &PocketSphinxRecognizer::VoiceLoaded);
        // As the clock starts: the window loads the grammar, then the notice is set up,
        // all before the event loop runs.
        recognizer->LoadGrammarFile(BuiltProgramDir() + "/start.grm");
        recognizer->StartListening();
        TellVoiceNotLoadedAtStart(*recognizer, &window);
    }
    QList<QMessageBox*> boxes() const
    {
        return window.findChildren<QMessageBox*>(QStringLiteral("voiceNotLoadedBox"));
    }

    QWidget window;
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    std::unique_ptr<QSignalSpy> loaded;
};

QString PlainText(const QString& richText)
{
    QTextDocument d;
    d.setHtml(richText);
    return d.toPlainText();
}

bool Put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestVoiceNotice : public QObject
{
    Q_OBJECT
private slots:
    // Without the grammar no decoder is ever made, and every wait below would time out.
    void initTestCase() { QVERIFY(QFile::exists(BuiltProgramDir() + "/start.grm")); }

    void aDamagedTrainingIsToldOnce_data()
    {
        QTest::addColumn<QByteArray>("transform");
        QTest::newRow("not a transform") << QByteArray("not a transform\n");
        QTest::newRow("half written") << QByteArray("1\n1\n39\n1.0 0.0 0.0\n");
        QTest::newRow("empty") << QByteArray();
        // pocketsphinx itself would read past this one's arrays.
        QTest::newRow("made for another model") << IdentityTransform({39});
        QTest::newRow("one number short") << IdentityTransform().chopped(5);
        QTest::newRow("a number too many") << IdentityTransform() + "1.0\n";
        QTest::newRow("not a number") << IdentityTransform().replace("1.0 0.0", "1.0 x.0");
    }
    void aDamagedTrainingIsToldOnce()
    {
        QFETCH(QByteArray, transform);
        QTemporaryDir dir;
        const VoiceStore store(dir.filePath("voice"));
        QVERIFY(Put(store.TransformPath(), transform));
        Start s(store.Dir());
        QTRY_VERIFY_WITH_TIMEOUT(!s.boxes().isEmpty(), 30000);
        QCOMPARE(s.boxes().size(), 1);
        QMessageBox* box = s.boxes().first();
        QCOMPARE(box->windowTitle(), QStringLiteral("Horvik"));
        QVERIFY2(PlainText(box->text()).contains(QDir::toNativeSeparators(store.TransformPath())),
                 qPrintable(box->text()));
        QVERIFY(box->isVisible());
        // The clock listens on, with the model as shipped.
        QVERIFY(!s.recognizer->IsAdapted());
        QVERIFY(s.recognizer->IsListening());
        // A later failing reload (from the options, which say so there) adds no box here.
        s.loaded->clear();
        s.recognizer->ReloadVoice();
        QVERIFY(s.loaded->wait(30000));
        QCOMPARE(s.loaded->last().at(1).toBool(), false);
        QCoreApplication::processEvents();
        QCOMPARE(s.boxes().size(), 1);
    }

    // A training that loads says nothing; nor does a clock that was never trained.
    void anIntactTrainingIsNotTold()
    {
        QTemporaryDir dir;
        const VoiceStore store(dir.filePath("voice"));
        QVERIFY(Put(store.TransformPath(), IdentityTransform()));
        Start s(store.Dir());
        QVERIFY(s.loaded->wait(30000));
        QCOMPARE(s.loaded->last().at(1).toBool(), true);
        QVERIFY(s.recognizer->IsAdapted());
        QCoreApplication::processEvents();
        QVERIFY(s.boxes().isEmpty());
    }
    void anUntrainedClockIsNotTold()
    {
        QTemporaryDir dir;
        Start s(dir.filePath("voice"));
        // A reload that fails without a training to load: the notice was never set up.
        QVERIFY(Put(VoiceStore(dir.filePath("voice")).TransformPath(), "broken\n"));
        s.recognizer->ReloadVoice();
        QVERIFY(s.loaded->wait(30000));
        QCOMPARE(s.loaded->last().at(1).toBool(), false);
        QCoreApplication::processEvents();
        QVERIFY(s.boxes().isEmpty());
    }
};

QTEST_MAIN(TestVoiceNotice)
#include "tst_voicenotice.moc"
