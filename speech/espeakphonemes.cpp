#include "espeakphonemes.h"

#include <QStringList>

#include <espeak-ng/speak_lib.h>

#include <cctype>
#include <mutex>

QString EspeakPhonemes(const QString& text, const QString& language, QString* why)
{
    static std::mutex lock;
    static int rate = 0; // espeak-ng's sample rate once it has started, -1 when it failed
    static QString voiceSet;
    const std::lock_guard<std::mutex> guard(lock);
    if (rate == 0) {
        // Phonemes only, never sound; and no exit() from the library on missing data.
        rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0)
            rate = -1;
    }
    if (rate < 0) {
        if (why)
            *why = QStringLiteral("espeak-ng's data could not be loaded.");
        return {};
    }
    if (voiceSet != language) {
        const QByteArray name = language.toLatin1();
        if (espeak_SetVoiceByName(name.constData()) != EE_OK) {
            voiceSet.clear();
            if (why)
                *why = QStringLiteral("espeak-ng has no language %1.").arg(language);
            return {};
        }
        voiceSet = language;
    }
    const QByteArray utf8 = text.toUtf8();
    const void* at = utf8.constData();
    QStringList clauses;
    constexpr int kIpa = 0x02;
    while (at) {
        const char* from = static_cast<const char*>(at);
        const char* phonemes = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, kIpa);
        QString clause = phonemes ? QString::fromUtf8(phonemes).trimmed() : QString();
        if (clause.isEmpty())
            continue;
        // The voices were trained with each clause's mark after its phonemes; without one
        // the last word is cut short ("thirty" heard as "thir").
        const QByteArray read =
            at ? QByteArray(from, static_cast<const char*>(at) - from) : QByteArray(from);
        QChar mark = QLatin1Char('.');
        for (qsizetype i = read.size() - 1; i >= 0; --i)
            if (QByteArrayView(".,;:!?").contains(read[i])) {
                mark = QLatin1Char(read[i]);
                break;
            } else if (!std::isspace(static_cast<unsigned char>(read[i]))) {
                break;
            }
        clauses << clause + mark;
    }
    return clauses.join(QLatin1Char(' ')).normalized(QString::NormalizationForm_D);
}
