/*
 * Checks by tables how a transcript is reduced to plain lower-case words and how it is then
 * matched against a small grammar. The first test compares the normalized text itself; the second
 * hands raw transcripts, with their capitals and marks, to CommandMatch and expects the grammar's
 * words and topic back, or nothing. Qt Test fills each table from the function with the _data
 * suffix before it runs the test of that name.
 */
#include "commandmatch.h"

#include <QTest>

namespace {

const char* const kGrammar = "topic: what time is it\n"
                             "what time is it\n"
                             "tell me the time\n"
                             "topic: list alarms\n"
                             "list [my] alarms\n"
                             "alarms\n"
                             "topic: what can I say\n"
                             "what can I say\n"
                             "topic: help\n"
                             "help\n";

} // namespace

class TestCommandMatch : public QObject
{
    Q_OBJECT
private slots:
    void normalizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("case and marks") << " What time is it?" << "what time is it";
        QTest::newRow("contraction") << "What's the time?" << "what is the time";
        QTest::newRow("curly apostrophe") << "It\u2019s late." << "it is late";
        QTest::newRow("n't") << "Don't, please" << "do not please";
        // The colon splits 7:30 into two numbers, whereas the comma in 2,000 below joins its
        // digits into one.
        QTest::newRow("digits") << "Set 2 alarms for 7:30" << "set two alarms for seven thirty";
        QTest::newRow("grouped digits") << "2,000 people" << "two thousand people";
        QTest::newRow("hyphen") << "Well-known" << "well known";
        // A mark around a word is dropped, but one inside a contraction decides how it is
        // expanded, as in the rows above.
        QTest::newRow("quotes") << "'Help'" << "help";
        QTest::newRow("nothing") << "..." << "";
        // A text made up wholly of one repeated phrase shrinks to a single copy. "no no yes" stays
        // because the repeat does not cover all of it, and "help help hel" because its last copy
        // is incomplete.
        QTest::newRow("written out again") << "Help. Help. Help." << "help";
        QTest::newRow("phrase again") << "What can I say? What can I say?" << "what can i say";
        QTest::newRow("not a repeat") << "no no yes" << "no no yes";
        QTest::newRow("repeat cut short") << "help help hel" << "help help hel";
    }
    void normalizes()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QCOMPARE(NormalizedTranscript(text), normalized);
    }

    // A command is the whole utterance; talk that holds a command's words is not one.
    void matchesWholeUtterancesOnly_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("topic");
        QTest::newRow("question") << "What time is it?" << "what time is it" << "what time is it";
        QTest::newRow("shouted") << "HELP!" << "help" << "help";
        QTest::newRow("optional word") << "List my alarms." << "list my alarms" << "list alarms";
        // The match ignores case but reports the grammar's own spelling, so "i" comes back as "I".
        QTest::newRow("grammar's spelling") << "what can i say" << "what can I say"
                                            << "what can I say";
        QTest::newRow("inside a sentence") << "I wonder what time is it in Tokyo." << ""
                                           << "";
        QTest::newRow("command then more") << "Help me with this." << "" << "";
        QTest::newRow("near miss") << "What time was it?" << "" << "";
        QTest::newRow("whisper's silence") << "Thank you." << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("noise tag") << "[BLANK_AUDIO]" << "" << "";
    }
    void matchesWholeUtterancesOnly()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, words);
        QFETCH(QString, topic);
        const CommandMatch match(*Grammar::Parse(QString::fromLatin1(kGrammar)));
        const std::optional<Grammar::Match> m = match.Find(transcript);
        // No match gives null strings, which compare equal to the empty ones in the table.
        QCOMPARE(m ? m->words : QString(), words);
        QCOMPARE(m ? m->topic : QString(), topic);
    }
};

QTEST_GUILESS_MAIN(TestCommandMatch)
#include "tst_commandmatch.moc"
