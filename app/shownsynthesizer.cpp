/*
 * Passes each text to the engine, then to the callback if one is set.
 */
#include "shownsynthesizer.h"

void ShownSynthesizer::SayText(const QString& text)
{
    engine.SayText(text);
    if (shown)
        shown(text);
}
