#include "pocketsphinxrecognizer.h"
#include "recognitionoptions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

PocketSphinxRecognizer::Options OptionsIn(const QTemporaryDir& dir)
{
    PocketSphinxRecognizer::Options o;
    o.useMicrophone = false;
    o.warmUp = false;
    o.settingsPath = dir.filePath("recognition.ini");
    return o;
}

// Runs `act` on the dialog once it is shown by ShowRecognitionOptions.
void OnDialog(std::function<void(RecognitionOptions*)> act)
{
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<RecognitionOptions*>(w); d && d->isVisible())
                return act(d);
        QFAIL("the dialog is not shown");
    });
}

} // namespace

class TestRecognitionOptions : public QObject
{
    Q_OBJECT
private slots:
    void showsOverTheOwnerWithTheTitle()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        QWidget owner;
        owner.show();
        QString title;
        QWidget* parent = nullptr;
        bool modal = false;
        OnDialog([&](RecognitionOptions* d) {
            title = d->windowTitle();
            parent = d->parentWidget();
            modal = d->isModal();
            QVERIFY(d->findChild<QComboBox*>("deviceCombo"));
            QVERIFY(d->findChild<QProgressBar*>("levelBar"));
            QVERIFY(d->findChild<QSlider*>("strictnessSlider"));
            d->reject();
        });
        r.ShowRecognitionOptions(&owner, "Recognition options");
        QCOMPARE(title, QString("Recognition options"));
        QCOMPARE(parent, &owner);
        QVERIFY(modal);
    }

    // Without an audio server the list offers the default input only, and nothing breaks.
    void offersTheDefaultInputWithoutAServer()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        QStringList items;
        OnDialog([&](RecognitionOptions* d) {
            auto* combo = d->findChild<QComboBox*>("deviceCombo");
            for (int i = 0; i < combo->count(); ++i)
                items.append(combo->itemData(i).toString());
            d->reject();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        QCOMPARE(items, QStringList{QString()});
        QVERIFY(RecognitionOptions::InputDevices().isEmpty());
    }

    void okStoresTheChoicesInTheEnginesFile()
    {
        QTemporaryDir dir;
        {
            PocketSphinxRecognizer r(OptionsIn(dir));
            OnDialog([](RecognitionOptions* d) {
                d->findChild<QSlider*>("strictnessSlider")->setValue(80);
                d->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
            });
            r.ShowRecognitionOptions(nullptr, "Recognition options");
            QCOMPARE(r.Strictness(), 0.8);
        }
        QSettings stored(dir.filePath("recognition.ini"), QSettings::IniFormat);
        QCOMPARE(stored.value("strictness").toDouble(), 0.8);
        // A new engine starts with what was stored.
        PocketSphinxRecognizer again(OptionsIn(dir));
        QCOMPARE(again.Strictness(), 0.8);
    }

    void cancelChangesNothing()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        OnDialog([](RecognitionOptions* d) {
            d->findChild<QSlider*>("strictnessSlider")->setValue(10);
            d->reject();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        QCOMPARE(r.Strictness(), 0.5);
        QVERIFY(!QFile::exists(dir.filePath("recognition.ini")));
    }

    // A hand-edited file never breaks the engine: bad values fall back to the defaults.
    void badStoredValuesFallBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("strictness");
        QTest::newRow("not a number") << QByteArray("[General]\nstrictness=loud\n") << 0.5;
        QTest::newRow("too high") << QByteArray("[General]\nstrictness=7\n") << 1.0;
        QTest::newRow("negative") << QByteArray("[General]\nstrictness=-2\n") << 0.0;
        QTest::newRow("binary junk") << QByteArray("\x01\x02\xff[[=\n", 8) << 0.5;
    }
    void badStoredValuesFallBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(double, strictness);
        QTemporaryDir dir;
        QFile f(dir.filePath("recognition.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        PocketSphinxRecognizer r(OptionsIn(dir));
        QCOMPARE(r.Strictness(), strictness);
    }
};

QTEST_MAIN(TestRecognitionOptions)
#include "tst_recognitionoptions.moc"
