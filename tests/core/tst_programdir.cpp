// Where Horvik keeps its state: the program directory when it can be written, else the
// user's data directory.
#include "programdir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestProgramDir : public QObject
{
    Q_OBJECT
private slots:
    void writableProgramDirectoryKeepsTheState()
    {
        QTemporaryDir program, data;
        QCOMPARE(ChooseStateDirectory(program.path(), data.path(), QDir::homePath()),
                 program.path());
        // Nothing is made in the data directory.
        QVERIFY(QDir(data.path()).isEmpty());
    }

    void unwritableProgramDirectory_data()
    {
        QTest::addColumn<QString>("xdgDataHome"); // "<data>" is the scratch data directory
        QTest::addColumn<QString>("home");        // "<home>" is the scratch home
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_DATA_HOME") << "<data>"
                                       << "<home>"
                                       << "<data>/horvik";
        QTest::newRow("XDG_DATA_HOME unset") << ""
                                             << "<home>"
                                             << "<home>/.local/share/horvik";
        // A relative XDG_DATA_HOME is invalid and ignored.
        QTest::newRow("relative XDG_DATA_HOME") << "relative/data"
                                                << "<home>"
                                                << "<home>/.local/share/horvik";
        QTest::newRow("trailing slash") << "<data>/"
                                        << "<home>"
                                        << "<data>/horvik";
        QTest::newRow("no home at all") << ""
                                        << ""
                                        << "";
    }

    void unwritableProgramDirectory()
    {
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QTemporaryDir data, homeDir, program;
        const auto fill = [&](QString s) {
            return s.replace(QStringLiteral("<data>"), data.path())
                .replace(QStringLiteral("<home>"), homeDir.path());
        };
        // A program directory that cannot be written, even by root: one on a path that
        // does not exist (access() refuses it as it refuses a read-only mount).
        const QString unwritable = program.filePath(QStringLiteral("missing/lib/horvik"));
        const QString chosen = ChooseStateDirectory(unwritable, fill(xdgDataHome), fill(home));
        QCOMPARE(chosen, fill(expected));
        if (expected.isEmpty())
            return;
        // Created on first use, private to the user, and found again the next time.
        const QFileInfo info(chosen);
        QVERIFY(info.isDir());
        QCOMPARE(info.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(ChooseStateDirectory(unwritable, fill(xdgDataHome), fill(home)), chosen);
    }

    // A state folder found open to others (made by hand, or with a loose umask) is closed
    // to the user alone when Horvik takes it.
    void foundStateFolderIsMadePrivate_data()
    {
        QTest::addColumn<int>("mode");
        for (int mode : {0777, 0775, 0755, 0750, 0711, 0700})
            QTest::addRow("%o", mode) << mode;
    }

    void foundStateFolderIsMadePrivate()
    {
        QFETCH(int, mode);
        QTemporaryDir data, program;
        const QString state = data.filePath(QStringLiteral("horvik"));
        QVERIFY(QDir().mkdir(state));
        QCOMPARE(::chmod(QFile::encodeName(state).constData(), mode_t(mode)), 0);
        QCOMPARE(ChooseStateDirectory(program.filePath(QStringLiteral("missing")), data.path(),
                                      QString()),
                 state);
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(state).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
    }

    // The store holds each message's full path in quotes, one record a line: a program
    // folder whose path it cannot hold keeps no state, and the user's data folder does.
    void programFolderTheStoreCannotHold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("storable");
        QTest::newRow("plain") << "horvik" << true;
        QTest::newRow("blanks and accents") << "my clock, été" << true;
        QTest::newRow("single quote") << "it's" << true;
        QTest::newRow("double quote") << "say \"hi\"" << false;
        QTest::newRow("line feed") << "two\nlines" << false;
        QTest::newRow("carriage return") << "two\rlines" << false;
        QTest::newRow("replacement character") << QString::fromUtf8("bad\xEF\xBF\xBDname") << false;
    }

    void programFolderTheStoreCannotHold()
    {
        QFETCH(QString, name);
        QFETCH(bool, storable);
        QTemporaryDir data, parent;
        const QString program = parent.filePath(name);
        QVERIFY(QDir().mkdir(program));
        QCOMPARE(StorablePath(program), storable);
        QCOMPARE(ChooseStateDirectory(program, data.path(), QString()),
                 storable ? program : data.filePath(QStringLiteral("horvik")));
        // Nor is a data folder of that name taken.
        const QString badData = parent.filePath(name + QStringLiteral("-data"));
        QCOMPARE(
            ChooseStateDirectory(parent.filePath(QStringLiteral("missing")), badData, QString()),
            storable ? badData + QStringLiteral("/horvik") : QString());
    }

    void namesThatDoNotSurviveDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("survives");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("/tmp/a.wav") << true << "/tmp/a.wav";
        QTest::newRow("utf-8") << QByteArray("\xC3\xA9t\xC3\xA9") << true
                               << "\\xc3\\xa9t\\xc3\\xa9";
        QTest::newRow("lone ff") << QByteArray("n\xFFu.wav") << false << "n\\xffu.wav";
        QTest::newRow("cut sequence") << QByteArray("a\xC3") << false << "a\\xc3";
        QTest::newRow("latin-1") << QByteArray("caf\xE9") << false << "caf\\xe9";
        QTest::newRow("newline") << QByteArray("a\nb") << true << "a\\x0ab";
    }

    void namesThatDoNotSurviveDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, survives);
        QFETCH(QString, shown);
        QCOMPARE(NameSurvivesDecoding(bytes), survives);
        QCOMPARE(ShownBytes(bytes), shown);
    }

    void dataDirectoryThatCannotBeMade()
    {
        QTemporaryDir program, data;
        // A file where the directory should go.
        QFile blocker(data.filePath(QStringLiteral("horvik")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(ChooseStateDirectory(program.filePath(QStringLiteral("missing")), data.path(),
                                      QString()),
                 QString());
    }
};

QTEST_GUILESS_MAIN(TestProgramDir)
#include "tst_programdir.moc"
