/*
 * Drives the recognition options dialog through a real PocketSphinxRecognizer and checks what is
 * shown, stored and applied. A dialog test queues its actions with OnDialog, then calls
 * ShowRecognitionOptions, which blocks while they run and returns once they have closed the
 * dialog. The actions copy what they see into locals of the test, and most comparisons follow
 * after that call. Settings live in a temporary folder made for the test or on a small mounted
 * disk, so no choice carries over from one test to the next.
 */
#include "modalwatch.h"
#include "pocketsphinxrecognizer.h"
#include "recognitionoptions.h"
#include "smalldisk.h"
#include "storefiles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace {

// The settings file lies inside `dir`, so the folder must outlive the recognizer. The tests
// declare the QTemporaryDir first for that: locals are destroyed in reverse order.
PocketSphinxRecognizer::Options OptionsIn(const QTemporaryDir& dir)
{
    PocketSphinxRecognizer::Options o;
    o.useMicrophone = false;
    o.warmUp = false;
    o.settingsPath = dir.filePath("recognition.ini");
    return o;
}

// Runs `act` on the dialog once it is shown by ShowRecognitionOptions.
void OnDialog(const std::function<void(RecognitionOptions*)>& act)
{
    // The zero timer fires when an event loop next runs, which is the dialog's own loop inside
    // ShowRecognitionOptions, so OnDialog has to be called before it. `act` is copied into the
    // timer; the locals it captures by reference stay alive because the test is still blocked in
    // that call. `act` must also close the dialog, or the call would not return.
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<RecognitionOptions*>(w); d && d->isVisible())
                return act(d);
        QFAIL("the dialog is not shown");
    });
}

} // namespace

class TestRecognitionOptions : public QObject
{
    Q_OBJECT
private slots:
    void showsOverTheOwnerWithTheTitle()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        QWidget owner;
        owner.show();
        QString title;
        QWidget* parent = nullptr;
        bool modal = false;
        OnDialog([&](RecognitionOptions* d) {
            title = d->windowTitle();
            parent = d->parentWidget();
            modal = d->isModal();
            QVERIFY(d->findChild<QComboBox*>("deviceCombo"));
            QVERIFY(d->findChild<QProgressBar*>("levelBar"));
            QVERIFY(d->findChild<QSlider*>("strictnessSlider"));
            d->reject();
        });
        r.ShowRecognitionOptions(&owner, "Recognition options");
        QCOMPARE(title, QString("Recognition options"));
        QCOMPARE(parent, &owner);
        QVERIFY(modal);
    }

    // Without an audio server the list offers the default input only, and nothing breaks.
    void offersTheDefaultInputWithoutAServer()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        QStringList items;
        OnDialog([&](RecognitionOptions* d) {
            auto* combo = d->findChild<QComboBox*>("deviceCombo");
            for (int i = 0; i < combo->count(); ++i)
                items.append(combo->itemData(i).toString());
            d->reject();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        QCOMPARE(items, QStringList{QString()});
        // The same state through the static calls: InputDevices gives an empty list, while
        // ListInputDevices gives a result that tests false.
        QVERIFY(RecognitionOptions::InputDevices().isEmpty());
        QVERIFY(!RecognitionOptions::ListInputDevices());
    }

    // Without an audio server the dialog says at once that voice commands cannot work,
    // and goes on saying it.
    void noAudioServerIsTold()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        QString told;
        bool shownAtOnce = false, stillShown = false;
        OnDialog([&](RecognitionOptions* d) {
            auto* label = d->findChild<QLabel*>("silenceLabel");
            QVERIFY(label);
            shownAtOnce = label->isVisible();
            told = label->text();
            // Past the time a microphone is given, with the meter polled all along.
            QElapsedTimer since;
            since.start();
            // The macro processes events while it waits, so the dialog's timers keep running
            // although this callback has not returned. kNoSoundMs has to stay well below the 10000
            // ms limit, or the wait itself fails.
            QTRY_VERIFY_WITH_TIMEOUT(since.elapsed() > RecognitionOptions::kNoSoundMs, 10000);
            stillShown = label->isVisible() && label->text() == told;
            d->reject();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        QVERIFY(shownAtOnce);
        QVERIFY(stillShown);
        QCOMPARE(told, QStringLiteral("Horvik cannot reach an audio server (PulseAudio or "
                                      "PipeWire): it hears nothing, so voice commands cannot "
                                      "work"));
    }

    void okStoresTheChoicesInTheEnginesFile()
    {
        QTemporaryDir dir;
        {
            // The inner scope destroys this recognizer before the file is read back, so the later
            // values come from disk and not from a live engine. The slider counts in hundredths:
            // 80 becomes a strictness of 0.8.
            PocketSphinxRecognizer r(OptionsIn(dir));
            OnDialog([](RecognitionOptions* d) {
                d->findChild<QSlider*>("strictnessSlider")->setValue(80);
                d->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
            });
            r.ShowRecognitionOptions(nullptr, "Recognition options");
            QCOMPARE(r.Strictness(), 0.8);
        }
        QSettings stored(dir.filePath("recognition.ini"), QSettings::IniFormat);
        QCOMPARE(stored.value("strictness").toDouble(), 0.8);
        // A new engine starts with what was stored.
        PocketSphinxRecognizer again(OptionsIn(dir));
        QCOMPARE(again.Strictness(), 0.8);
    }

    void cancelChangesNothing()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        OnDialog([](RecognitionOptions* d) {
            d->findChild<QSlider*>("strictnessSlider")->setValue(10);
            d->reject();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        // 0.5 is the strictness without a settings file; the slider's 10 would have given 0.1. The
        // absent file shows that cancelling does not write the defaults either.
        QCOMPARE(r.Strictness(), 0.5);
        QVERIFY(!QFile::exists(dir.filePath("recognition.ini")));
    }

    // As the program's own options: a file that cannot be written is told in a "Horvik"
    // box, the dialog stays open, the file and the recognizer keep what they had, and OK
    // works once the folder can be written again.
    void failedSaveIsToldAndTheDialogStays_data()
    {
        // Two obstacles to the same save: a folder standing where the settings file should be, or
        // an existing file whose folder takes no writes.
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("settings file is a folder") << false;
        QTest::newRow("folder read-only") << true;
    }
    void failedSaveIsToldAndTheDialogStays()
    {
        QFETCH(bool, readOnlyFolder);
        // Root writes through permission bits: its read-only folder is a small tmpfs
        // mounted read-only.
        const bool root = ::geteuid() == 0;
        SmallDisk disk;
        QTemporaryDir scratch;
        if (readOnlyFolder && root && !disk.mounted())
            QSKIP("cannot mount a small tmpfs here, so no read-only folder for root");
        // Root with the read-only row works on the small disk; the other cases use the scratch
        // folder, since a folder in the file's place stops root as well.
        const QString folder = readOnlyFolder && root ? disk.path() : scratch.path();
        const QString ini = folder + QStringLiteral("/recognition.ini");
        const QByteArray before = "[General]\nstrictness=0.3\ndevice=\n";
        if (readOnlyFolder)
            Write(ini, before);
        else
            QVERIFY(QDir(folder).mkdir(QStringLiteral("recognition.ini")));

        PocketSphinxRecognizer::Options o = OptionsIn(scratch);
        o.settingsPath = ini;
        PocketSphinxRecognizer r(o);
        const double had = r.Strictness();
        // The read-only row starts from the 0.3 in its file, which can still be read. The other
        // row has a folder at that path, so nothing is loaded and the default 0.5 holds.
        QCOMPARE(had, readOnlyFolder ? 0.3 : 0.5);
        // Puts the obstacle in place or takes it away, and returns whether that worked. In the
        // folder row, false has nothing to do because the folder already blocks the path, and true
        // removes it so that a file can be created there.
        const auto setWritable = [&](bool writable) {
            if (!readOnlyFolder)
                return writable ? QDir(ini).removeRecursively() : true;
            if (root)
                return writable ? disk.remountWritable() : disk.remountReadOnly();
            // 0x5500 is 0x7700 without the write bits 0x2200 for owner and user. This stops
            // entries being created, renamed or removed in the folder, and leaves the file's own
            // permissions alone. Writing must be allowed again before QTemporaryDir can delete the
            // contents.
            return QFile::setPermissions(folder, writable ? QFile::Permissions(0x7700)
                                                          : QFile::Permissions(0x5500));
        };
        QVERIFY(setWritable(false));

        QString title, text;
        bool stayed = false;
        bool boxes = false;
        // Lies outside the range 0 to 1, so the comparison with `had` cannot pass if the callback
        // never got this far.
        double during = -1;
        QByteArray fileDuring;
        OnDialog([&](RecognitionOptions* d) {
            d->findChild<QSlider*>("strictnessSlider")->setValue(80);
            QPushButton* ok =
                d->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok);
            // The watch must exist before the click: the message box holds up click() until
            // CloseModal has closed it. The title and text are copied first, while the box is
            // still there.
            ModalWatch watch([&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    title = box->windowTitle();
                    text = box->text();
                }
                CloseModal(modal);
            });
            ok->click();
            // These values are taken between the two clicks. Read after the second one, the
            // strictness and the file would already show the saved 0.8.
            boxes = watch.seen;
            stayed = d->isVisible();
            during = r.Strictness();
            fileDuring =
                readOnlyFolder ? Read(ini) : QByteArray(QFileInfo(ini).isDir() ? "a folder" : "");
            // The slider still stands at 80, so the same button repeats the same save. This time
            // it succeeds and closes the dialog, which lets ShowRecognitionOptions return.
            if (setWritable(true))
                ok->click();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        QVERIFY(boxes);
        QCOMPARE(title, QStringLiteral("Horvik"));
        QVERIFY2(text.contains(QStringLiteral("could not be saved")) && text.contains(ini),
                 qPrintable(text));
        QVERIFY(stayed);
        // Nothing was applied or changed while the file could not be written ...
        QCOMPARE(during, had);
        QCOMPARE(fileDuring, readOnlyFolder ? before : QByteArray("a folder"));
        // ... and the second OK, with the folder writable, stored and applied the choice.
        QCOMPARE(r.Strictness(), 0.8);
        QSettings stored(ini, QSettings::IniFormat);
        QCOMPARE(stored.value("strictness").toDouble(), 0.8);
    }

    // A hand-edited file never breaks the engine: bad values fall back to the defaults.
    void badStoredValuesFallBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("strictness");
        QTest::newRow("not a number") << QByteArray("[General]\nstrictness=loud\n") << 0.5;
        // A number outside the range goes to the nearer end and not to the default: 7 becomes 1.0
        // and -2 becomes 0.0. Text that is no number gives 0.5.
        QTest::newRow("too high") << QByteArray("[General]\nstrictness=7\n") << 1.0;
        QTest::newRow("negative") << QByteArray("[General]\nstrictness=-2\n") << 0.0;
        // The explicit length keeps the literal's closing zero byte: seven written bytes and that
        // zero make 8.
        QTest::newRow("binary junk") << QByteArray("\x01\x02\xff[[=\n", 8) << 0.5;
    }
    void badStoredValuesFallBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(double, strictness);
        QTemporaryDir dir;
        QFile f(dir.filePath("recognition.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the bytes to disk; the recognizer below reads the file when it is
        // constructed.
        f.close();
        PocketSphinxRecognizer r(OptionsIn(dir));
        QCOMPARE(r.Strictness(), strictness);
    }
};

QTEST_MAIN(TestRecognitionOptions)
#include "tst_recognitionoptions.moc"
