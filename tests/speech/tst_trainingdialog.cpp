#include "flitesynthesizer.h"
#include "grammar.h"
#include "modalwatch.h"
#include "pocketsphinxrecognizer.h"
#include "recognitionoptions.h"
#include "soundcheck.h"
#include "testdirs.h"
#include "trainingdialog.h"
#include "trainingscript.h"
#include "utterance.h"
#include "voicestore.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

std::unique_ptr<PocketSphinxRecognizer> MakeRecognizer(const QString& dir)
{
    PocketSphinxRecognizer::Options o;
    o.seed = 1;
    o.useMicrophone = false; // the session itself records; nothing else listens
    o.settingsPath = dir + "/recognition.ini";
    o.voiceDir = dir + "/voice";
    return std::make_unique<PocketSphinxRecognizer>(o);
}

// Starts the recognizer afresh, as at the program's start, and waits until it has said how
// the stored voice loaded.
bool Restart(std::unique_ptr<PocketSphinxRecognizer>& recognizer, const QString& dir)
{
    recognizer.reset();
    recognizer = MakeRecognizer(dir);
    QSignalSpy loaded(recognizer.get(), &PocketSphinxRecognizer::VoiceLoaded);
    recognizer->LoadGrammarFile(BuiltProgramDir() + "/start.grm");
    recognizer->WaitIdle();
    return loaded.size() == 1 || loaded.wait(10000);
}

// A sentence as the microphone hears it: flite's male voice in a quiet room.
std::vector<qint16> Spoken(const QString& text, double gain = 1.0)
{
    FliteSynthesizer flite;
    flite.UseVoice(FliteSynthesizer::Rms);
    std::vector<qint16> audio = UtteranceAudio{300, 500, 40, 7}.Make(flite.Render(text).samples);
    for (qint16& s : audio)
        s = qint16(std::clamp(s * gain, -32768.0, 32767.0));
    return audio;
}

QPushButton* Button(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QString::fromLatin1(name));
}

QString Status(QWidget* w)
{
    return w->findChild<QLabel*>("statusLabel")->text();
}

// Records what the microphone hears while the given audio is played into it.
bool RecordInto(TrainingDialog& dialog, const std::vector<qint16>& audio)
{
    Button(&dialog, "recordButton")->click();
    if (!dialog.IsRecording() || !soundcheck::WriteToMic(audio))
        return false;
    // The pipe source delivers what was written, then nothing.
    const qsizetype want = qsizetype(audio.size());
    if (!QTest::qWaitFor([&] { return dialog.RecordedSamples() >= want; }, 15000))
        return false;
    Button(&dialog, "recordButton")->click();
    return !dialog.IsRecording();
}

} // namespace

class TestTrainingDialog : public QObject
{
    Q_OBJECT
private slots:
    // Every control is reached by keyboard and named for a screen reader.
    void controlsAreNamedAndKeyboardUsable()
    {
        QTemporaryDir dir;
        auto recognizer = MakeRecognizer(dir.path());
        TrainingDialog dialog(recognizer.get(), nullptr, {"help", "alarms"});
        for (const char* name : {"recordButton", "playButton", "nextButton", "closeButton"}) {
            QPushButton* b = Button(&dialog, name);
            QVERIFY2(b, name);
            QVERIFY2(!b->accessibleName().isEmpty(), name);
            QVERIFY2(b->focusPolicy() & Qt::TabFocus, name);
        }
        for (const char* name : {"recordButton", "playButton", "nextButton"})
            QVERIFY2(Button(&dialog, name)->text().contains('&'), name); // a mnemonic
        QCOMPARE(dialog.findChild<QLabel*>("sentenceLabel")->text(), QString("help"));
        QVERIFY(!Button(&dialog, "nextButton")->isEnabled()); // nothing is skipped
    }

    // A session driven through the test microphone: unfit recordings are refused with
    // a reason and asked again; when every sentence is done the transform is learnt,
    // taken up at once and after a restart, and "Forget my voice" removes it.
    void trainsThroughTheMicrophone()
    {
        QTemporaryDir dir;
        QString warning;
        const auto catchWarnings = [&warning] {
            return std::make_unique<ModalWatch>(
                [&warning](QWidget* w) {
                    if (auto* box = qobject_cast<QMessageBox*>(w))
                        warning = box->text();
                    CloseModal(w);
                },
                600000);
        };
        const std::optional<Grammar> start = Grammar::Load(BuiltProgramDir() + "/start.grm");
        QVERIFY(start);
        const QStringList sentences = TrainingSentences({*start}, 1).mid(0, 14);
        auto recognizer = MakeRecognizer(dir.path());
        const VoiceStore store = recognizer->Voice();
        {
            auto watch = catchWarnings();
            TrainingDialog dialog(recognizer.get(), nullptr, sentences);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));

            const std::vector<qint16> silence(16000, 0);
            QVERIFY(RecordInto(dialog, silence));
            QVERIFY2(Status(&dialog).contains("Nothing was heard"), qPrintable(Status(&dialog)));
            QVERIFY(!Button(&dialog, "nextButton")->isEnabled());
            QVERIFY(RecordInto(dialog, Spoken(sentences[0], 12.0)));
            QVERIFY2(Status(&dialog).contains("clipped"), qPrintable(Status(&dialog)));
            QVERIFY(!Button(&dialog, "nextButton")->isEnabled());
            QVERIFY(RecordInto(dialog, Spoken(sentences[0], 0.002)));
            QVERIFY2(Status(&dialog).contains("too quiet"), qPrintable(Status(&dialog)));

            QSignalSpy loaded(recognizer.get(), &PocketSphinxRecognizer::VoiceLoaded);
            for (int i = 0; i < sentences.size(); ++i) {
                QCOMPARE(dialog.CurrentSentence(), i);
                QVERIFY(RecordInto(dialog, Spoken(sentences[i])));
                QVERIFY2(Button(&dialog, "nextButton")->isEnabled(), qPrintable(Status(&dialog)));
                QVERIFY(Button(&dialog, "playButton")->isEnabled());
                Button(&dialog, "nextButton")->click();
            }
            QVERIFY2(loaded.wait(120000), qPrintable(warning));
            QCOMPARE(loaded.last().at(0).toBool(), true);
            QCOMPARE(loaded.last().at(1).toBool(), true);
            QVERIFY(recognizer->IsAdapted());
            QVERIFY(store.HasTransform());
            QVERIFY(QFileInfo::exists(store.LinePath())); // the line, beside it
            QCOMPARE(store.LineOffset(), 0.0);             // the common one
            QCOMPARE(QDir(store.RecordingsDir()).entryList({"*.wav"}).size(), sentences.size());
            QVERIFY(warning.isEmpty());
        }

        // After a restart the transform is loaded as the recognizer starts.
        QVERIFY(Restart(recognizer, dir.path()));
        QVERIFY(recognizer->IsAdapted());
        QSignalSpy loaded(recognizer.get(), &PocketSphinxRecognizer::VoiceLoaded);

        {
            RecognitionOptions options(recognizer.get(), nullptr);
            QPushButton* forget = Button(&options, "forgetButton");
            QVERIFY(forget && forget->isEnabled());
            QVERIFY(Button(&options, "trainButton"));
            loaded.clear();
            {
                auto watch = catchWarnings();
                forget->click();
            }
            QVERIFY(loaded.wait(10000));
            QVERIFY(warning.isEmpty());
            QVERIFY(!recognizer->IsAdapted());
            QVERIFY(!QFileInfo::exists(store.Dir()));
            QVERIFY(!forget->isEnabled());
            QVERIFY(!options.findChild<QLabel*>("voiceStatus"));
        }

        // A stored transform that does not load at start is said in the options.
        QVERIFY(QDir().mkpath(store.Dir()));
        QFile broken(store.TransformPath());
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("1\n3\n") > 0);
        broken.close();
        QVERIFY(Restart(recognizer, dir.path()));
        QVERIFY(!recognizer->IsAdapted());
        RecognitionOptions reopened(recognizer.get(), nullptr);
        QVERIFY(reopened.findChild<QLabel*>("voiceStatus"));
        QVERIFY(Button(&reopened, "forgetButton")->isEnabled());
    }
};

QTEST_MAIN(TestTrainingDialog)
#include "tst_trainingdialog.moc"
