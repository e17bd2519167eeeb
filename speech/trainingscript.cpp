/*
 * Builds the reading list for a training session. TrainingSentences gathers the grammars' phrases
 * without duplicates, goes through them repeats times and spreads the fixed ordinary sentences
 * evenly between them. Nothing is random: the same grammars and repeats give the same list.
 */
#include "trainingscript.h"

#include <QSet>

// TrainingDialog::Compute passes the text on as what was said in the recording, so the sentences
// are written just as they are spoken, with numbers as words. The length of this list also sets
// how densely TrainingSentences mixes it in.
QStringList OrdinaryTrainingSentences()
{
    // Short, plainly worded, and between them every sound of English in several places.
    return {
        QStringLiteral("the birch canoe slid on the smooth planks"),
        QStringLiteral("glue the sheet to the dark blue background"),
        QStringLiteral("it is easy to tell the depth of a well"),
        QStringLiteral("these days a chicken leg is a rare dish"),
        QStringLiteral("rice is often served in round bowls"),
        QStringLiteral("the juice of lemons makes fine punch"),
        QStringLiteral("the box was thrown beside the parked truck"),
        QStringLiteral("the hogs were fed chopped corn and garbage"),
        QStringLiteral("four hours of steady work faced us"),
        QStringLiteral("a large size in stockings is hard to sell"),
        QStringLiteral("the boy was there when the sun rose"),
        QStringLiteral("a rod is used to catch pink salmon"),
        QStringLiteral("the source of the huge river is the clear spring"),
        QStringLiteral("kick the ball straight and follow through"),
        QStringLiteral("help the woman get back to her feet"),
        QStringLiteral("a pot of tea helps to pass the evening"),
        QStringLiteral("smoky fires lack flame and heat"),
        QStringLiteral("the soft cushion broke the man's fall"),
        QStringLiteral("the salt breeze came across from the sea"),
        QStringLiteral("the girl at the booth sold fifty bonds"),
        QStringLiteral("the small pup gnawed a hole in the sock"),
        QStringLiteral("the fish twisted and turned on the bent hook"),
        QStringLiteral("press the pants and sew a button on the vest"),
        QStringLiteral("the swan dive was far short of perfect"),
        QStringLiteral("the beauty of the view stunned the young boy"),
        QStringLiteral("two blue fish swam in the tank"),
        QStringLiteral("her purse was full of useless trash"),
        QStringLiteral("the colt reared and threw the tall rider"),
        QStringLiteral("we need grain to keep our mules healthy"),
        QStringLiteral("the young kid jumped the rusty gate"),
        QStringLiteral("there are more than a thousand ways to say thank you"),
        QStringLiteral("my watch was seven minutes fast yesterday"),
    };
}

QStringList TrainingSentences(const std::vector<Grammar>& grammars, int repeats)
{
    QStringList phrases;
    QSet<QString> seen;
    for (const Grammar& g : grammars)
        for (const Grammar::Match& m : g.Phrases())
            if (!seen.contains(m.words.toLower())) {
                // Compared in lower case, so "Stop" and "stop" count as one phrase; the first
                // spelling met is kept.
                seen.insert(m.words.toLower());
                phrases << m.words;
            }
    const QStringList ordinary = OrdinaryTrainingSentences();
    // A phrase between sentences, round after round: the user never reads the same
    // phrase twice in a row, and a short session still has each phrase once.
    QStringList out;
    qsizetype next = 0;
    // Zero when there are no phrases; the loop is then skipped, and its remainder never divides by
    // zero.
    const qsizetype commands = phrases.size() * repeats;
    for (qsizetype i = 0; i < commands; ++i) {
        out << phrases[i % phrases.size()];
        // How many ordinary sentences should be out after this phrase. 5 phrases with 3 repeats
        // make 15 commands for 32 sentences: until runs 2, 4, 6, 8, 10, 12, 14, 17 and so on, and
        // reaches 32 at the last command.
        const qsizetype until = (i + 1) * ordinary.size() / std::max<qsizetype>(commands, 1);
        while (next < until)
            out << ordinary[next++];
    }
    // After the last command until equals ordinary.size(), so this adds something only when there
    // were no commands; the list is then the ordinary sentences alone.
    while (next < ordinary.size())
        out << ordinary[next++];
    return out;
}
