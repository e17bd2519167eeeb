/*
 * Reduces spoken text and grammar phrases to one comparable form, then answers by hash lookup
 * whether a transcript is a phrase. The constructor expands the grammar into its full list of
 * phrases and keys each by its normalized words; Find normalizes the transcript the same way. Any
 * change to the normalization therefore reaches both sides at once, as long as both keep calling
 * the same function. The table is filled once, and lookups only read it.
 */
#include "commandmatch.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Needs n >= 0, since n indexes the tables directly. Larger numbers recurse on quotient and
// remainder: 2345 gives "two thousand" and then "three hundred forty five", with no "and". From a
// million up the result is empty.
QString NumberInWords(qint64 n)
{
    static const char* const ones[] = {"zero",    "one",     "two",       "three",    "four",
                                       "five",    "six",     "seven",     "eight",    "nine",
                                       "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                       "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* const tens[] = {"",      "",      "twenty",  "thirty", "forty",
                                       "fifty", "sixty", "seventy", "eighty", "ninety"};
    if (n < 20)
        return QString::fromLatin1(ones[n]);
    if (n < 100)
        return QString::fromLatin1(tens[n / 10]) +
               (n % 10 ? QStringLiteral(" ") + QString::fromLatin1(ones[n % 10]) : QString());
    if (n < 1000)
        return QString::fromLatin1(ones[n / 100]) + QStringLiteral(" hundred") +
               (n % 100 ? QStringLiteral(" ") + NumberInWords(n % 100) : QString());
    if (n < 1000000)
        return NumberInWords(n / 1000) + QStringLiteral(" thousand") +
               (n % 1000 ? QStringLiteral(" ") + NumberInWords(n % 1000) : QString());
    return {};
}

// Returns one word in its spelled-out form, which may hold blanks. The table must come before the
// suffix rule, which would turn "won't" into "wo not" and "can't" into "ca not".
QString Word(const QString& w)
{
    static const QHash<QString, QString> contractions = {
        {QStringLiteral("what's"), QStringLiteral("what is")},
        {QStringLiteral("it's"), QStringLiteral("it is")},
        {QStringLiteral("that's"), QStringLiteral("that is")},
        {QStringLiteral("there's"), QStringLiteral("there is")},
        {QStringLiteral("here's"), QStringLiteral("here is")},
        {QStringLiteral("who's"), QStringLiteral("who is")},
        {QStringLiteral("let's"), QStringLiteral("let us")},
        {QStringLiteral("i'm"), QStringLiteral("i am")},
        {QStringLiteral("can't"), QStringLiteral("can not")},
        {QStringLiteral("cannot"), QStringLiteral("can not")},
        {QStringLiteral("won't"), QStringLiteral("will not")},
    };
    if (const auto it = contractions.find(w); it != contractions.end())
        return *it;
    // Handles regular endings: "don't" splits into "do" and "n't" and becomes "do not".
    static const QRegularExpression suffixed(QStringLiteral("^(\\w+)(n't|'re|'ll|'ve|'d)$"));
    if (const QRegularExpressionMatch m = suffixed.match(w); m.hasMatch()) {
        static const QHash<QString, QString> ends = {
            {QStringLiteral("n't"), QStringLiteral(" not")},
            {QStringLiteral("'re"), QStringLiteral(" are")},
            {QStringLiteral("'ll"), QStringLiteral(" will")},
            {QStringLiteral("'ve"), QStringLiteral(" have")},
            {QStringLiteral("'d"), QStringLiteral(" would")},
        };
        return m.captured(1) + ends.value(m.captured(2));
    }
    bool isNumber = false;
    const qint64 n = w.toLongLong(&isNumber);
    // Six digits at most keep the value below the million where NumberInWords returns nothing;
    // longer numbers stay as digits. Leading zeros vanish, so "007" becomes "seven".
    if (isNumber && w.size() <= 6 && n >= 0)
        return NumberInWords(n);
    return w;
}

} // namespace

QString NormalizedTranscript(const QString& text)
{
    QString t = text.toLower();
    // Typographic apostrophes become plain ones, or the contraction table would not find "what’s".
    t.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x2018), QLatin1Char('\''));
    // "2,000" and "1.5" keep their digits together; every other mark is a word break.
    static const QRegularExpression groupedDigits(QStringLiteral("(?<=\\d),(?=\\d{3})"));
    t.remove(groupedDigits);
    // Apostrophes must survive the split for the contractions. The underscore is named because \w
    // includes it.
    static const QRegularExpression breaks(QStringLiteral("[^\\w']+|_"));
    const QStringList raw = t.split(breaks, Qt::SkipEmptyParts);
    QStringList words;
    for (QString w : raw) {
        // Quotes around a word are not part of it.
        while (w.startsWith(QLatin1Char('\'')))
            w.remove(0, 1);
        while (w.endsWith(QLatin1Char('\'')))
            w.chop(1);
        // A token made only of apostrophes is empty by now.
        if (!w.isEmpty())
            words << Word(w);
    }
    // Whisper sometimes writes a short utterance out several times over ("Help. Help.
    // Help."); the same words said again and again are said once.
    for (qsizetype n = 1; n <= words.size() / 2; ++n) {
        // Only a length that divides the word count can repeat evenly. Trying short lengths first
        // finds the smallest unit: "stop now stop now" fails at n = 1 and is cut to "stop now" at
        // n = 2.
        if (words.size() % n)
            continue;
        bool repeated = true;
        for (qsizetype i = n; i < words.size() && repeated; ++i)
            repeated = words[i] == words[i % n];
        if (repeated) {
            words = words.mid(0, n);
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

CommandMatch::CommandMatch(const Grammar& grammar)
{
    for (const Grammar::Match& m : grammar.Phrases()) {
        const QString key = NormalizedTranscript(m.words);
        if (!phrases.contains(key))
            phrases.insert(key, m); // the first topic in file order, as the grammar decides
    }
}

std::optional<Grammar::Match> CommandMatch::Find(const QString& transcript) const
{
    const auto it = phrases.find(NormalizedTranscript(transcript));
    // Text without any word normalizes to an empty key, which must never count as a command, even
    // if a phrase of lone apostrophes put that key in the table.
    if (it == phrases.end() || it.key().isEmpty())
        return std::nullopt;
    // The match carries the grammar's own spelling, not the normalized key.
    return *it;
}
