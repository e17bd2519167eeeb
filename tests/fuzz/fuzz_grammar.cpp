// Feeds arbitrary bytes to the grammar reader, as a start.grm or miss.grm would reach it,
// and checks what it accepts: a bounded number of phrases, counted as listed, each of
// which the grammar interprets back and none longer than 20 words, and a JSGF text for the
// recognizer.
#include "grammar.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<Grammar> grammar = Grammar::Parse(text, &error);
    if (!grammar) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const qint64 count = grammar->PhraseCount();
    if (count < 1 || count > 10000 || grammar->Topics().isEmpty())
        std::abort();
    const std::vector<Grammar::Match> phrases = grammar->Phrases();
    if (qint64(phrases.size()) != count)
        std::abort();
    // A few phrases are interpreted back: each is accepted, in its own spelling, and none
    // is longer than a command.
    for (size_t i = 0; i < phrases.size() && i < 32; ++i) {
        if (phrases[i].words.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() > 20)
            std::abort();
        const std::optional<Grammar::Match> back = grammar->Interpret(phrases[i].words);
        if (!back || back->words.compare(phrases[i].words, Qt::CaseInsensitive) != 0)
            std::abort();
    }
    if (!grammar->ToJsgf().startsWith(QLatin1String("#JSGF V1.0;")) || grammar->Words().isEmpty())
        std::abort();
    return 0;
}
