// The speech model's group in the recognition options: what it says is installed, and a
// download that runs while the dialog stays in use.
#include "httpfixture.h"
#include "listeningmodel.h"
#include "pocketsphinxrecognizer.h"
#include "recognitionoptions.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The tests share one temporary home and one recognizer, while each test builds its own dialog on
// them. Installed models are the state that could leak between tests, so init() clears the data
// folder before each test and each data row.
class TestRecognitionOptionsModel : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Created in initTestCase, once the environment points into `home`. The dialogs get a plain
    // pointer to it, so it has to outlive them; being declared after `home`, it is destroyed
    // before the folder goes.
    std::unique_ptr<PocketSphinxRecognizer> recognizer;

    // Follows the XDG_DATA_HOME set in initTestCase, so the two paths have to change together.
    QString UserModel() const
    {
        return home.filePath("data/horvik/models/") + ListeningModel::kDefaultName;
    }

private slots:
    void initTestCase()
    {
        // Set before the recognizer or a dialog exists, so that a model lookup cannot reach the
        // real user's folders. The system folder is never created, which keeps a model installed
        // on the machine from turning the "none" row into an installed one.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", home.filePath("system").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
        PocketSphinxRecognizer::Options o;
        o.useMicrophone = false;
        o.warmUp = false;
        o.settingsPath = home.filePath("recognition.ini");
        recognizer = std::make_unique<PocketSphinxRecognizer>(o);
    }
    void init() { QDir(home.filePath("data")).removeRecursively(); }

    void everyControlIsNamedAndReachable()
    {
        RecognitionOptions d(recognizer.get(), nullptr);
        auto* group = d.findChild<QGroupBox*>("ModelGroup");
        QVERIFY(group);
        for (const char* name : {"DownloadModel", "ModelProgress", "ModelStatus"}) {
            auto* w = group->findChild<QWidget*>(name);
            QVERIFY2(w, name);
            QVERIFY2(!w->accessibleName().isEmpty(), name);
        }
        auto* button = group->findChild<QPushButton*>("DownloadModel");
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QVERIFY(group->findChild<QLabel*>("ModelStatus")->focusPolicy() & Qt::TabFocus);
        // Tab from the strictness slider onwards reaches the button.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        bool reached = false;
        // Starts from whichever widget has the focus, or from the dialog itself if none has. The
        // limit of 20 matters because Tab goes round in a circle: an unreachable button would
        // otherwise loop for ever.
        for (int i = 0; i < 20 && !reached; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d,
                            Qt::Key_Tab);
            reached = QApplication::focusWidget() == button;
        }
        QVERIFY(reached);
    }

    void statusSaysWhichModelIsThere_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("words");
        QTest::newRow("none") << false << "No speech model";
        QTest::newRow("a checked one") << true << "is installed in";
    }
    void statusSaysWhichModelIsThere()
    {
        QFETCH(bool, installed);
        QFETCH(QString, words);
        if (installed) {
            QVERIFY(QDir().mkpath(UserModel()));
            QByteArray sums;
            for (const char* name : {"encoder.int8.onnx", "decoder.int8.onnx", "tokens.txt"}) {
                QFile f(UserModel() + "/" + name);
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write(name) > 0);
                // Each file holds its own name as content, so hashing the name gives the file's
                // checksum. The line has the sha256sum layout: hex digest, two spaces, file name.
                sums += QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex() + "  " +
                        name + "\n";
            }
            QFile f(UserModel() + "/SHA256SUMS");
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(sums) == sums.size());
            // This file stays in scope past the next call, so it is closed by hand to have the
            // sums on disk before MarkChecked runs. The files in the loop close at the end of each
            // pass.
            f.close();
            QVERIFY(ListeningModel::MarkChecked(UserModel(), nullptr));
        }
        // Built after the model folder is complete, because the status is read straight after
        // construction, without showing the dialog or running an event loop.
        RecognitionOptions d(recognizer.get(), nullptr);
        const QString status = d.findChild<QLabel*>("ModelStatus")->text();
        QVERIFY2(status.contains(words), qPrintable(status));
        if (installed)
            QVERIFY(status.contains(UserModel()));
    }

    // The download runs on the dialog's event loop: the click returns at once, the
    // request goes out while the dialog keeps working, and the same button cancels it.
    void downloadRunsBesideTheDialog()
    {
        FixtureHttpServer server;
        server.serve("config.json", QByteArray(1937, 'c'));
        // 900 is less than the 1937 bytes served, so the first file stays unfinished and the
        // second click meets a download that is still running.
        server.stallAfter(900);
        qputenv("HORVIK_MODEL_URL", server.url().toString().toUtf8());
        RecognitionOptions d(recognizer.get(), nullptr);
        d.show();
        auto* button = d.findChild<QPushButton*>("DownloadModel");
        auto* bar = d.findChild<QProgressBar*>("ModelProgress");
        auto* status = d.findChild<QLabel*>("ModelStatus");
        QVERIFY(!bar->isVisible());
        button->click();
        // No events are processed between the click and these checks, so the bar and the button
        // text must change within click() itself. The request needs the event loop, which the QTRY
        // wait below provides.
        QVERIFY(bar->isVisible());
        QCOMPARE(button->text(), QString("Cancel download"));
        QTRY_VERIFY_WITH_TIMEOUT(!server.seen().isEmpty(), 20000);
        QCOMPARE(server.seen().constFirst().path, QByteArray("config.json"));
        QVERIFY(status->text().contains("Downloading"));
        button->click();
        QVERIFY2(status->text().contains("cancelled"), qPrintable(status->text()));
        QCOMPARE(button->text(), QString("Download speech model"));
        QVERIFY(!bar->isVisible());

        // A failure is said in the same place, and the button is ready again.
        QTcpServer closed;
        // Listening for a moment obtains a free local port. It is read before close(), since a
        // closed server reports port 0, and with nobody listening there the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        qputenv("HORVIK_MODEL_URL",
                QString("http://127.0.0.1:%1/").arg(closed.serverPort()).toUtf8());
        closed.close();
        // The same dialog is used again, so this also checks that the address is read when a
        // download starts and not once at construction.
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(button->text() == QString("Download speech model"), 20000);
        QVERIFY2(status->text().contains("refused the connection"), qPrintable(status->text()));
        // Neither the cancelled download nor the refused one may leave a folder at the model's
        // final path, where it could be taken for an installed model.
        QVERIFY(!QFileInfo::exists(UserModel()));
        qunsetenv("HORVIK_MODEL_URL");
    }
};

QTEST_MAIN(TestRecognitionOptionsModel)
#include "tst_recognitionoptions_model.moc"
