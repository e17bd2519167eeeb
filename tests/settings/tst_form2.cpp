/*
 * Drives the options dialog Form2 as a user would, through its widgets, and compares horvik.ini
 * byte for byte before and after. Most checks go through Run, which holds a scratch directory, a
 * recognizer that logs its calls, and the pending values that successive dialogs share. A test
 * writes the file if it needs one, opens the dialog, clicks, then saves or cancels and reads the
 * file again. Saving brings up a modal message box, so a watch that answers it has to be in place
 * before the click.
 */
#include "calllog.h"
#include "flitesynthesizer.h"
#include "form2.h"
#include "form2opening.h"
#include "modalwatch.h"
#include "recordingrecognizer.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// The file holds one pair a line, with quoted keys and CRLF line ends, in the order voice, clock,
// saytime. The saytime values 1, 2 and 3 belong to Option5, Option6 and Option7, so this text
// opens with Option2 and Option6 selected.
const QByteArray
    kFemaleHalfHour("\"voice\",\"female\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"2\"\r\n");
// The keys are present but carry no choice: nothing follows the comma for voice and saytime, while
// clock has an empty quoted string. This is not the same as leaving the keys out: an empty voice
// selects "Male", a missing one "Female".
const QByteArray kNothingChosen("\"voice\",\r\n\"clock\",\"\"\r\n\"saytime\",\r\n");
// What the clock runs with when the file chooses nothing, as the dialog writes it back.
const QByteArray
    kFirstRunChoices("\"voice\",\"female\"\r\n\"clock\",\"hh:mm\"\r\n\"saytime\",\"1\"\r\n");

// Holds copies of what the message box showed, so that a test can check them after the box has
// closed.
struct MessageSeen
{
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// One run of the program: its directory, its recognizer and the values pending across
// the dialog's openings.
struct Run
{
    ScratchProgramDir dir;
    CallLog log;
    // Takes the address of log, which is declared above it and so is constructed first and
    // destroyed later.
    RecordingRecognizer dsr{&log};
    Form2Pending pending;
    // Declared last so that it is destroyed first, while the pending values and the recognizer it
    // was given pointers to still exist.
    std::unique_ptr<Form2> dialog;

    QString ini() const { return dir.file(QStringLiteral("horvik.ini")); }
    Form2& open(const QString& programDir = QString())
    {
        // Each call builds a new dialog on the same pending values, and the assignment then
        // destroys the previous one. References and child pointers taken from an earlier opening
        // are invalid afterwards.
        dialog =
            std::make_unique<Form2>(programDir.isEmpty() ? dir.path() : programDir, &pending, &dsr);
        dialog->show();
        return *dialog;
    }
    template <typename T> T* child(const char* name)
    {
        // findChild gives null when no widget has both this name and this type. The helpers and
        // tests use the result without checking, so a renamed control crashes the test instead of
        // failing a comparison.
        return dialog->findChild<T*>(QLatin1String(name));
    }
    QRadioButton* option(int n)
    {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid for the whole lookup.
        return child<QRadioButton>(QStringLiteral("Option%1").arg(n).toLatin1().constData());
    }
    // The options shown selected, by number.
    QList<int> selected()
    {
        QList<int> on;
        // Options 1 and 2 choose the voice, 5 to 7 the announcements. The result is in ascending
        // order, so expected lists have to be written that way too.
        for (int n : {1, 2, 5, 6, 7})
            if (option(n)->isChecked())
                on.append(n);
        return on;
    }
    QString comboSelection() { return child<QComboBox>("Combo1")->currentText(); }
    void click(const char* name)
    {
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
    }
    // Presses "Save and Close" and answers the message box that follows.
    MessageSeen save()
    {
        MessageSeen seen;
        // The handler fills seen while the click below is still being processed, so the values are
        // complete when save returns. If no message box appears they stay empty, and the
        // comparisons in the tests fail.
        ModalWatch watch([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen = {box->windowTitle(), box->text(), box->standardButtons()};
            }
            // Closes other kinds of modal window as well, so that an unexpected one does not leave
            // the click waiting.
            CloseModal(modal);
        });
        click("Command2");
        return seen;
    }
};

} // namespace

class TestForm2 : public QObject
{
    Q_OBJECT
private slots:
    void controls()
    {
        Run run;
        Form2& d = run.open();
        QCOMPARE(d.windowTitle(), QStringLiteral("Options"));
        QVERIFY(d.isModal());
        auto* tabs = run.child<QTabWidget>("SSTab1");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Voice"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Clock"));
        const QList<std::pair<const char*, QString>> captions = {
            {"Option1", QStringLiteral("Male")},
            {"Option2", QStringLiteral("Female")},
            {"Option5", QStringLiteral("Only when asked")},
            {"Option6", QStringLiteral("Every half hour")},
            {"Option7", QStringLiteral("Every hour")},
            {"Command1", QStringLiteral("Recognition options")},
            {"Command2", QStringLiteral("Save and Close")},
            {"Command3", QStringLiteral("Cancel")}};
        for (const auto& [name, caption] : captions)
            QCOMPARE(run.child<QAbstractButton>(name)->text(), caption);
        // The two groups are independent.
        run.option(2)->click();
        // Choosing an announcement must not clear the voice. Radio buttons under one parent
        // exclude each other by default, so this would fail if the two groups were merged.
        run.option(7)->click();
        QCOMPARE(run.selected(), (QList<int>{2, 7}));
        auto* combo = run.child<QComboBox>("Combo1");
        QVERIFY(!combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        // The order matters as well as the contents, because other tests pick a pattern by its
        // index: 3 is "h:mm ss AMPM" and 4 is "hh:mm".
        QCOMPARE(items, (QStringList{"hh:mm ss", "hh:mm ss AMPM", "h:mm ss", "h:mm ss AMPM",
                                     "hh:mm", "hh:mm AMPM", "h:mm", "h:mm AMPM"}));
        // Keyboard order: Save and Close, Cancel, then the tabbed panel.
        d.activateWindow();
        // There is no focus widget until the window is active, so without this wait the focus
        // checks could run too early and the key presses would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        run.child<QWidget>("Command2")->setFocus();
        QCOMPARE(QApplication::focusWidget(), run.child<QWidget>("Command2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), run.child<QWidget>("Command3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Inside the panel the focus may land on the tab widget itself or on a part of it such as
        // the tab bar, so either is accepted.
        QVERIFY(QApplication::focusWidget() == tabs ||
                tabs->isAncestorOf(QApplication::focusWidget()));
    }

    // The keyboard starts on "Save and Close": Enter or Space right after opening saves,
    // rather than opening the recognizer's own dialog.
    void keyboardStartsOnSaveAndClose()
    {
        Run run;
        Form2& d = run.open();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(QApplication::focusWidget(), run.child<QWidget>("Command2"));
        MessageSeen seen;
        ModalWatch watch([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                seen.text = box->text();
            CloseModal(modal);
        });
        // Space goes to whichever widget has the focus, with no button named. The empty call log
        // below then proves that the recognizer's dialog was not asked for.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(seen.text, QStringLiteral("Changes will take effect when you restart Horvik"));
        QVERIFY(run.log.calls.isEmpty());
        QCOMPARE(Read(run.ini()), kFirstRunChoices);
    }

    void openingShowsTheFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QList<int>>("options");
        QTest::addColumn<QString>("pattern");
        // A key the file leaves out, or leaves empty, shows the choice the clock runs
        // with: the synthesizer's female voice, "hh:mm", no announcements.
        QTest::newRow("as saved") << kFemaleHalfHour << QList<int>{2, 6}
                                  << QStringLiteral("h:mm AMPM");
        QTest::newRow("empty file: the first run")
            << QByteArray() << QList<int>{2, 5} << QStringLiteral("hh:mm");
        QTest::newRow("nothing chosen")
            << kNothingChosen << QList<int>{1, 5} << QStringLiteral("hh:mm");
        // The voice is compared with case: only "female" selects Option2, and "Female" counts as
        // another value and selects Option1.
        QTest::newRow("letter case: Female is male")
            << QByteArray("\"voice\",\"Female\"\r\n\"saytime\",\"1\"\r\n") << QList<int>{1, 5}
            << QStringLiteral("hh:mm");
        // A pattern missing from the list leaves the combo box without a selection, which reads as
        // an empty string. The missing voice still shows as Option2, and saytime 3 selects
        // Option7.
        QTest::newRow("a pattern not in the list")
            << QByteArray("\"clock\",\"hh:mm:ss\"\r\n\"saytime\",\"3\"\r\n") << QList<int>{2, 7}
            << QString();
        // The last pair for a key wins, so "male" replaces "female" and "hh:mm ss" replaces
        // "h:mm".
        QTest::newRow("later pairs override")
            << QByteArray("\"voice\",\"female\"\r\n\"voice\",\"male\"\r\n\"clock\",\"h:mm\"\r\n"
                          "\"clock\",\"hh:mm ss\"\r\n")
            << QList<int>{1, 5} << QStringLiteral("hh:mm ss");
        // The later empty value does not leave "h:mm" in place; it brings back "hh:mm".
        QTest::newRow("an empty pattern later is the start-up's")
            << QByteArray("\"clock\",\"h:mm\"\r\n\"clock\",\"\"\r\n") << QList<int>{2, 5}
            << QStringLiteral("hh:mm");
        // The 9 matches no option and so changes nothing: Option6, chosen by the earlier 2, stays
        // selected. The unknown key "other" has no effect on the selection.
        QTest::newRow("an unknown saytime selects nothing")
            << QByteArray("\"saytime\",\"2\"\r\n\"saytime\",\"9\"\r\n\"other\",\"x\"\r\n")
            << QList<int>{2, 6} << QStringLiteral("hh:mm");
    }
    void openingShowsTheFile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QList<int>, options);
        QFETCH(QString, pattern);
        Run run;
        Write(run.ini(), ini);
        run.open();
        QCOMPARE(run.selected(), options);
        QCOMPARE(run.comboSelection(), pattern);
        // Ties the two ways of seeing "no selection" together: the index is -1 exactly when the
        // expected pattern is empty.
        QCOMPARE(run.child<QComboBox>("Combo1")->currentIndex() == -1, pattern.isEmpty());
        // Opening reads; it never writes.
        QCOMPARE(Read(run.ini()), ini);
    }

    void saveWithoutChangesWritesTheSameFile()
    {
        Run run;
        Write(run.ini(), kFemaleHalfHour);
        run.open();
        const MessageSeen seen = run.save();
        QCOMPARE(seen.title, QStringLiteral("Horvik"));
        QCOMPARE(seen.text, QStringLiteral("Changes will take effect when you restart Horvik"));
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!run.dialog->isVisible());
        QCOMPARE(Read(run.ini()), kFemaleHalfHour);
    }

    // The first run: the file is empty. The dialog writes nothing until "Save and
    // Close", which writes the choices it showed.
    // "Female" is shown for a file without a voice because the synthesizer's own
    // default, which the clock then speaks with, is its female voice.
    void theDefaultVoiceShownIsTheSynthesizers()
    {
        FliteSynthesizer dss;
        const int female = dss.FindVoice(QStringLiteral("Mfgname=Microsoft;Gender=1"));
        const int male = dss.FindVoice(QStringLiteral("Mfgname=Microsoft;Gender=2"));
        // kDefaultVoiceOption is numbered like the buttons, so 2 means "Female". The dialog's
        // default and the synthesizer's have to change together, or the dialog would show a voice
        // other than the one that speaks.
        QCOMPARE(FliteSynthesizer::kDefaultVoice, kDefaultVoiceOption == 2 ? female : male);
    }

    void firstRunSavesWhatItShows()
    {
        Run run;
        Write(run.ini(), QByteArray());
        run.open();
        QCOMPARE(run.selected(), (QList<int>{2, 5}));
        QCOMPARE(Read(run.ini()), QByteArray());
        // Cancelling the first opening must leave the file empty; only the save in the second
        // opening writes the defaults.
        run.click("Command3");
        QCOMPARE(Read(run.ini()), QByteArray());
        run.open();
        run.save();
        QCOMPARE(Read(run.ini()), kFirstRunChoices);
    }

    void choicesAreWritten_data()
    {
        QTest::addColumn<QStringList>("clicks");
        // An index into the combo box's list; -1 leaves the pattern as the dialog opened it.
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QByteArray>("written");
        // The last click in a group counts. The clock and saytime values are the defaults shown,
        // written even though nobody touched them.
        QTest::newRow("male, then female")
            << QStringList{"Option1", "Option2"} << -1 << kFirstRunChoices;
        QTest::newRow("every hour, 12-hour seconds")
            << QStringList{"Option7"} << 3
            << QByteArray(
                   "\"voice\",\"female\"\r\n\"clock\",\"h:mm ss AMPM\"\r\n\"saytime\",\"3\"\r\n");
        QTest::newRow("half hour, then only when asked")
            << QStringList{"Option1", "Option6", "Option5"} << 4
            << QByteArray("\"voice\",\"male\"\r\n\"clock\",\"hh:mm\"\r\n\"saytime\",\"1\"\r\n");
    }
    void choicesAreWritten()
    {
        QFETCH(QStringList, clicks);
        QFETCH(int, pattern);
        QFETCH(QByteArray, written);
        Run run;
        run.open();
        for (const QString& name : clicks)
            run.click(name.toLatin1().constData());
        if (pattern >= 0)
            run.child<QComboBox>("Combo1")->setCurrentIndex(pattern);
        run.save();
        QCOMPARE(Read(run.ini()), written);
    }

    void cancelWritesNothing_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancelWritesNothing()
    {
        QFETCH(bool, closeBox);
        Run run;
        Write(run.ini(), kFemaleHalfHour);
        run.open();
        run.click("Option1");
        run.click("Option7");
        // Index 0 is "hh:mm ss", so together with the two clicks all three settings now differ
        // from the file, and a stray write would show.
        run.child<QComboBox>("Combo1")->setCurrentIndex(0);
        if (closeBox)
            run.dialog->close();
        else
            run.click("Command3");
        QVERIFY(!run.dialog->isVisible());
        QCOMPARE(Read(run.ini()), kFemaleHalfHour);
        // The next opening shows the file again.
        run.open();
        QCOMPARE(run.selected(), (QList<int>{2, 6}));
        QCOMPARE(run.comboSelection(), QStringLiteral("h:mm AMPM"));
    }

    // An opening that selects no option for a group (an unknown "saytime") keeps the
    // value an earlier opening of the run chose.
    void pendingChoiceOutlivesTheDialog()
    {
        Run run;
        Write(run.ini(), "\"voice\",\"male\"\r\n\"clock\",\"hh:mm\"\r\n\"saytime\",\"9\"\r\n");
        run.open();
        // The click stores its choice in the shared pending values, and Command3 does not take it
        // back. The file's 9 selects nothing on the second opening, so only Option1 is shown, yet
        // the save writes the remembered 3.
        run.click("Option7");
        run.click("Command3");
        run.open();
        QCOMPARE(run.selected(), QList<int>{1});
        run.save();
        QCOMPARE(Read(run.ini()),
                 QByteArray("\"voice\",\"male\"\r\n\"clock\",\"hh:mm\"\r\n\"saytime\",\"3\"\r\n"));
    }

    void recognitionOptions()
    {
        Run run;
        Write(run.ini(), kFemaleHalfHour);
        Form2& d = run.open();
        run.click("Command1");
        // Exactly one call is logged. Asking for the recognizer's options neither closes this
        // dialog nor writes the file.
        QCOMPARE(run.log.calls,
                 QStringList{QStringLiteral("DSR.ShowRecognitionOptions(Recognition options)")});
        QVERIFY(d.isVisible());
        QCOMPARE(Read(run.ini()), kFemaleHalfHour);
    }

    void failedSaveIsToldAndTheDialogStays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("settings file is a folder") << QStringLiteral("folder");
        QTest::newRow("program directory gone") << QStringLiteral("gone");
    }
    void failedSaveIsToldAndTheDialogStays()
    {
        QFETCH(QString, how);
        Run run;
        QString programDir = run.dir.path();
        if (how == QLatin1String("folder")) {
            // A folder with the name of the settings file cannot be opened for writing, so the
            // save fails although the program directory itself exists.
            QVERIFY(QDir(programDir).mkdir(QStringLiteral("horvik.ini")));
        } else {
            programDir = run.dir.file(QStringLiteral("moved-away"));
            QVERIFY(QDir().mkdir(programDir));
        }
        Form2& d = run.open(programDir);
        // The directory is removed only after the dialog has opened, so the opening is an ordinary
        // one and the failure comes with the save.
        if (how == QLatin1String("gone"))
            QVERIFY(QDir(programDir).removeRecursively());
        run.click("Option2");
        const MessageSeen seen = run.save();
        QCOMPARE(seen.title, QStringLiteral("Horvik"));
        QVERIFY2(seen.text.contains(QStringLiteral("could not be saved")), qPrintable(seen.text));
        QVERIFY(seen.text != QStringLiteral("Changes will take effect when you restart Horvik"));
        QVERIFY(d.isVisible());
        // 0 is the result a QDialog starts with; accepting it would have set 1, so a failed save
        // must not count as accepted.
        QCOMPARE(d.result(), 0);
        // Once the folder is back, saving works from the same dialog.
        if (how == QLatin1String("gone")) {
            // The same dialog saves again to the same path, so the failed attempt must not have
            // lost the choices or left it unable to write. Option2 is also the default, which is
            // why the first-run text is expected.
            QVERIFY(QDir().mkdir(programDir));
            QCOMPARE(run.save().text,
                     QStringLiteral("Changes will take effect when you restart Horvik"));
            QCOMPARE(Read(programDir + QStringLiteral("/horvik.ini")), kFirstRunChoices);
        }
    }
};

QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
