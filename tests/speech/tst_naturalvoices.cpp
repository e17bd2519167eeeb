#include "clocktext.h"
#include "commandmatch.h"
#include "grammar.h"
#include "loadstep.h"
#include "neuralrig.h"
#include "phrasehandler.h"
#include "pipersynthesizer.h"
#include "pipervoicefolder.h"
#include "spokentext.h"
#include "wavedata.h"
#include "whispertranscriber.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString Data(const char* name)
{
    return BuiltProgramDir() + QLatin1Char('/') + QLatin1String(name);
}

// One natural voice, as the clock would load it (the user's set-up installs both), and
// its renders at the listening engine's rate.
struct Voice
{
    explicit Voice(const QString& name)
        : synth(PiperSynthesizer::Options{BuiltProgramDir(), name, 2}, nullptr)
    {
        if (!synth.WaitLoaded(&problem))
            problem += QStringLiteral(" Run build/program/horvik --download-voices.");
    }
    std::vector<qint16> At16k(const QString& text)
    {
        const SpeechClip clip = synth.Render(text);
        return ConvertPcm(clip.samples, clip.sampleRate, 1, 16000, 1);
    }
    PiperSynthesizer synth;
    QString problem;
};

QString Ordinal(int n)
{
    static const QHash<QString, QString> irregular = {
        {QStringLiteral("one"), QStringLiteral("first")},
        {QStringLiteral("two"), QStringLiteral("second")},
        {QStringLiteral("three"), QStringLiteral("third")},
        {QStringLiteral("five"), QStringLiteral("fifth")},
        {QStringLiteral("eight"), QStringLiteral("eighth")},
        {QStringLiteral("nine"), QStringLiteral("ninth")},
        {QStringLiteral("twelve"), QStringLiteral("twelfth")}};
    QStringList words = NumberWords(n).split(QLatin1Char(' '));
    QString& last = words.last();
    if (irregular.contains(last))
        last = irregular.value(last);
    else if (last.endsWith(QLatin1Char('y')))
        last = last.chopped(1) + QStringLiteral("ieth");
    else
        last += QStringLiteral("th");
    return words.join(QLatin1Char(' '));
}

// The words of a text, in the form both sides are compared in: as the clock reads it,
// with figures glued to words taken apart ("1alarm").
QString Words(QString text)
{
    static const QRegularExpression glued(QStringLiteral("(\\d)([A-Za-z])"));
    text.replace(glued, QStringLiteral("\\1 \\2"));
    return NormalizedTranscript(SpokenText(text));
}

// What the model wrote down, in the words the clock meant: whisper writes times and dates
// in figures ("2:05 p.m.", "205pm", "1245", "December 24th, 2026"), which are read as the
// clock reads them.
QString HeardWords(QString transcript)
{
    static const QRegularExpression designator(QStringLiteral("(?<=\\d|\\s)([ap])\\.?\\s?m\\b\\.?"),
                                               QRegularExpression::CaseInsensitiveOption);
    transcript.replace(designator, QStringLiteral(" \\1M"));
    transcript.replace(QStringLiteral(" aM"), QStringLiteral(" AM"))
        .replace(QStringLiteral(" pM"), QStringLiteral(" PM"));
    static const QRegularExpression ordinal(QStringLiteral("\\b(\\d{1,2})(st|nd|rd|th)\\b"));
    for (QRegularExpressionMatch m = ordinal.match(transcript); m.hasMatch();
         m = ordinal.match(transcript))
        transcript.replace(m.capturedStart(), m.capturedLength(), Ordinal(m.captured(1).toInt()));
    // "January 5" is the fifth; "0 100" and "0.100" are "zero hundred".
    static const QRegularExpression dayOfMonth(
        QStringLiteral("\\b(January|February|March|April|May|June|July|August|September|"
                       "October|November|December) (\\d{1,2})\\b"));
    for (QRegularExpressionMatch m = dayOfMonth.match(transcript); m.hasMatch();
         m = dayOfMonth.match(transcript, m.capturedEnd()))
        transcript.replace(m.capturedStart(2), m.capturedLength(2), Ordinal(m.captured(2).toInt()));
    static const QRegularExpression hundred(QStringLiteral("\\b(\\d{1,2})[ .]100\\b"));
    transcript.replace(hundred, QStringLiteral("\\1 hundred"));
    // "7.30", "730", "2359": an hour and its minutes.
    static const QRegularExpression clock(QStringLiteral("\\b(\\d{1,2})[.:]?([0-5]\\d)\\b"));
    transcript.replace(clock, QStringLiteral("\\1:\\2"));
    QStringList words = Words(transcript).split(QLatin1Char(' '));
    for (QString& w : words)
        if (w == QLatin1String("am") || w == QLatin1String("pm"))
            w = w.left(1) + QStringLiteral(" m");
    return words.join(QLatin1Char(' '));
}

// Words the listener would have to guess, over the words meant (a word error rate).
double WordErrors(const QString& heard, const QString& meant)
{
    const QStringList h = heard.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList m = meant.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<int> row(std::size_t(h.size()) + 1), next(row.size());
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= m.size(); ++i) {
        next[0] = int(i);
        for (qsizetype j = 1; j <= h.size(); ++j)
            next[std::size_t(j)] =
                std::min({row[std::size_t(j)] + 1, next[std::size_t(j - 1)] + 1,
                          row[std::size_t(j - 1)] + (m[i - 1] == h[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return m.isEmpty() ? 0.0 : double(row.back()) / double(m.size());
}

constexpr double kMostMeanWordErrors = 0.2;

QStringList SpokenTexts()
{
    const QLocale c = QLocale::c();
    QStringList texts;
    for (const QTime t : {QTime(0, 0), QTime(0, 5), QTime(7, 30), QTime(9, 0), QTime(12, 0),
                          QTime(12, 45), QTime(14, 5), QTime(23, 59)})
        for (const char* pattern : {"hh:mm", "hh:mm AMPM"})
            texts << PhraseHandler::TimeText(t, QString::fromLatin1(pattern));
    for (const QString& pattern :
         {QStringLiteral("hh:mm ss AMPM"), QStringLiteral("h:mm"), QStringLiteral("hh:mm ss")})
        for (const QTime t : {QTime(0, 0, 0), QTime(6, 30, 0), QTime(15, 0, 0)})
            texts << FormatClockText(t, pattern, c);
    texts << QStringLiteral("Dec 24, 2026 07:30") << QStringLiteral("Jan 05, 2027 19:00")
          << QStringLiteral("no message,") << QStringLiteral("You have no alarms.")
          << MissedAlarmQuestion(1) << MissedAlarmQuestion(3);
    return texts;
}

using Render = std::function<std::vector<qint16>(const QString&)>;

struct CommandsHeard
{
    int phrases = 0;
    QStringList unheard, wrong;
};

// Each phrase of both grammars, as the microphone would hear it, through the listening
// engine.
CommandsHeard HearCommands(NeuralRig& rig, const Render& render)
{
    CommandsHeard r;
    for (const char* file : {"start.grm", "miss.grm"}) {
        const std::optional<Grammar> g = Grammar::Load(Data(file));
        if (!g) {
            r.wrong << QStringLiteral("%1 does not load").arg(QLatin1String(file));
            continue;
        }
        rig.recognizer->LoadGrammarFile(Data(file));
        rig.recognizer->StartListening();
        for (const Grammar::Match& m : g->Phrases()) {
            ++r.phrases;
            UtteranceAudio audio;
            audio.seed = rig.seed++;
            const QStringList heard = rig.HearAudio(audio.Make(render(m.words)));
            if (heard.isEmpty())
                r.unheard << QStringLiteral("%1 %2").arg(QLatin1String(file), m.words);
            else if (heard != QStringList{m.topic + '=' + m.words})
                r.wrong << QStringLiteral("%1 %2 as %3")
                               .arg(QLatin1String(file), m.words, heard.join(QLatin1Char(',')));
        }
        rig.recognizer->StopListening();
    }
    return r;
}

struct SentencesHeard
{
    double meanErrors = 0;
    QStringList misheard;
    QStringList wholeMissed; // texts without figures that did not come through whole
};

SentencesHeard HearSentences(NeuralRig& rig, const WhisperTranscriber& whisper,
                             const Render& render)
{
    SentencesHeard r;
    const QStringList texts = SpokenTexts();
    static const QRegularExpression figures(QStringLiteral("\\d"));
    for (const QString& text : texts) {
        UtteranceAudio audio;
        audio.seed = rig.seed++;
        const std::vector<qint16> pcm = audio.Make(render(text));
        std::vector<float> samples(pcm.size());
        for (std::size_t i = 0; i < pcm.size(); ++i)
            samples[i] = pcm[i] / 32768.0f;
        const QString transcript = whisper.Transcribe(samples.data(), samples.size());
        const QString meant = Words(text);
        // A text heard as a run of made-up words counts as lost, no more.
        const double errors = std::min(1.0, WordErrors(HeardWords(transcript), meant));
        r.meanErrors += errors / double(texts.size());
        const QString what = QStringLiteral("\"%1\" as \"%2\"").arg(meant, transcript);
        if (errors > 0)
            r.misheard << what;
        if (errors > 0 && (!text.contains(figures) || text.startsWith(QLatin1String("you missed"))))
            r.wholeMissed << what;
    }
    return r;
}

// The flite voice the same choice in the options gives when no natural voice is there.
Render FliteRender(const QString& voice)
{
    auto flite = std::make_shared<FliteSynthesizer>();
    flite->UseVoice(voice == QLatin1String(PiperVoiceFolder::kMaleName) ? FliteSynthesizer::Rms
                                                                        : FliteSynthesizer::Slt);
    return [flite](const QString& text) { return flite->Render(text).samples; };
}

} // namespace

class TestNaturalVoices : public QObject
{
    Q_OBJECT
private slots:
    // The clock understands itself in its natural voices: every command phrase of both
    // grammars comes back from the listening engine with its topic, or goes unheard, but
    // is never taken for another; and no more go unheard than in flite's voice.
    // A fresh voice for each row: the voice's random draws then follow the same texts.
    void commandsHeardBack_data()
    {
        QTest::addColumn<QString>("voice");
        for (const QString& voice : PiperVoiceFolder::Names())
            QTest::newRow(qPrintable(voice)) << voice;
    }
    void commandsHeardBack()
    {
        QFETCH(QString, voice);
        Voice v(voice);
        if (!v.problem.isEmpty())
            QFAIL(qPrintable(v.problem));
        NeuralRig rig;
        REQUIRE_RIG(rig);
        const CommandsHeard natural =
            HearCommands(rig, [&v](const QString& text) { return v.At16k(text); });
        const CommandsHeard flite = HearCommands(rig, FliteRender(voice));
        qInfo("unheard of %d: %lld (%s); in flite's voice %lld (%s)", natural.phrases,
              qint64(natural.unheard.size()), qPrintable(natural.unheard.join("; ")),
              qint64(flite.unheard.size()), qPrintable(flite.unheard.join("; ")));
        QVERIFY2(natural.wrong.isEmpty(), qPrintable(natural.wrong.join("; ") + '\n' + rig.trace));
        QVERIFY2(natural.unheard.size() <= flite.unheard.size(),
                 qPrintable(natural.unheard.join("; ")));
    }

    // Everything else the clock says is written down by the listening engine as the words
    // the clock meant: the told time in each clock form across the day, the announcement
    // on the hour, the alarm list and the missed-alarm question. Sentences without figures
    // come through whole. whisper-tiny.en mishears figures in flite's voices too ("well"
    // for "twelve", "7.3" for "seven thirty"), and from run to run of the model's noise by
    // several points, so over all texts the bound is one word in five; flite's rate on the
    // same texts is printed beside it.
    void sentencesHeardBack_data()
    {
        QTest::addColumn<QString>("voice");
        for (const QString& voice : PiperVoiceFolder::Names())
            QTest::newRow(qPrintable(voice)) << voice;
    }
    void sentencesHeardBack()
    {
        QFETCH(QString, voice);
        Voice v(voice);
        if (!v.problem.isEmpty())
            QFAIL(qPrintable(v.problem));
        NeuralRig rig;
        REQUIRE_RIG(rig);
        WhisperTranscriber whisper(*rig.model, 2);
        QVERIFY(whisper.IsReady());
        const SentencesHeard natural =
            HearSentences(rig, whisper, [&v](const QString& text) { return v.At16k(text); });
        const SentencesHeard flite = HearSentences(rig, whisper, FliteRender(voice));
        qInfo("mean word errors %.3f (flite %.3f); misheard: %s", natural.meanErrors,
              flite.meanErrors, qPrintable(natural.misheard.join("; ")));
        QVERIFY2(natural.wholeMissed.isEmpty(), qPrintable(natural.wholeMissed.join("; ")));
        QVERIFY2(natural.meanErrors <= kMostMeanWordErrors,
                 qPrintable(QStringLiteral("%1 (flite %2): %3")
                                .arg(natural.meanErrors)
                                .arg(flite.meanErrors)
                                .arg(natural.misheard.join("; "))));
    }
};

QTEST_GUILESS_MAIN(TestNaturalVoices)
#include "tst_naturalvoices.moc"
