#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// A grammar file: the topics the recognizer reports and the phrases that produce each.
//
//   # a comment
//   topic: what time is it
//   what time is it [now]
//   (tell me | say) the time
//
// A line "topic: NAME" starts a topic (NAME may hold blanks and is reported exactly as
// written); each following line is one phrase of it. In a phrase, "( a | b )" offers
// alternatives, "[ ... ]" marks optional words, and a "|" outside brackets separates
// whole alternatives. Words are letters and apostrophes; their spelling in the file is
// the spelling reported ("what can I say"). Matching ignores letter case. A grammar
// whose brackets nest too deep, or whose phrases are too many to tell apart, is refused
// like any other malformed one.
class Grammar
{
public:
    struct Node;
    struct Match
    {
        QString words;
        QString topic;
    };

    // Nothing when the text is malformed; *error then says why and on which line.
    static std::optional<Grammar> Parse(const QString& text, QString* error = nullptr);
    static std::optional<Grammar> Load(const QString& path, QString* error = nullptr);

    QStringList Topics() const;
    // Every word the phrases use, in lower case, each once.
    QStringList Words() const;
    // The grammar in JSGF, for pocketsphinx; words in lower case.
    QString ToJsgf() const;
    // The topic and the grammar's spelling of a decoded word sequence, if a phrase of
    // the grammar produces it.
    std::optional<Match> Interpret(const QString& hypothesis) const;
    // Every word sequence the grammar accepts, with its topic, in file order.
    std::vector<Match> Phrases() const;
    // How many word sequences the grammar accepts, counted without listing them.
    qint64 PhraseCount() const;

    Grammar();
    ~Grammar();
    Grammar(const Grammar&);
    Grammar& operator=(const Grammar&);
    Grammar(Grammar&&) noexcept;
    Grammar& operator=(Grammar&&) noexcept;

private:
    struct Topic
    {
        QString name;
        std::vector<std::shared_ptr<const Node>> phrases;
    };
    std::vector<Topic> topics;
};
