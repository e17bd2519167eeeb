#pragma once

#include "alarmtable.h"
#include "calllog.h"
#include "fakeclock.h"
#include "missedconversation.h"
#include "phrasehandler.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "startupsettings.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <memory>

// A program directory with a real alarm store and message files, a table loaded from
// it, the recording engines on one call log, the missed-alarm question, and a phrase
// handler over all of them.
struct VoiceFixture
{
    ScratchProgramDir dir;
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock;
    MissedConversation missed{clock};
    RunSettings settings;
    AlarmTable table{dir.path()};
    QList<QStringList> phraseLists;
    int helpShown = 0;
    int saveFailures = 0;
    std::unique_ptr<PhraseHandler> handler;

    VoiceFixture()
    {
        useCallbacks({[this](const QStringList& l) { phraseLists.append(l); },
                      [this] { ++helpShown; }, [this] { ++saveFailures; }});
        QObject::connect(&dsr, &SpeechRecognizer::PhraseHeard,
                         [this](const QString& words, const QString& topic) {
                             handler->HandlePhrase(words, topic);
                         });
    }

    void useCallbacks(PhraseHandler::Callbacks callbacks)
    {
        handler = std::make_unique<PhraseHandler>(table, dss, dsr, mmc1, clock, settings, missed,
                                                  dir.path(), std::move(callbacks));
    }

    QString path(const QString& name) const { return dir.file(name); }

    void writeFile(const QString& name, const QByteArray& bytes) { Write(path(name), bytes); }
    QByteArray readFile(const QString& name) const { return Read(path(name)); }

    // Writes the store and the message files it names, then loads it as start-up does.
    void loadStore(const QByteArray& store, const QStringList& messageFiles = {})
    {
        for (const QString& m : messageFiles)
            writeFile(m, "RIFF message " + m.toUtf8());
        writeFile(QStringLiteral("alarms"), store);
        table.LoadAlarms();
        log.clear();
    }

    // Start-up found a missed alarm, yesterday's 8:15 with the message rec0.wav (tomorrow's
    // 9:00 is still to come): "miss.grm" listens, and the question was asked at 12:00:10
    // on Jan 05, 2001.
    void askAtStartUp()
    {
        clock.set(QDate(2001, 1, 5), QTime(12, 0, 10));
        loadStore(Line("Jan 04, 2001 8:15", path("rec0.wav")) + Line("Jan 06, 2001 9:00"),
                  {"rec0.wav"});
        dsr.LoadGrammarFile(path("miss.grm"));
        dsr.StartListening();
        dss.SayText(QStringLiteral("you missed 1alarm, will you like to hear it ?"));
        missed.Asked(1);
        log.clear();
    }

    QString startGrammar() const { return path(QStringLiteral("start.grm")); }

    QStringList restoreStartGrammarCalls() const
    {
        return {QStringLiteral("DSR.StopListening"),
                QStringLiteral("DSR.LoadGrammarFile(%1)").arg(startGrammar()),
                QStringLiteral("DSR.StartListening")};
    }

    static QStringList playCalls(const QString& file)
    {
        return {QStringLiteral("MMC1.CloseDevice"),   QStringLiteral("MMC1.SetFile(%1)").arg(file),
                QStringLiteral("MMC1.CloseDevice"),   QStringLiteral("MMC1.OpenDevice"),
                QStringLiteral("MMC1.RefreshDevice"), QStringLiteral("MMC1.SetWait(1)"),
                QStringLiteral("MMC1.PlayDevice"),    QStringLiteral("MMC1.CloseDevice"),
                QStringLiteral("MMC1.SetFile()")};
    }

    static QString say(const QString& text) { return QStringLiteral("DSS.SayText(%1)").arg(text); }
};
