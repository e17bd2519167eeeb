/*
 * Follows grammar text through Grammar: Parse or Load builds it or explains the failure, and the
 * result is then asked for its topics, words, phrases, JSGF form and the meaning of a hypothesis.
 * One small sample serves the tests of a good grammar, so a change to it alters several expected
 * lists together. Malformed texts are checked by their exact error message. The shipped start.grm
 * and miss.grm are loaded from the built program directory, so they must be in place before the
 * test runs.
 */
#include "grammar.h"
#include "testdirs.h"

#include <QTest>

namespace {

// For texts that are expected to parse. QVERIFY returns without a value and cannot be used in a
// function that returns a Grammar, so a failure here ends the whole run with the parser's message.
Grammar Parsed(const QString& text)
{
    QString error;
    std::optional<Grammar> g = Grammar::Parse(text, &error);
    if (!g)
        qFatal("grammar did not parse: %s", qPrintable(error));
    return *g;
}

const char* const kSample = "# comment\n"
                            "topic: what time is it\n"
                            "what time is it [now]   # trailing comment\n"
                            "(tell | give) me the time | time please\n"
                            "\n"
                            "topic:   what can I say  \n"
                            "what can I say\n";

} // namespace

class TestGrammar : public QObject
{
    Q_OBJECT
private slots:
    // A row with an empty topic expects no match at all, not a match with empty fields.
    void interpretsWithTopicAndSpelling_data()
    {
        QTest::addColumn<QString>("hypothesis");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("topic");
        QTest::newRow("plain") << "what time is it"
                               << "what time is it"
                               << "what time is it";
        QTest::newRow("optional taken") << "what time is it now"
                                        << "what time is it now"
                                        << "what time is it";
        QTest::newRow("alternative") << "give me the time"
                                     << "give me the time"
                                     << "what time is it";
        QTest::newRow("top-level alternative") << "time please"
                                               << "time please"
                                               << "what time is it";
        // Matching ignores case, but the words come back as the grammar spells them: "i" goes in
        // and "I" comes out.
        QTest::newRow("grammar's spelling") << "what can i say"
                                            << "what can I say"
                                            << "what can I say";
        QTest::newRow("extra blanks") << "  what  can i say "
                                      << "what can I say"
                                      << "what can I say";
        // The opening words of a phrase are not enough, and in the next row neither is a whole
        // phrase with a word too many.
        QTest::newRow("not a phrase") << "what time"
                                      << ""
                                      << "";
        QTest::newRow("too long") << "what can i say now"
                                  << ""
                                  << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void interpretsWithTopicAndSpelling()
    {
        QFETCH(QString, hypothesis);
        QFETCH(QString, words);
        QFETCH(QString, topic);
        const std::optional<Grammar::Match> m =
            Parsed(QString::fromLatin1(kSample)).Interpret(hypothesis);
        // An empty topic in the row stands for "no match", so this one comparison covers both
        // directions before the fields are read.
        QCOMPARE(m.has_value(), !topic.isEmpty());
        if (m) {
            QCOMPARE(m->words, words);
            QCOMPARE(m->topic, topic);
        }
    }

    void listsTopicsWordsAndPhrases()
    {
        const Grammar g = Parsed(QString::fromLatin1(kSample));
        QCOMPARE(g.Topics(), QStringList({"what time is it", "what can I say"}));
        // A word is listed once, where it first occurs: "what" opens both topics but appears just
        // at the front. The list is in lower case, hence "i", and words from comments stay out.
        QCOMPARE(g.Words(), QStringList({"what", "time", "is", "it", "now", "tell", "give", "me",
                                         "the", "please", "can", "i", "say"}));
        QStringList phrases;
        for (const Grammar::Match& m : g.Phrases())
            phrases.append(m.topic + QLatin1Char('=') + m.words);
        // Phrases come in grammar order, with an optional word first left out and then taken, and
        // alternatives from left to right. The first topic gives 2 + 2 + 1 = 5 phrases and the
        // second gives 1.
        QCOMPARE(
            phrases,
            QStringList({"what time is it=what time is it", "what time is it=what time is it now",
                         "what time is it=tell me the time", "what time is it=give me the time",
                         "what time is it=time please", "what can I say=what can I say"}));
    }

    // Topics become rules numbered in order of appearance, <t0> and <t1>, so their names do not
    // show in the output. The phrase lines of a topic are joined as alternatives in parentheses,
    // which keeps the top-level bar of the second line within its own group. Words are written in
    // lower case, and Interpret restores the spelling afterwards.
    void compilesToJsgf()
    {
        const QString jsgf = Parsed(QString::fromLatin1(kSample)).ToJsgf();
        QCOMPARE(jsgf, QString::fromLatin1(
                           "#JSGF V1.0;\ngrammar horvik;\npublic <phrase> = <t0> | <t1>;\n"
                           "<t0> = (what time is it [now]) | "
                           "(((tell | give) me the time | time please));\n"
                           "<t1> = (what can i say);\n"));
    }

    // Faults tied to a place carry a line number counted from 1, while those noticed at the end of
    // the text carry none.
    void rejectsMalformedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty file") << ""
                                    << "no topic";
        QTest::newRow("only comments") << "# nothing\n\n"
                                       << "no topic";
        QTest::newRow("phrase before topic") << "hello\ntopic: a\nb\n"
                                             << "line 1: a phrase before the first topic line";
        QTest::newRow("topic without phrase") << "topic: a\ntopic: b\nc\n"
                                              << "line 2: topic \"a\" has no phrase";
        QTest::newRow("last topic without phrase") << "topic: a\nb\ntopic: c\n"
                                                   << "topic \"c\" has no phrase";
        QTest::newRow("nameless topic") << "topic:\nb\n"
                                        << "line 1: a topic needs a name";
        QTest::newRow("unclosed group") << "topic: a\n(b | c\n"
                                        << "line 2: missing \")\"";
        QTest::newRow("unclosed option") << "topic: a\nb [c\n"
                                         << "line 2: missing \"]\"";
        QTest::newRow("stray close") << "topic: a\nb )\n"
                                     << "line 2: unexpected \")\"";
        // A bar must have something on both sides, and the closing bracket right after it leaves
        // the second side empty.
        QTest::newRow("empty alternative") << "topic: a\n(b | )\n"
                                           << "line 2: empty alternative";
        // Reading stops at the first character that cannot belong to a word, so the message quotes
        // "9" and not "911".
        QTest::newRow("digits") << "topic: a\ncall 911\n"
                                << "line 2: \"9\" is not a word";
        QTest::newRow("jsgf syntax") << "topic: a\n<b> = c;\n"
                                     << "line 2: \"<\" is not a word";
        // The brackets are balanced, but leaving out the optional word leaves nothing to say, and
        // such a phrase would match silence.
        QTest::newRow("phrase that can be empty") << "topic: a\n[b]\n"
                                                  << "line 2: the phrase can be empty";
    }
    void rejectsMalformedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!Grammar::Parse(text, &why).has_value());
        // Compared in full, so rewording a message in the parser means changing the row here too.
        QCOMPARE(why, error);
    }

    void loadsTheShippedGrammars()
    {
        QString error;
        const std::optional<Grammar> start =
            Grammar::Load(BuiltProgramDir() + "/start.grm", &error);
        // Stops with the loader's message if the file is missing or malformed, since the lines
        // below read through the optional.
        QVERIFY2(start, qPrintable(error));
        QCOMPARE(start->Topics(),
                 QStringList({"what time is it", "list alarms", "what can I say", "help"}));
        // The phrases the phrase list promises reach the handler's topics.
        QCOMPARE(start->Interpret("what time is it")->topic, QString("what time is it"));
        QCOMPARE(start->Interpret("list alarms")->topic, QString("list alarms"));
        // A shorter phrase leads to the same topic as the full one, so the handler need not know
        // which was said.
        QCOMPARE(start->Interpret("alarms")->topic, QString("list alarms"));
        QCOMPARE(start->Interpret("help")->topic, QString("help"));
        QCOMPARE(start->Interpret("what can i say")->words, QString("what can I say"));

        const std::optional<Grammar> miss = Grammar::Load(BuiltProgramDir() + "/miss.grm", &error);
        QVERIFY2(miss, qPrintable(error));
        // The follow-up grammar has a single topic, so the answer has to be told from the words
        // and not from the topic.
        QCOMPARE(miss->Topics(), QStringList({"miss"}));
        for (const char* w : {"yes", "no"}) {
            QCOMPARE(miss->Interpret(w)->topic, QString("miss"));
            QCOMPARE(miss->Interpret(w)->words, QString(w));
        }
        QCOMPARE(miss->Interpret("what can i say")->words, QString("what can I say"));
        // "help" is a phrase in start.grm, but it must find no match while this grammar is in use.
        QVERIFY(!miss->Interpret("help"));
    }

    // A file that cannot be read gives no grammar and a message with the full path, unlike an
    // unparsable text, whose message speaks of its lines or topics.
    void missingFileIsAnError()
    {
        QString error;
        QVERIFY(!Grammar::Load("/nonexistent/start.grm", &error));
        QCOMPARE(error, QString("cannot read /nonexistent/start.grm"));
    }
};

QTEST_GUILESS_MAIN(TestGrammar)
#include "tst_grammar.moc"
