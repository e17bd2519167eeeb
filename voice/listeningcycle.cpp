#include "listeningcycle.h"

#include "missedconversation.h"
#include "phrasehandler.h"

ListeningCycle::ListeningCycle(PhraseHandler& handler, MissedConversation& missed)
    : handler(handler), missed(missed)
{
}

bool ListeningCycle::Tick()
{
    if (!missed.Tick())
        return false;
    handler.DiscardMissedAlarms();
    handler.RestoreStartGrammar();
    return true;
}
