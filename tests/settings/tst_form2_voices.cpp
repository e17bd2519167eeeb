// The Voice page's download of the natural voices, as the program puts it there: the hub's
// files served on loopback, the real preparer and checker, the voices installed where the
// clock looks for them, while the dialog stays in use.
#include "checkedfolder.h"
#include "form2.h"
#include "httpfixture.h"
#include "pipervoicefolder.h"
#include "testdirs.h"
#include "voicedownload.h"
#include "voicedownloadpanel.h"
#include "voicemirror.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The panel as main() makes it, with the built program's preparer and checker (the test's
// own binary is no `horvik --check-voice`).
QWidget* MakePanel(QWidget* parent)
{
    // The parent owns the panel, so it goes away with the dialog that asked for it.
    auto* panel = new VoiceDownloadPanel(parent);
    // The panel is handed a function rather than a finished download, and the function configures
    // whichever VoiceDownload it is given.
    panel->setDownloadSetup([](VoiceDownload& d) {
        d.setPreparer(QStringLiteral("/usr/bin/python3"),
                      {VoiceDownload::PreparerScript(BuiltProgramDir())});
        d.setChecker(BuiltProgramDir() + QStringLiteral("/horvik"),
                     {QStringLiteral("--check-voice")});
    });
    return panel;
}

} // namespace

// Drives the real dialog and panel against a local HTTP server. The tests share one temporary
// home, which init() empties of voices before each of them, and one Form2Pending. What passes from
// one dialog to the next within a test is therefore what lies on disk.
class TestForm2Voices : public QObject
{
    Q_OBJECT

    VoiceMirror mirror; // read before HOME moves
    // Holds the user's data, the system data and the configuration as subfolders, so nothing is
    // looked up or installed in the real home.
    QTemporaryDir home;
    ScratchProgramDir program;
    Form2Pending pending;

    // Shows a new dialog without a recognizer and hands it to the caller. Destroying it is how a
    // test closes the options, and the panel goes with it.
    std::unique_ptr<Form2> Open()
    {
        auto dialog = std::make_unique<Form2>(program.path(), &pending, nullptr);
        dialog->show();
        return dialog;
    }
    // Searches the whole tree below the widget by object name and gives null when there is no
    // child of that name and type, so a renamed widget shows up as a null pointer.
    template <typename T> static T* Child(QWidget& w, const char* name)
    {
        return w.findChild<T*>(QLatin1String(name));
    }

private slots:
    // The variables have to be set before the first dialog or voice folder lookup. XDG_DATA_DIRS
    // points into the temporary home too; otherwise voices installed on the system could make "Not
    // downloaded" untrue.
    void initTestCase()
    {
        HORVIK_NEEDS_VOICE_CACHE(mirror);
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", home.filePath("system").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        Form2::SetVoicePanelMaker(MakePanel);
    }
    // Also runs before each data row, so a voice stamped for one row is gone in the next.
    void init() { QDir(home.filePath("data")).removeRecursively(); }
    // Keeps a test's server address from reaching the next test, after that server has gone.
    void cleanup() { qunsetenv("HORVIK_VOICES_URL"); }

    void thePanelSitsBesideMaleAndFemale()
    {
        auto dialog = Open();
        auto* frame = Child<QGroupBox>(*dialog, "Voice");
        QVERIFY(frame);
        auto* panel = Child<QWidget>(*frame, "VoiceDownload");
        QVERIFY(panel);
        // geometry() is in the parent's coordinates, so this and the comparison with the option
        // buttons mean something only while all of them sit directly in the frame.
        QVERIFY(frame->rect().contains(panel->geometry()));
        for (const char* option : {"Option1", "Option2"})
            QVERIFY(!Child<QRadioButton>(*frame, option)->geometry().intersects(panel->geometry()));
        for (const char* name : {"DownloadVoices", "VoiceProgress", "VoiceStatus"}) {
            auto* w = Child<QWidget>(*panel, name);
            QVERIFY2(w, name);
            QVERIFY2(!w->accessibleName().isEmpty(), name);
            QVERIFY2(panel->rect().contains(w->geometry()), name);
        }
        auto* button = Child<QPushButton>(*panel, "DownloadVoices");
        QVERIFY(button->isEnabled());
        QVERIFY(!Child<QProgressBar>(*panel, "VoiceProgress")->isVisible());
        const QString status = Child<QLabel>(*panel, "VoiceStatus")->text();
        QVERIFY2(status.contains("Not downloaded"), qPrintable(status));
        // The keyboard goes from Female to the button, then on to the recognition options.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        auto* female = Child<QRadioButton>(*frame, "Option2");
        // The focus counts for the application only while the window is active, hence the wait
        // just before.
        female->setFocus();
        QTest::keyClick(female, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QWidget* next = button;
        // Up to three Tabs may be needed to get from the button to Command1; the loop stops as
        // soon as it is reached.
        for (int i = 0; i < 3 && next != Child<QWidget>(*dialog, "Command1"); ++i) {
            QTest::keyClick(next, Qt::Key_Tab);
            next = QApplication::focusWidget();
        }
        QCOMPARE(next, Child<QWidget>(*dialog, "Command1"));

        // Without a panel from the program, the page is as it was.
        Form2::SetVoicePanelMaker(nullptr);
        // The maker is a static setting used when a dialog is built, so the change affects this
        // new dialog and must be undone for the later tests.
        auto plain = Open();
        QVERIFY(!Child<QWidget>(*plain, "VoiceDownload"));
        Form2::SetVoicePanelMaker(MakePanel);
    }

    // The status reads the stamps alone, as the options open.
    void statusSaysWhichVoicesAreThere_data()
    {
        QTest::addColumn<QStringList>("stamped");
        QTest::addColumn<QString>("words");
        QTest::newRow("none") << QStringList{} << "Not downloaded";
        // With one voice present the status names the one that is missing, so the male's stamp
        // goes with the female's name.
        QTest::newRow("only the male")
            << QStringList{PiperVoiceFolder::kMaleName}
            << QString(PiperVoiceFolder::kFemaleName) + " is not downloaded yet";
        QTest::newRow("only the female")
            << QStringList{PiperVoiceFolder::kFemaleName}
            << QString(PiperVoiceFolder::kMaleName) + " is not downloaded yet";
        QTest::newRow("both") << PiperVoiceFolder::Names() << "Both natural voices are installed";
    }
    void statusSaysWhichVoicesAreThere()
    {
        QFETCH(QStringList, stamped);
        QFETCH(QString, words);
        for (const QString& name : stamped) {
            const QString dir = PiperVoiceFolder::UserRoot() + "/" + name;
            QVERIFY(QDir().mkpath(dir));
            // An empty checksum list and a stamp are enough, with no model files at all, because
            // opening the options must not verify the voices themselves.
            QFile sums(dir + "/SHA256SUMS");
            QVERIFY(sums.open(QIODevice::WriteOnly) && sums.write("") == 0);
            sums.close();
            QVERIFY(CheckedFolder::MarkChecked(dir));
        }
        // Opened after the stamps are written, as the status is expected to be right from the
        // start.
        auto dialog = Open();
        const QString status = Child<QLabel>(*dialog, "VoiceStatus")->text();
        QVERIFY2(status.contains(words), qPrintable(status));
    }

    void theButtonInstallsBothVoicesWithProgress()
    {
        FixtureHttpServer server;
        mirror.ServeOn(server);
        qputenv("HORVIK_VOICES_URL", server.url().toString().toUtf8());
        auto dialog = Open();
        auto* panel = Child<VoiceDownloadPanel>(*dialog, "VoiceDownload");
        auto* button = Child<QPushButton>(*panel, "DownloadVoices");
        auto* bar = Child<QProgressBar>(*panel, "VoiceProgress");
        auto* status = Child<QLabel>(*panel, "VoiceStatus");
        QList<int> shown;
        // Records the values as they come, since the bar is hidden again by the time the result
        // can be checked.
        connect(bar, &QProgressBar::valueChanged, bar, [&shown](int v) { shown << v; });
        QSignalSpy installed(panel, &VoiceDownloadPanel::installed);

        button->click();
        QVERIFY(bar->isVisible());
        QCOMPARE(button->text(), QString("Cancel download"));
        // The waiting macros keep the event loop running, which is what lets the download and the
        // local server proceed.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Downloading the voices:"), 20000);
        // The button's text returning to its first wording marks the end for success and failure
        // alike, so the checks below tell which it was.
        QTRY_VERIFY_WITH_TIMEOUT(button->text() == QString("Download voices"), 180000);
        // One signal covers the pair of voices, not one signal per voice.
        QCOMPARE(installed.size(), 1);
        QVERIFY2(status->text().contains("Both natural voices are installed"),
                 qPrintable(status->text() + " / " + status->toolTip()));
        QVERIFY(button->isEnabled());
        QVERIFY(!bar->isVisible());
        QVERIFY(!Child<QMessageBox>(*dialog, "VoiceDownloadFault"));
        // The bar rose in steps to its end.
        QVERIFY(shown.size() > 2);
        // The signal comes only when the value changes, so a sorted list means that the bar never
        // fell back, not even between the two voices.
        QVERIFY(std::is_sorted(shown.cbegin(), shown.cend()));
        QCOMPARE(shown.last(), 1000);
        for (const QString& name : PiperVoiceFolder::Names())
            QVERIFY(PiperVoiceFolder::Find(program.path(), name));

        // The next opening says so from the start.
        auto again = Open();
        QVERIFY(Child<QLabel>(*again, "VoiceStatus")->text().contains("Both natural voices"));
    }

    // Closing the options stops the download; what came is kept for the next one.
    void closingTheDialogKeepsWhatCame()
    {
        FixtureHttpServer server;
        mirror.ServeOn(server);
        // The server goes quiet after 100000 bytes, which holds the download at a known point: the
        // partial file can be compared with an exact size.
        server.stallAfter(100000);
        qputenv("HORVIK_VOICES_URL", server.url().toString().toUtf8());
        auto dialog = Open();
        Child<QPushButton>(*dialog, "DownloadVoices")->click();
        // The male voice is fetched first, and its unfinished file lies under .download, apart
        // from the folder where an installed voice is looked for.
        const QString part = PiperVoiceFolder::UserRoot() + "/.download/" +
                             PiperVoiceFolder::kMaleName + "/" + PiperVoiceFolder::kMaleName +
                             ".onnx.part";
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(part).size(), qint64(100000), 20000);
        // Destroys the dialog in mid-transfer. The partial file must keep its full 100000 bytes,
        // and no folder under the voice's own name may appear.
        dialog.reset();
        QCOMPARE(QFileInfo(part).size(), qint64(100000));
        QVERIFY(
            !QFileInfo::exists(PiperVoiceFolder::UserRoot() + "/" + PiperVoiceFolder::kMaleName));
    }

    // Cancelled, the download says so quietly; a failure is said in a message box that
    // leaves the dialog working, and the button is ready again.
    void cancelAndFailureAreSaidInWords()
    {
        FixtureHttpServer server;
        mirror.ServeOn(server);
        server.stallAfter(100000);
        qputenv("HORVIK_VOICES_URL", server.url().toString().toUtf8());
        auto dialog = Open();
        auto* button = Child<QPushButton>(*dialog, "DownloadVoices");
        auto* status = Child<QLabel>(*dialog, "VoiceStatus");
        button->click();
        // Waits until a request has reached the server, so the second click cancels a transfer
        // that is under way.
        QTRY_VERIFY_WITH_TIMEOUT(!server.seen().isEmpty(), 20000);
        button->click();
        // Checked without waiting: the words have to be there when the click returns.
        QVERIFY2(status->text().contains("Cancelled") && status->toolTip().contains("cancelled"),
                 qPrintable(status->text()));
        QCOMPARE(button->text(), QString("Download voices"));
        QVERIFY(!Child<QMessageBox>(*dialog, "VoiceDownloadFault"));

        // Listening without a port number lets the system pick a free one. Once the socket is
        // closed nothing answers there, so the connection is refused at once instead of timing
        // out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        qputenv("HORVIK_VOICES_URL",
                QString("http://127.0.0.1:%1/").arg(closed.serverPort()).toUtf8());
        closed.close();
        // The dialog has stayed open since the cancelled attempt, so this click must pick up the
        // changed address from the environment.
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(Child<QMessageBox>(*dialog, "VoiceDownloadFault"), 20000);
        // The test can go on inspecting the dialog with the box still open, which shows that the
        // box doesn't block its caller.
        auto* box = Child<QMessageBox>(*dialog, "VoiceDownloadFault");
        QCOMPARE(box->windowTitle(), QString("Horvik"));
        QVERIFY2(box->text().contains("refused the connection") &&
                     box->text().contains(PiperVoiceFolder::kMaleName),
                 qPrintable(box->text()));
        QVERIFY(box->isVisible());
        QVERIFY(status->text().contains("stopped"));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QString("Download voices"));
        box->accept();
        // A failed download must not leave the stamp that would make the voice count as installed.
        QVERIFY(!CheckedFolder::IsChecked(PiperVoiceFolder::UserRoot() + "/" +
                                          PiperVoiceFolder::kMaleName));
    }
};

QTEST_MAIN(TestForm2Voices)
#include "tst_form2_voices.moc"
