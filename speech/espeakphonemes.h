#pragma once

#include <QString>

// espeak-ng's phonemes of a text in IPA, clause by clause, as piper's voices were trained
// on them: the clauses joined by a space, decomposed (NFD). Runs espeak-ng's library in
// this process; the library is not reentrant, so calls are serialized. Empty when the
// library or the language cannot be had (*why says which).
QString EspeakPhonemes(const QString& text, const QString& language, QString* why = nullptr);
