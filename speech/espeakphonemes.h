#pragma once

#include <QString>

// espeak-ng's phonemes of a text in IPA, clause by clause, as piper's voices were trained
// on them: each clause ended by its mark (a full stop where the text has none), joined by
// a space, decomposed (NFD). Runs espeak-ng's library in
// this process; the library is not reentrant, so calls are serialized. Empty when the
// library or the language cannot be had (*why says which).
QString EspeakPhonemes(const QString& text, const QString& language, QString* why = nullptr);
