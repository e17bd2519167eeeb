/*
 * Parses a grammar text into one tree of nodes per phrase and answers every question by walking
 * those trees. Parse works line by line, hands each phrase line to a recursive descent parser, and
 * refuses the whole text at the first fault. The limits it enforces on nesting and on the number
 * of phrases are what later walks rely on, because they recurse without checks of their own and
 * Expand lists phrases in full. Topics and phrases stay in file order throughout, and that order
 * decides which topic wins when two accept the same words.
 */
#include "grammar.h"

#include "regularfile.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <set>

// One element of a phrase tree. As the parser builds them, a Word has no parts, an Optional
// exactly one, and a Choice or Sequence at least two, because single-part wrappers are dropped.
// Code that takes parts.front() of an Optional depends on this.
struct Grammar::Node
{
    enum Kind
    {
        Word,
        Sequence,
        Choice,
        Optional
    } kind = Sequence;
    QString word; // as spelled in the file
    // Nodes are const once they are linked in, so several owners can share a subtree.
    std::vector<std::shared_ptr<const Node>> parts;
};

namespace {

// Far deeper than any phrase a person writes, far shallower than what would exhaust the
// stack of the recursive parse and of every walk over the tree after it.
constexpr int kMaxNesting = 32;
// More phrases than a person can say or the recognizer can tell apart; a few bytes of
// nested alternatives could otherwise spell billions.
constexpr qint64 kMaxPhrases = 10000;
// Longer than any command a person says to a clock; the parse stops as soon as a phrase
// can reach it, so a megabyte of one phrase costs no more than a short one.
constexpr int kMaxPhraseWords = 20;

using NodePtr = std::shared_ptr<const Grammar::Node>;
using Node = Grammar::Node;

// Recursive descent over one phrase line.
class PhraseParser
{
public:
    // Tokens are read as the parse reaches them: a refused phrase costs no more than the
    // part of it read before the refusal.
    explicit PhraseParser(const QString& line) : next(TokenPattern().globalMatch(line)) {}

    // Parses the whole line; *error is written only on failure. A parser object serves one line,
    // since position and error are not reset.
    NodePtr ParsePhrase(QString* error)
    {
        NodePtr n = ParseChoice();
        if (!n && err.isEmpty())
            err = QStringLiteral("empty phrase");
        // A sequence stops at a closing bracket without consuming it, so a stray one surfaces
        // here: "what time )" ends with ")" left over.
        if (n && More())
            err = QStringLiteral("unexpected \"%1\"").arg(tokens[pos]);
        if (!err.isEmpty()) {
            *error = err;
            return nullptr;
        }
        return n;
    }

private:
    static const QRegularExpression& TokenPattern()
    {
        // The last alternative takes any other non-blank character on its own, so that a digit or
        // a comma becomes a token the parser can name in its refusal instead of being skipped
        // silently.
        static const QRegularExpression token(QStringLiteral("[A-Za-z']+|[()\\[\\]|]|\\S"));
        return token;
    }
    // Whether a token is at `pos`, reading it when it has not been read yet.
    bool More()
    {
        while (tokens.size() <= pos && next.hasNext())
            tokens.append(next.next().captured());
        return pos < tokens.size();
    }
    // False at the end of the line, so callers need no separate end check.
    bool Peek(const char* t) { return More() && tokens[pos] == QLatin1String(t); }

    // The most words a node can cover; every node below it was measured as it was made.
    static int MostWords(const Node& n)
    {
        // A sequence adds up its parts, while a choice or an optional takes its longest part. "(a
        // b | c) [d]" measures 2 for the choice and 1 for the optional, 3 in all.
        int most = 0;
        for (const auto& p : n.parts)
            most = n.kind == Node::Sequence ? most + MostWords(*p) : std::max(most, MostWords(*p));
        return n.kind == Node::Word ? 1 : most;
    }

    // Reads alternatives up to a token that is not "|" and leaves that token to the caller. It
    // serves both the whole line and the inside of brackets. On a null result, err is always set.
    NodePtr ParseChoice()
    {
        auto choice = std::make_shared<Node>();
        choice->kind = Node::Choice;
        for (;;) {
            NodePtr seq = ParseSequence();
            if (!seq) {
                // A null sequence without an error means that no word stood there, as in "a |" or
                // "()".
                if (err.isEmpty())
                    err = QStringLiteral("empty alternative");
                return nullptr;
            }
            choice->parts.push_back(seq);
            if (!Peek("|"))
                break;
            ++pos;
        }
        // A lone alternative needs no Choice around it, which keeps trees shallow and the JSGF
        // free of needless brackets.
        if (choice->parts.size() == 1)
            return choice->parts.front();
        return choice;
    }

    // Reads words and bracketed groups until a closing bracket, a "|" or the end of the line. Null
    // with err still empty means that nothing was read; ParseChoice turns that into a message.
    NodePtr ParseSequence()
    {
        auto seq = std::make_shared<Node>();
        seq->kind = Node::Sequence;
        int words = 0;
        while (More() && err.isEmpty()) {
            if (!seq->parts.empty())
                words += MostWords(*seq->parts.back());
            if (words > kMaxPhraseWords) {
                err = QStringLiteral("a phrase of more than %1 words").arg(kMaxPhraseWords);
                return nullptr;
            }
            const QString t = tokens[pos]; // a copy: reading on may move the list
            if (t == QLatin1String("(") || t == QLatin1String("[")) {
                // Tested before descending: 32 open brackets are accepted and the 33rd is refused,
                // before the recursion goes deeper.
                if (depth == kMaxNesting) {
                    err = QStringLiteral("brackets nested more than %1 deep").arg(kMaxNesting);
                    return nullptr;
                }
                ++pos;
                ++depth;
                NodePtr inner = ParseChoice();
                --depth;
                // The inner parse has already set err.
                if (!inner)
                    return nullptr;
                // The closing bracket must be of the same kind as the opening one: "(a ]" stops at
                // "]" and is reported as a missing ")".
                const char* close = t == QLatin1String("(") ? ")" : "]";
                if (!Peek(close)) {
                    err = QStringLiteral("missing \"%1\"").arg(QLatin1String(close));
                    return nullptr;
                }
                ++pos;
                // Only square brackets leave a node of their own. Round ones merely group, and the
                // inner node already expresses that.
                if (t == QLatin1String("[")) {
                    auto opt = std::make_shared<Node>();
                    opt->kind = Node::Optional;
                    opt->parts.push_back(inner);
                    inner = opt;
                }
                seq->parts.push_back(inner);
            } else if (t.front().isLetter() || t.front() == QLatin1Char('\'')) {
                auto w = std::make_shared<Node>();
                w->kind = Node::Word;
                w->word = t;
                seq->parts.push_back(w);
                ++pos;
            } else if (t == QLatin1String(")") || t == QLatin1String("]") ||
                       t == QLatin1String("|")) {
                // Not consumed: whoever opened the group, or ParsePhrase, decides whether this
                // token belongs here.
                break;
            } else {
                err = QStringLiteral("\"%1\" is not a word").arg(t);
                return nullptr;
            }
        }
        if (!err.isEmpty() || seq->parts.empty())
            return nullptr;
        if (words + MostWords(*seq->parts.back()) > kMaxPhraseWords) {
            err = QStringLiteral("a phrase of more than %1 words").arg(kMaxPhraseWords);
            return nullptr;
        }
        if (seq->parts.size() == 1)
            return seq->parts.front();
        return seq;
    }

    QRegularExpressionMatchIterator next;
    QStringList tokens;
    // Index of the first token not yet consumed; it may equal the size of the list until More
    // reads on.
    qsizetype pos = 0;
    int depth = 0; // brackets open around the current position
    QString err;
};

// Whether some reading of the node uses no words: one such alternative is enough for a choice,
// while a sequence needs it of every part. "[a] [b]" can be empty, "[a] b" cannot.
bool CanBeEmpty(const Node& n)
{
    switch (n.kind) {
    case Node::Word:
        return false;
    case Node::Optional:
        return true;
    case Node::Choice:
        for (const auto& p : n.parts)
            if (CanBeEmpty(*p))
                return true;
        return false;
    case Node::Sequence:
        for (const auto& p : n.parts)
            if (!CanBeEmpty(*p))
                return false;
        return true;
    }
    return false;
}

// Appends words in order of first appearance. The set compares lower-case forms, so "I" and "i"
// count as one word.
void CollectWords(const Node& n, std::vector<QString>& out, std::set<QString>& seen)
{
    if (n.kind == Node::Word) {
        const QString w = n.word.toLower();
        if (seen.insert(w).second)
            out.push_back(w);
    }
    for (const auto& p : n.parts)
        CollectWords(*p, out, seen);
}

// Builds the text from the leaves up. A choice is always put in brackets, because "|" binds more
// loosely than the blank between words in JSGF; without them "(tell me | say) the time" would
// offer "tell me" as a complete phrase.
QString ToJsgfExpansion(const Node& n)
{
    QStringList parts;
    for (const auto& p : n.parts)
        parts.append(ToJsgfExpansion(*p));
    switch (n.kind) {
    case Node::Word:
        return n.word.toLower();
    case Node::Optional:
        return QLatin1Char('[') + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
    case Node::Choice:
        return QLatin1Char('(') + parts.join(QLatin1String(" | ")) + QLatin1Char(')');
    case Node::Sequence:
        return parts.join(QLatin1Char(' '));
    }
    return {};
}

// Every way the node can cover words from position `at`: where it ends and the words
// it covered, in the grammar's spelling.
struct Partial
{
    qsizetype end;
    QStringList spelled;
};

// An empty result means no match. Several results may share an end, since different readings can
// cover the same words.
std::vector<Partial> MatchNode(const Node& n, const QStringList& words, qsizetype at)
{
    std::vector<Partial> out;
    switch (n.kind) {
    // Position `at` may lie just past the last word, when earlier parts have used them all.
    case Node::Word:
        if (at < words.size() && words[at].compare(n.word, Qt::CaseInsensitive) == 0)
            out.push_back({at + 1, {n.word}});
        break;
    case Node::Optional:
        // Skipping the optional part always succeeds and comes first in the results.
        out.push_back({at, {}});
        for (auto& p : MatchNode(*n.parts.front(), words, at))
            out.push_back(std::move(p));
        break;
    case Node::Choice:
        for (const auto& part : n.parts)
            for (auto& p : MatchNode(*part, words, at))
                out.push_back(std::move(p));
        break;
    case Node::Sequence: {
        // Holds all ways to match the parts so far, and each next part starts from every end among
        // them. For "what time is it [now]" against "what time is it now", the four words leave
        // the end 4; the optional then gives 4 and 5, and only 5 covers everything. Keeping just
        // the first way would lose the match.
        std::vector<Partial> frontier{{at, {}}};
        for (const auto& part : n.parts) {
            std::vector<Partial> next;
            for (const Partial& f : frontier)
                for (auto& p : MatchNode(*part, words, f.end))
                    next.push_back({p.end, f.spelled + p.spelled});
            frontier = std::move(next);
            // No way to match the parts so far means that later parts cannot help.
            if (frontier.empty())
                break;
        }
        out = std::move(frontier);
        break;
    }
    }
    return out;
}

// Phrases a node produces, counted without listing them; saturates at `cap` + 1, so that
// a few bytes of alternatives cannot overflow the count.
qint64 CountPhrases(const Node& n, qint64 cap)
{
    // Clamping after each step to cap + 1 still tells "too many" apart from exactly cap.
    const auto bounded = [cap](qint64 v) { return std::min(v, cap + 1); };
    switch (n.kind) {
    case Node::Word:
        return 1;
    case Node::Optional:
        // The extra one is the reading that leaves the part out.
        return bounded(1 + CountPhrases(*n.parts.front(), cap));
    case Node::Choice: {
        qint64 sum = 0;
        for (const auto& p : n.parts)
            sum = bounded(sum + CountPhrases(*p, cap));
        return sum;
    }
    case Node::Sequence: {
        qint64 product = 1;
        for (const auto& p : n.parts) {
            const qint64 c = CountPhrases(*p, cap);
            // The division tests for excess before multiplying. With a cap of 10000, a product of
            // 200 and c = 60, 10001 / 60 is 166, so the result saturates at 10001 without
            // computing 12000. The test for zero guards the division.
            product = c != 0 && product > (cap + 1) / c ? cap + 1 : bounded(product * c);
        }
        return product;
    }
    }
    return 0;
}

// Lists every reading, shorter one first for an optional. Identical readings are not merged, so
// "(a | a)" yields two entries, just as CountPhrases counts them. Memory grows with the phrase
// count, so this is meant for trees within the limit Parse sets.
std::vector<QStringList> Expand(const Node& n)
{
    switch (n.kind) {
    case Node::Word:
        return {{n.word}};
    case Node::Optional: {
        std::vector<QStringList> out{{}};
        for (auto& e : Expand(*n.parts.front()))
            out.push_back(std::move(e));
        return out;
    }
    case Node::Choice: {
        std::vector<QStringList> out;
        for (const auto& p : n.parts)
            for (auto& e : Expand(*p))
                out.push_back(std::move(e));
        return out;
    }
    case Node::Sequence: {
        // Starts with one empty reading, because with none there would be no head to extend. Each
        // part then multiplies the list, with earlier parts varying slowest: "(a | b) [c]" gives
        // "a", "a c", "b", "b c".
        std::vector<QStringList> out{{}};
        for (const auto& p : n.parts) {
            std::vector<QStringList> next;
            for (const QStringList& head : out)
                for (const QStringList& tail : Expand(*p))
                    next.push_back(head + tail);
            out = std::move(next);
        }
        return out;
    }
    }
    return {};
}

} // namespace

Grammar::Grammar() = default;
Grammar::~Grammar() = default;
// A copy shares the phrase trees with its source, which works because nothing changes a node after
// parsing.
Grammar::Grammar(const Grammar&) = default;
Grammar& Grammar::operator=(const Grammar&) = default;
Grammar::Grammar(Grammar&&) noexcept = default;
Grammar& Grammar::operator=(Grammar&&) noexcept = default;

// Builds into a local grammar, so a failure never hands out a partial one. On success *error is
// left as it was.
std::optional<Grammar> Grammar::Parse(const QString& text, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    Grammar g;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The colon is required and "topic" must be in lower case; without the colon the line is read
    // as a phrase.
    static const QRegularExpression topicLine(QStringLiteral("^\\s*topic\\s*:(.*)$"));
    qint64 phrases = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        // Comments go first, so "#" can appear neither in a topic name nor in a phrase.
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const auto where = [&](const QString& why) {
            err = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
        };
        if (const auto m = topicLine.match(line); m.hasMatch()) {
            // Outer blanks are dropped and inner runs shrink to one blank.
            const QString name = m.captured(1).simplified();
            if (name.isEmpty()) {
                where(QStringLiteral("a topic needs a name"));
                return std::nullopt;
            }
            // A topic's lack of phrases shows only when the next one starts, so the message
            // carries the new topic's line number. The last topic gets the same test after the
            // loop.
            if (!g.topics.empty() && g.topics.back().phrases.empty()) {
                where(QStringLiteral("topic \"%1\" has no phrase").arg(g.topics.back().name));
                return std::nullopt;
            }
            g.topics.push_back({name, {}});
            continue;
        }
        // Phrases are added to the latest topic, so one must exist before back() is used.
        if (g.topics.empty()) {
            where(QStringLiteral("a phrase before the first topic line"));
            return std::nullopt;
        }
        QString why;
        NodePtr phrase = PhraseParser(line).ParsePhrase(&why);
        if (!phrase) {
            where(why);
            return std::nullopt;
        }
        // A phrase such as "[please]" would accept silence as a command.
        if (CanBeEmpty(*phrase)) {
            where(QStringLiteral("the phrase can be empty"));
            return std::nullopt;
        }
        // The limit applies to the whole grammar, not to each phrase. Each count is at most one
        // above the limit and the running sum was within it, so the addition cannot overflow.
        phrases += CountPhrases(*phrase, kMaxPhrases);
        if (phrases > kMaxPhrases) {
            where(QStringLiteral("the grammar has more than %1 phrases").arg(kMaxPhrases));
            return std::nullopt;
        }
        g.topics.back().phrases.push_back(phrase);
    }
    if (g.topics.empty()) {
        err = QStringLiteral("no topic");
        return std::nullopt;
    }
    if (g.topics.back().phrases.empty()) {
        err = QStringLiteral("topic \"%1\" has no phrase").arg(g.topics.back().name);
        return std::nullopt;
    }
    return g;
}

std::optional<Grammar> Grammar::Load(const QString& path, QString* error)
{
    // A grammar is a few lines; anything huge is not one, nor is a fifo or a device.
    const RegularFileRead read = ReadRegularFile(path, 1024 * 1024);
    // A missing file is reported by its path alone; other refusals add their reason.
    if (!read.bytes) {
        if (error)
            *error =
                read.refusal == FileRefusal::Missing
                    ? QStringLiteral("cannot read %1").arg(path)
                    : QStringLiteral("cannot read %1: %2").arg(path, RefusalText(read.refusal));
        return std::nullopt;
    }
    // Bytes that are not valid UTF-8 decode to a replacement character, which the parser refuses
    // as not a word when it stands in a phrase.
    return Parse(QString::fromUtf8(*read.bytes), error);
}

// Names in file order; a name given on two topic lines appears twice.
QStringList Grammar::Topics() const
{
    QStringList out;
    for (const Topic& t : topics)
        out.append(t.name);
    return out;
}

QStringList Grammar::Words() const
{
    std::vector<QString> words;
    // Shared by all topics, so a word used in several of them is still listed once.
    std::set<QString> seen;
    for (const Topic& t : topics)
        for (const auto& p : t.phrases)
            CollectWords(*p, words, seen);
    return QStringList(words.begin(), words.end());
}

QString Grammar::ToJsgf() const
{
    QString out = QStringLiteral("#JSGF V1.0;\ngrammar horvik;\n");
    QStringList rules;
    // Rules are named by index, because topic names may hold blanks and other characters unfit for
    // a rule name.
    for (size_t i = 0; i < topics.size(); ++i)
        rules.append(QStringLiteral("<t%1>").arg(i));
    out += QStringLiteral("public <phrase> = ") + rules.join(QLatin1String(" | ")) +
           QStringLiteral(";\n");
    for (size_t i = 0; i < topics.size(); ++i) {
        QStringList alternatives;
        // Brackets keep each phrase whole within the alternatives, as in "<t0> = (what time is it
        // [now]) | ((tell me | say) the time);".
        for (const auto& p : topics[i].phrases)
            alternatives.append(QLatin1Char('(') + ToJsgfExpansion(*p) + QLatin1Char(')'));
        out += QStringLiteral("<t%1> = %2;\n").arg(i).arg(alternatives.join(QLatin1String(" | ")));
    }
    return out;
}

// Takes the first phrase in file order with a reading that ends exactly at the last word, so a
// phrase that matches only the beginning does not count. The result has the file's spelling,
// whatever the letter case of the hypothesis.
std::optional<Grammar::Match> Grammar::Interpret(const QString& hypothesis) const
{
    const QStringList words = hypothesis.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    for (const Topic& t : topics)
        for (const auto& phrase : t.phrases)
            for (const Partial& p : MatchNode(*phrase, words, 0))
                if (p.end == words.size())
                    return Match{p.spelled.join(QLatin1Char(' ')), t.name};
    return std::nullopt;
}

// For a parsed grammar the cap is never reached, so the sum is exact and equals the size of
// Phrases().
qint64 Grammar::PhraseCount() const
{
    qint64 count = 0;
    for (const Topic& t : topics)
        for (const auto& phrase : t.phrases)
            count += CountPhrases(*phrase, kMaxPhrases);
    return count;
}

// CommandMatch relies on this order: it keeps the first of two phrases that normalize alike.
std::vector<Grammar::Match> Grammar::Phrases() const
{
    std::vector<Match> out;
    for (const Topic& t : topics)
        for (const auto& phrase : t.phrases)
            for (const QStringList& words : Expand(*phrase))
                out.push_back({words.join(QLatin1Char(' ')), t.name});
    return out;
}
