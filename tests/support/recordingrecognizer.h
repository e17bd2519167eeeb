#pragma once

#include "calllog.h"
#include "speechrecognizer.h"

#include <QStringList>

// Records what the program asks the recognizer. hear() stands for the user saying a
// phrase: like the real engine, it reports it only while listening.
class RecordingRecognizer : public SpeechRecognizer
{
    Q_OBJECT
public:
    explicit RecordingRecognizer(CallLog* log = nullptr) : log(log) {}

    void LoadGrammarFile(const QString& path) override
    {
        grammar = path;
        note(QStringLiteral("DSR.LoadGrammarFile(%1)").arg(path));
    }
    void StartListening() override
    {
        listening = true;
        note(QStringLiteral("DSR.StartListening"));
    }
    void StopListening() override
    {
        listening = false;
        note(QStringLiteral("DSR.StopListening"));
    }
    void ShowRecognitionOptions(QWidget*, const QString& title) override
    {
        optionsTitles.append(title);
        note(QStringLiteral("DSR.ShowRecognitionOptions(%1)").arg(title));
    }

    // Returns whether the phrase was reported.
    bool hear(const QString& words, const QString& topic)
    {
        if (!listening)
            return false;
        emit PhraseHeard(words, topic);
        return true;
    }

    QString grammar;
    bool listening = false;
    QStringList optionsTitles;

private:
    void note(const QString& c)
    {
        if (log)
            log->add(c);
    }
    CallLog* log;
};
