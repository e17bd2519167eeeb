/*
 * Checks that settings survive the trip through horvik.ini and that a damaged file still gives
 * usable start-up values. Most tests make a ScratchProgramDir, put bytes into its horvik.ini by
 * hand or through WriteSettings, and look at what ReadSettings returns. The start-up tests pass
 * those pairs on to ApplyStartupSettings with a RecordingSynthesizer, which keeps the voice calls
 * for comparison. Test functions with a _data partner run once per row, fetching the columns by
 * name, so column names and types must agree in both.
 */
#include "clocktext.h"
#include "recordingsynthesizer.h"
#include "settingsfile.h"
#include "startupsettings.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {
using OptString = std::optional<QString>;
} // namespace

// QTest columns and QFETCH store values as QVariant, which needs the optional registered as a
// metatype. The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(OptString)

class TestSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    // The first call must create a file of zero bytes, which reads as no pairs at all. The second
    // call finds content there and must succeed without truncating it.
    void ensureCreatesEmptyAndKeepsExisting()
    {
        ScratchProgramDir dir;
        QVERIFY(EnsureSettingsFile(dir.path()));
        QCOMPARE(QFileInfo(dir.file("horvik.ini")).size(), 0);
        QVERIFY(ReadSettings(dir.path()).isEmpty());
        Write(dir.file("horvik.ini"), "\"voice\",\"female\"\r\n");
        QVERIFY(EnsureSettingsFile(dir.path()));
        QCOMPARE(Read(dir.file("horvik.ini")), QByteArray("\"voice\",\"female\"\r\n"));
    }

    // An optional that holds nothing and an empty string are written differently, and the rows pin
    // down both forms.
    void writesTheThreeLinesByteForByte_data()
    {
        QTest::addColumn<OptString>("voice");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<OptString>("sayTime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("all chosen")
            << OptString("female") << "h:mm AMPM" << OptString("2")
            << QByteArray(
                   "\"voice\",\"female\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"2\"\r\n");
        // Voice and saytime hold no value, so their lines end right after the comma. The clock is
        // a plain QString that cannot be absent, so its empty value is written as a pair of
        // quotes.
        QTest::newRow("nothing chosen")
            << OptString() << "" << OptString()
            << QByteArray("\"voice\",\r\n\"clock\",\"\"\r\n\"saytime\",\r\n");
    }
    void writesTheThreeLinesByteForByte()
    {
        QFETCH(OptString, voice);
        QFETCH(QString, clock);
        QFETCH(OptString, sayTime);
        QFETCH(QByteArray, bytes);
        ScratchProgramDir dir;
        QVERIFY(WriteSettings(dir.path(), voice, clock, sayTime));
        QCOMPARE(Read(dir.file("horvik.ini")), bytes);
        // And what was written reads back as it was given.
        const QList<SettingsPair> pairs = ReadSettings(dir.path());
        // QCOMPARE leaves the function on failure, so the indexing below cannot run past a shorter
        // list.
        QCOMPARE(pairs.size(), 3);
        QCOMPARE(pairs[0].key, QStringLiteral("voice"));
        QCOMPARE(pairs[0].value, voice);
        // The clock is compared through value_or, so a missing value and an empty one both count
        // as equal to "". Voice and saytime are compared as optionals, where that difference
        // matters.
        QCOMPARE(pairs[1].value.value_or(QString()), clock);
        QCOMPARE(pairs[2].value, sayTime);
    }

    // What the main window makes of a file at start-up: the voice asked of the
    // synthesizer, the clock pattern and the announcement mode.
    void startupValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("findVoice");
        QTest::addColumn<QString>("clockPattern");
        QTest::addColumn<OptString>("sayTime");
        // The last digit matters to startupValues, which tells the expected voice number from it:
        // 1 for female, 2 for male.
        const QString female = "Mfgname=Microsoft;Gender=1", male = "Mfgname=Microsoft;Gender=2";
        QTest::newRow("empty file") << QByteArray() << QStringList{} << "hh:mm" << OptString();
        QTest::newRow("as written")
            << QByteArray(
                   "\"voice\",\"female\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"2\"\r\n")
            << QStringList{female} << "h:mm AMPM" << OptString("2");
        // A voice line without a value still leads to a voice request, unlike a file without the
        // line, which makes none.
        QTest::newRow("voice key alone selects male")
            << QByteArray("\"voice\",\r\n") << QStringList{male} << "hh:mm" << OptString();
        QTest::newRow("letter case matters") << QByteArray("\"voice\",\"Female\"\r\n")
                                             << QStringList{male} << "hh:mm" << OptString();
        // Both lines are acted on in file order, so two requests are recorded and the later one
        // decides the voice.
        QTest::newRow("two voice lines, the second holds")
            << QByteArray("\"voice\",\"male\"\r\n\"voice\",\"female\"\r\n")
            << QStringList{male, female} << "hh:mm" << OptString();
        QTest::newRow("empty clock is hh:mm")
            << QByteArray("\"clock\",\"\"\r\n") << QStringList{} << "hh:mm" << OptString();
        QTest::newRow("saytime with nothing after the comma")
            << QByteArray("\"saytime\",\r\n") << QStringList{} << "hh:mm" << OptString();
        // Fields pair up in sequence, not by line: "clock" takes "hh:mm ss" from the next line,
        // and "saytime" still gets its "3".
        QTest::newRow("pair split over two lines")
            << QByteArray("\"clock\"\r\n\"hh:mm ss\"\r\n\"saytime\",\"3\"\r\n") << QStringList{}
            << "hh:mm ss" << OptString("3");
        // The value "clock" must go with the unknown key. If only "colour" were dropped, "clock"
        // would become a key with "saytime" as its value, and the mode "1" would be lost.
        QTest::newRow("unknown keys are skipped with their values")
            << QByteArray("\"colour\",\"clock\"\r\n\"saytime\",\"1\"\r\n") << QStringList{}
            << "hh:mm" << OptString("1");
        // Only the eight patterns the options dialog offers are used; anything else, a
        // hand-written one or megabytes of a hostile one, is the default.
        QTest::newRow("hand-written pattern is hh:mm")
            << QByteArray("clock, h:mm am\r\n") << QStringList{} << "hh:mm" << OptString();
        // The plus signs bind tighter than <<, so key, 1048576 letters and line end enter the row
        // as one value.
        QTest::newRow("pattern of a megabyte is hh:mm")
            << "\"clock\",\"" + QByteArray(1 << 20, 'h') + "\"\r\n"
            << QStringList{} << "hh:mm" << OptString();
        QTest::newRow("a pattern after an unknown one holds")
            << QByteArray("\"clock\",\"hh:mm:ss\"\r\n\"clock\",\"h:mm ss AMPM\"\r\n")
            << QStringList{} << "h:mm ss AMPM" << OptString();
        // The last clock line decides even when its pattern is not on offer: "H:MM" puts back
        // hh:mm rather than leaving the earlier "h:mm" in force.
        QTest::newRow("an unknown pattern after a good one is the default")
            << QByteArray("\"clock\",\"h:mm\"\r\n\"clock\",\"H:MM\"\r\n") << QStringList{}
            << "hh:mm" << OptString();
        // The text ends straight after the key, with neither comma nor line end, and the pair
        // before it must still count.
        QTest::newRow("last key without a value") << QByteArray("\"clock\",\"h:mm\"\r\n\"saytime\"")
                                                  << QStringList{} << "h:mm" << OptString();
        // What a hand edit may leave: read as fields, they would pair every key after
        // them with the wrong value.
        QTest::newRow("blank line between pairs")
            << QByteArray("\"voice\",\"female\"\r\n\r\n\"clock\",\"h:mm\"\r\n")
            << QStringList{female} << "h:mm" << OptString();
        // The three mark bytes must not stick to the first key, or "voice" would go unrecognised
        // and no voice would be asked for.
        QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBF\"voice\",\"female\"\r\n")
                                               << QStringList{female} << "hh:mm" << OptString();
    }
    void startupValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, findVoice);
        QFETCH(QString, clockPattern);
        QFETCH(OptString, sayTime);
        ScratchProgramDir dir;
        Write(dir.file("horvik.ini"), file);
        RecordingSynthesizer synth;
        const RunSettings run = ApplyStartupSettings(ReadSettings(dir.path()), &synth);
        QCOMPARE(synth.findVoiceCalls, findVoice);
        // Each FindVoice is followed at once by UseVoice with its number.
        QCOMPARE(synth.usedVoices.size(), findVoice.size());
        // The sizes were found equal above, so one index serves both lists.
        for (int i = 0; i < findVoice.size(); ++i)
            QCOMPARE(synth.usedVoices[i],
                     findVoice[i].endsWith('1') ? synth.femaleVoice : synth.maleVoice);
        QCOMPARE(run.clockPattern, clockPattern);
        // No mode and an empty mode are treated as the same here, so a bare "saytime" line may
        // yield either.
        QCOMPARE(run.sayTimeMode.value_or(QString()), sayTime.value_or(QString()));
    }

    // The capital AMPM decides, not the single h: "h:mm ampm" has the short hour and is still no
    // twelve-hour pattern.
    void twelveHourTestIsCaseSensitive()
    {
        QVERIFY(IsTwelveHourPattern("h:mm AMPM"));
        QVERIFY(IsTwelveHourPattern("hh:mm ss AMPM"));
        QVERIFY(!IsTwelveHourPattern("h:mm ampm"));
        QVERIFY(!IsTwelveHourPattern("hh:mm"));
    }

    void missingFileReadsAsDefaults()
    {
        ScratchProgramDir dir;
        QVERIFY(ReadSettings(dir.path()).isEmpty());
        // An empty list holds no voice line, so the call has to manage with a null synthesizer.
        const RunSettings run = ApplyStartupSettings({}, nullptr);
        QCOMPARE(run.clockPattern, QStringLiteral("hh:mm"));
        QVERIFY(!run.sayTimeMode);
    }

    // Makes the second write fail by lowering the process's file size limit, then checks that
    // failure is reported and that the earlier bytes are untouched.
    void failedWriteLeavesTheOldFileWhole()
    {
        ScratchProgramDir dir;
        QVERIFY(WriteSettings(dir.path(), OptString("female"), "h:mm", OptString("3")));
        const QByteArray before = Read(dir.file("horvik.ini"));
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error that WriteSettings can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit none = old;
        // The new lines take 16 + 17 + 15 = 48 bytes, so they cannot fit. Lowering just the soft
        // limit lets an ordinary process raise it again afterwards.
        none.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &none);
        const bool written = WriteSettings(dir.path(), OptString("male"), "hh:mm", OptString("1"));
        // The limit goes back before the checks, because a failing QVERIFY returns at once and
        // would leave it in force for later tests and their output.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!written);
        QCOMPARE(Read(dir.file("horvik.ini")), before);
    }

    void badFilesNeverCrash_data()
    {
        QTest::addColumn<QByteArray>("file");
        QByteArray binary;
        // 104729 leaves 25 modulo 256, so the bytes run 0, 25, 50 and so on. As 25 is odd, 256
        // steps in a row give each byte value once, quotes, commas and line ends included. The
        // product wraps at 32 bits, which does not change its lowest byte.
        for (quint32 i = 0; i < 65536; ++i)
            binary += char((i * 104729) % 256);
        QTest::newRow("binary") << binary;
        // The constructor with a count keeps the zero bytes, where a C string would stop at the
        // first.
        QTest::newRow("nul bytes") << QByteArray(4096, '\0');
        QTest::newRow("megabyte line") << QByteArray(1 << 20, 'v');
        QTest::newRow("quote never closes") << QByteArray("\"voice\",\"fem");
        QTest::newRow("only line ends") << QByteArray(10000, '\n');
    }
    void badFilesNeverCrash()
    {
        QFETCH(QByteArray, file);
        ScratchProgramDir dir;
        Write(dir.file("horvik.ini"), file);
        RecordingSynthesizer synth;
        const RunSettings run = ApplyStartupSettings(ReadSettings(dir.path()), &synth);
        // Getting this far is most of the test. The pattern must also be non-empty, since the
        // clock needs something to show whatever the file held.
        QVERIFY(!run.clockPattern.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
