// What the clock says can also be read: each spoken text shows on the clock for a while,
// and the time display's accessible description carries it for a screen reader.
#include "captionlabel.h"
#include "recordingengines.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

// The fixed date the alarms below are set around: Jan 04 is already missed and Jan 06 still to
// come.
const QDate kToday(2001, 1, 5);

// A form with its own devices, clock and program directory. The engines are a base class and the
// form is the last member, so the form goes first on destruction and its pointers stay valid until
// then.
struct TalkingClock : RecordingEngines
{
    ScratchProgramDir dir;
    std::unique_ptr<ShapedForm> form;

    TalkingClock(const QTime& now, const QByteArray& alarms = {}, const QByteArray& ini = {})
        : RecordingEngines(QDateTime(kToday, now))
    {
        // The files go in before the form is made, so that they are there whenever it reads them.
        // The alarms file is written even when empty; without ini text there is no horvik.ini at
        // all.
        Write(dir.file(QStringLiteral("alarms")), alarms);
        if (!ini.isEmpty())
            Write(dir.file(QStringLiteral("horvik.ini")), ini);
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        form->show();
    }
    CaptionLabel* caption() { return form->findChild<CaptionLabel*>(QStringLiteral("Caption")); }
    QLabel* time() { return form->findChild<QLabel*>(QStringLiteral("Label1")); }
};

// Asks the accessibility interface, as a screen reader does, and not the widget's own properties.
// The marker for a missing interface matches no expected text, so the comparison fails and shows
// why.
QString AccessibleText(QWidget* w, QAccessible::Text which)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(which) : QStringLiteral("<no interface>");
}

const QString kTimeDescription =
    QStringLiteral("The time. Enter opens the options; the menu key shows all commands.");

} // namespace

class TestSpokenCaption : public QObject
{
    Q_OBJECT
private slots:
    // Month names in dates depend on the locale; fixing it keeps the expected texts the same
    // whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Every kind of answer the clock speaks, reached the way a user reaches it.
    void eachSpokenAnswerIsShown_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QByteArray>("alarms");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("shown");
        // What was said, when more than the caption's two lines hold.
        QTest::addColumn<QString>("spoken");
        const QByteArray tomorrow = Line(QStringLiteral("Jan 06, 2001 7:30"));
        const QByteArray missed = Line(QStringLiteral("Jan 04, 2001 7:30"));
        QTest::newRow("the time") << QTime(9, 0, 45) << QByteArray() << QByteArray()
                                  << "what time is it?"
                                  << "what time is it"
                                  << "the time is 9:00" << QString();
        QTest::newRow("no alarms") << QTime(9, 0) << QByteArray() << QByteArray() << "list alarms"
                                   << "list alarms"
                                   << "You have no alarms." << QString();
        QTest::newRow("the alarm list") << QTime(9, 0) << tomorrow << QByteArray() << "list alarms"
                                        << "list alarms"
                                        << "Jan 06, 2001 7:30 no message," << QString();
        // No words and no topic: the clock asks this by itself, because the alarm of Jan 04 lies
        // before its date of Jan 05.
        QTest::newRow("the missed-alarm question")
            << QTime(9, 0) << missed << QByteArray() << QString() << QString()
            << "you missed 1alarm, will you like to hear it ?" << QString();
        // Two texts are said here, the question and then the answer; the caption has room only for
        // the newer one, so shown and spoken differ.
        QTest::newRow("the answer yes")
            << QTime(9, 0) << missed << QByteArray() << "yes"
            << "miss"
            << "Jan 04, 2001 7:30 no message,"
            << "you missed 1alarm, will you like to hear it ? Jan 04, 2001 7:30 no message,";
        // Two seconds into the hour still counts, and the text carries no seconds.
        QTest::newRow("the hourly announcement")
            << QTime(10, 0, 2) << QByteArray() << QByteArray("\"saytime\",\"3\"\r\n") << QString()
            << QString() << "10:00" << QString();
    }
    void eachSpokenAnswerIsShown()
    {
        QFETCH(QTime, now);
        QFETCH(QByteArray, alarms);
        QFETCH(QByteArray, ini);
        QFETCH(QString, words);
        QFETCH(QString, topic);
        QFETCH(QString, shown);
        QFETCH(QString, spoken);
        TalkingClock c(now, alarms, ini);
        QVERIFY(QTest::qWaitForWindowExposed(c.form.get()));
        c.form->Timer3Tick();
        if (!topic.isEmpty())
            QVERIFY(c.dsr.hear(words, topic));

        // The recorded texts are joined with single spaces, as the caption joins them, so one
        // string can serve both checks; an empty spoken column stands for the shown text.
        QCOMPARE(c.dss.spoken.join(QLatin1Char(' ')), spoken.isEmpty() ? shown : spoken);
        CaptionLabel* caption = c.caption();
        QVERIFY(caption && caption->isVisible());
        QCOMPARE(caption->text(), shown);
        QCOMPARE(AccessibleText(caption, QAccessible::Name), shown);
        QCOMPARE(AccessibleText(c.time(), QAccessible::Description), shown);
        // The time itself stays in view, and the caption is on the clock, in its colour.
        QVERIFY(!caption->geometry().intersects(c.time()->geometry()));
        QVERIFY(c.form->rect().contains(caption->geometry()));
        const QImage window = c.form->grab().toImage();
        const QRect at = caption->geometry();
        QCOMPARE(window.pixelColor(at.left() + 1, at.top() + 1), QColor(255, 255, 170));
    }

    // After its time the caption goes, and the time is described as before.
    void theCaptionGoesAfterItsTime()
    {
        TalkingClock c(QTime(9, 0));
        QCOMPARE(AccessibleText(c.time(), QAccessible::Description), kTimeDescription);
        QVERIFY(c.dsr.hear(QStringLiteral("list alarms"), QStringLiteral("list alarms")));
        CaptionLabel* caption = c.caption();
        QVERIFY(caption->isVisible());
        // The time depends on the text, so it is asked of CaptionLabel while the text is still
        // there. The extra 10 seconds are only for a slow machine; the wait ends as soon as the
        // caption is hidden.
        const int shownFor = CaptionLabel::ShowMilliseconds(caption->text());
        QTRY_VERIFY_WITH_TIMEOUT(!caption->isVisible(), shownFor + 10000);
        QCOMPARE(AccessibleText(c.time(), QAccessible::Description), kTimeDescription);
        // The next text starts a caption of its own.
        c.form->phraseHandler()->TellTime();
        QVERIFY(caption->isVisible());
        // Only the new text: "You have no alarms." went with the old caption and is not joined to
        // it.
        QCOMPARE(caption->text(), QStringLiteral("the time is 9:00"));
    }

    // While the clock loads its window is not shown yet: what is said then still adds up.
    void textsBeforeTheWindowShowsAreKept()
    {
        TalkingClock c(QTime(9, 0));
        c.form->hide();
        // Said through the form's DSS(), not the recorder given to its constructor: the caption
        // follows what is said on this path.
        c.form->DSS()->SayText(QStringLiteral("Jan 06, 2001 7:30"));
        c.form->DSS()->SayText(QStringLiteral("no message,"));
        QCOMPARE(c.caption()->text(), QStringLiteral("Jan 06, 2001 7:30 no message,"));
        c.form->show();
        // A child counts as visible only once its window is shown, so this could not be asked
        // before show().
        QVERIFY(c.caption()->isVisible());
    }

    // Texts said one after another join; when two lines are full the oldest give way,
    // and the newest is always there whole.
    void theNewestTextsAreKept()
    {
        TalkingClock c(QTime(9, 0));
        QVERIFY(QTest::qWaitForWindowExposed(c.form.get()));
        CaptionLabel* caption = c.caption();
        const int oneLine = caption->height();
        // Three alarms of two texts each. Joined with spaces they make 90 characters, more than
        // the two lines hold, so the first has to go.
        const QStringList texts = {"Jan 06, 2001 7:30", "no message,",        "Jan 07, 2001 8:45",
                                   "no message,",       "Jan 08, 2001 19:05", "no message,"};
        for (const QString& t : texts)
            c.form->DSS()->SayText(t);
        // Shortening touches the caption alone: the synthesizer still gets all six texts, in
        // order.
        QCOMPARE(c.dss.spoken, texts);
        QVERIFY2(caption->text().endsWith(QStringLiteral("Jan 08, 2001 19:05 no message,")),
                 qPrintable(caption->text()));
        QVERIFY2(!caption->text().startsWith(texts.first()), qPrintable(caption->text()));
        QVERIFY(caption->height() > oneLine);
        QVERIFY(caption->height() <= 2 * caption->fontMetrics().lineSpacing() + 2);
        // The bottom edge stays level with Label2's, so a second line makes the caption grow
        // upwards.
        QCOMPARE(caption->geometry().bottom(),
                 c.form->findChild<QLabel*>(QStringLiteral("Label2"))->geometry().bottom());
        QCOMPARE(AccessibleText(c.time(), QAccessible::Description), caption->text());
    }
};

QTEST_MAIN(TestSpokenCaption)
#include "tst_spokencaption.moc"
