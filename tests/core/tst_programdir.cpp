// Where Horvik keeps its state: the program directory when it can be written, else the
// user's data directory.
#include "programdir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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
