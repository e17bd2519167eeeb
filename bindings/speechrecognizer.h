#pragma once

#include "programdir.h"

#include <QObject>
#include <QString>

class QWidget;

// The listening engine DSR. PhraseHeard is always delivered on the user-interface
// thread, and only between StartListening and StopListening.
class SpeechRecognizer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechRecognizer() override = default;

    // A grammar that is missing or malformed leaves the previous grammar in use.
    virtual void LoadGrammarFile(const QString& path) = 0;
    virtual void StartListening() = 0;
    virtual void StopListening() = 0;
    // The engine's own settings dialog, modal over owner, with that title.
    virtual void ShowRecognitionOptions(QWidget* owner, const QString& title) = 0;

    // The recognition options are a few lines; a file past this is not theirs.
    static constexpr qint64 kMaxOptionsBytes = 1024 * 1024;
    // Where the engine keeps its own options, those ShowRecognitionOptions changes, in a
    // state directory.
    static QString OptionsPath(const QString& stateDir)
    {
        return ProgramPath(stateDir, QStringLiteral("recognition.ini"));
    }

signals:
    void PhraseHeard(const QString& words, const QString& topic);
};
