// "Start Horvik when I log in": the autostart entry, and the options dialog's check box
// that writes or removes it.
#include "autostart.h"
#include "calllog.h"
#include "form2.h"
#include "modalwatch.h"
#include "recordingrecognizer.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Exercises the autostart functions on temporary folders first and then through the options
// dialog. The function tests pass the entry path, the program and, where it matters, the search
// path as arguments, so they don't depend on the environment. The dialog tests instead share the
// config folder, which initTestCase publishes through XDG_CONFIG_HOME, and they read back what the
// dialog left on disk. They run in declaration order: the check box test ends with the entry
// removed, and the cancel test starts from that state.
class TestAutostart : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

private slots:
    // Runs before the other tests. The folder is a member, so it lasts as long as the test object,
    // and the dialog tests write there rather than in the autostart folder of whoever runs them.
    void initTestCase()
    {
        QVERIFY(config.isValid());
        // The dialog finds the entry through the environment, as in a session.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }

    // The XDG rule is that a base directory must be absolute, so "c" counts as unset and the path
    // falls back to /h/.config. With neither variable usable the result is an empty string, not a
    // path relative to the working directory.
    void entryPath_data()
    {
        QTest::addColumn<QString>("xdgConfigHome");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME") << "/c"
                                         << "/h"
                                         << "/c/autostart/horvik.desktop";
        QTest::newRow("default") << ""
                                 << "/h"
                                 << "/h/.config/autostart/horvik.desktop";
        QTest::newRow("relative is ignored") << "c"
                                             << "/h"
                                             << "/h/.config/autostart/horvik.desktop";
        QTest::newRow("trailing slash") << "/c/"
                                        << "/h"
                                        << "/c/autostart/horvik.desktop";
        QTest::newRow("nowhere") << ""
                                 << ""
                                 << "";
    }

    void entryPath()
    {
        QFETCH(QString, xdgConfigHome);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QCOMPARE(AutostartEntryPath(xdgConfigHome, home), expected);
    }

    // The second row passes two layers of escaping. Inside a quoted Exec argument the dollar
    // becomes \$, and the file's string values then double that backslash, giving \\$HOME on disk.
    // A percent sign starts a field code, so a literal one is written as %%. The blanks need just
    // the quotes.
    void entryIsAValidDesktopEntry_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("system") << "/usr/lib/horvik/horvik"
                                << "Exec=\"/usr/lib/horvik/horvik\"";
        QTest::newRow("blanks, dollar, percent") << "/opt/my $HOME 100%/horvik"
                                                 << "Exec=\"/opt/my \\\\$HOME 100%%/horvik\"";
    }

    void entryIsAValidDesktopEntry()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QTemporaryDir dir;
        // The autostart folder doesn't exist yet in the fresh temporary folder, so switching the
        // entry on has to create it too.
        const QString path = dir.filePath(QStringLiteral("autostart/horvik.desktop"));
        QVERIFY(SetStartAtLogin(path, true, program));
        const QString text = QString::fromUtf8(Read(path));
        // Comparing whole lines makes a stray argument after the closing quote fail, where a
        // substring search would let it pass.
        QVERIFY2(text.split(QLatin1Char('\n')).contains(exec), qPrintable(text));
        QVERIFY(StartsAtLogin(path));
        const QString validator =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing: run scripts/setup");
        QProcess p;
        p.start(validator, {path});
        QVERIFY(p.waitForFinished(20000));
        // The validator can exit with 0 and still print warnings or hints, so its output has to be
        // empty as well.
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), QString());
        QVERIFY(SetStartAtLogin(path, false, program));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!StartsAtLogin(path));
        // Removing what is not there is no failure.
        QVERIFY(SetStartAtLogin(path, false, program));
    }

    // The entry starts the command "horvik" when PATH finds this program under that name
    // (the package's link in /usr/bin), and the program's own path otherwise; turning the
    // option off removes an entry that starts this program, and only such an entry.
    void entryStartsTheStableCommand_data()
    {
        QTest::addColumn<QString>("onPath"); // what bin/horvik is: "link", "other" or none
        QTest::addColumn<bool>("stable");
        QTest::newRow("link to the program on PATH") << "link" << true;
        QTest::newRow("another horvik on PATH") << "other" << false;
        QTest::newRow("none on PATH") << "" << false;
    }

    void entryStartsTheStableCommand()
    {
        QFETCH(QString, onPath);
        QFETCH(bool, stable);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("lib/horvik")) &&
                QDir(root.path()).mkpath(QStringLiteral("bin")) &&
                QDir(root.path()).mkpath(QStringLiteral("other")));
        // Creates a script with the execute permission set, because a search along PATH passes
        // over files that can't be run.
        const auto executable = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n") > 0 &&
                   f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        const QString program = root.filePath(QStringLiteral("lib/horvik/horvik"));
        QVERIFY(executable(program));
        const QString other = root.filePath(QStringLiteral("other/horvik"));
        QVERIFY(executable(other));
        const QString linked = root.filePath(QStringLiteral("bin/horvik"));
        // The link's target is relative to the folder holding the link, so from bin it leads to
        // lib/horvik/horvik, the program under test. In the "other" case the name on PATH is the
        // same but it resolves to a different file, which shows that a matching name isn't enough.
        if (onPath == QLatin1String("link"))
            QVERIFY(QFile::link(QStringLiteral("../lib/horvik/horvik"), linked));
        else if (onPath == QLatin1String("other"))
            QVERIFY(QFile::link(other, linked));
        const QStringList path{root.filePath(QStringLiteral("bin"))};

        // With the link in place the command is the bare name, which stays right if the program's
        // real location changes. In the other two rows it is the full path of the program.
        QCOMPARE(AutostartCommand(program, path), stable ? QStringLiteral("horvik") : program);
        const QString entry = root.filePath(QStringLiteral("autostart/horvik.desktop"));
        QVERIFY(SetStartAtLogin(entry, true, program, path));
        const QStringList lines = QString::fromUtf8(Read(entry)).split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(stable ? QStringLiteral("Exec=horvik")
                                       : QStringLiteral("Exec=\"%1\"").arg(program)),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // The desktop skips the entry once the command is gone, rather than fail at log-in.
        QVERIFY(lines.contains(QStringLiteral("TryExec=%1").arg(stable ? "horvik" : program)));
        // Recognising the entry must work for both forms, the bare name looked up along the path
        // list and the quoted absolute path, since removal depends on it.
        QVERIFY(EntryStartsProgram(entry, program, path));
        QProcess validate;
        validate.start(QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")),
                       {entry});
        QVERIFY(validate.waitForFinished(20000));
        QCOMPARE(validate.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(validate.readAllStandardOutput()).trimmed(), QString());
        QVERIFY(SetStartAtLogin(entry, false, program, path));
        QVERIFY(!QFile::exists(entry));

        // An entry of the user's own that starts another program stays.
        const QByteArray foreign = "[Desktop Entry]\nType=Application\nName=Horvik\nExec=\"" +
                                   QFile::encodeName(other) + "\" --tell-time\n";
        // Puts a new file where the removed entry was. Opening it relies on the autostart folder
        // having outlived that removal.
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(foreign) == foreign.size());
        // Closing flushes the buffered text, so the checks that follow read the complete entry.
        f.close();
        QVERIFY(!EntryStartsProgram(entry, program, {}));
        // Switching off reports false here, unlike the case of an absent entry, which counts as
        // success: the caller learns that an entry is still there. The file must then be byte for
        // byte what it was.
        QVERIFY(!SetStartAtLogin(entry, false, program, {}));
        QCOMPARE(Read(entry), foreign);
    }

    // In the desktop entry format Hidden=true means the same as a deleted file, so an entry that
    // exists can still be off.
    void hiddenEntryIsOff()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("horvik.desktop"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Horvik\nExec=horvik\nHidden=true\n");
        f.close();
        QVERIFY(!StartsAtLogin(path));
    }

    void checkBoxWritesAndRemovesTheEntry()
    {
        const QString entry = config.filePath(QStringLiteral("autostart/horvik.desktop"));
        ScratchProgramDir dir;
        CallLog log;
        RecordingRecognizer dsr(&log);
        Form2Pending pending;
        // Two passes over the same config folder: the first starts without an entry and switches
        // it on, the second finds that entry and switches it off. A new dialog is built for each,
        // so the box's state has to come from disk and not from the previous dialog.
        for (const bool on : {true, false}) {
            auto dialog = std::make_unique<Form2>(dir.path(), &pending, &dsr);
            dialog->show();
            auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("StartAtLogin"));
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Start Horvik when I log in"));
            // The box shows what is on disk.
            QCOMPARE(box->isChecked(), !on);
            box->click();
            // Has to exist before the click, because Command2 brings up a modal window and the
            // click wouldn't return until something closes it.
            ModalWatch watch([](QWidget* modal) { modal->close(); });
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Command2")),
                              Qt::LeftButton);
            // Proves that the modal window really appeared and was closed by the watcher.
            QVERIFY(watch.seen);
            QCOMPARE(QFile::exists(entry), on);
            if (on)
                QVERIFY(Read(entry).contains(
                    "Exec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\""));
        }
        // horvik.ini holds no trace of it.
        QVERIFY(!Read(dir.file(QStringLiteral("horvik.ini"))).contains("login"));
    }

    void cancelChangesNothing()
    {
        const QString entry = config.filePath(QStringLiteral("autostart/horvik.desktop"));
        ScratchProgramDir dir;
        RecordingRecognizer dsr;
        Form2Pending pending;
        Form2 dialog(dir.path(), &pending, &dsr);
        dialog.show();
        // The box is toggled first, so an entry written at the moment of the click, rather than on
        // acceptance, would be caught here.
        dialog.findChild<QCheckBox*>(QStringLiteral("StartAtLogin"))->click();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Command3")),
                          Qt::LeftButton);
        QVERIFY(!QFile::exists(entry));
    }
};

// The dialog tests create widgets, which need the QApplication that this macro sets up.
QTEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
