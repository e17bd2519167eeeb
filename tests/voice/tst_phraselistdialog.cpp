/*
 * Tests the phrase list dialog alone, for layout and refilling, and then opened by voice through a
 * PhraseHandler callback that calls ShowPhrases. That call returns only once the dialog is closed,
 * so the last test queues a zero-delay timer before each phrase that opens it. The timer's lambda
 * runs inside the dialog's event loop, records what it sees in a Seen and closes the dialog. The
 * checks follow once the loop has ended.
 */
#include "phraselistdialog.h"
#include "voicefixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// topLevelWidgets includes hidden windows, so a count of 0 means the dialog was destroyed, not
// just hidden.
QList<PhraseListDialog*> OpenPhraseLists()
{
    QList<PhraseListDialog*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PhraseListDialog*>(w); d && d->objectName() == "frmSay")
            open.append(d);
    return open;
}

// Closes any dialog left open (a second frmSay, or a failed check), so the test ends
// instead of waiting, and counts what it had to close.
struct Watchdog
{
    QTimer timer;
    int closed = 0;
    Watchdog()
    {
        // The timer repeats, so nested dialogs are closed one per tick, the active one first.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ++closed;
                w->close();
            }
        });
        timer.start(3000);
    }
};

QStringList Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

// What a test saw while frmSay was up; the dialog is closed whatever it saw, so a
// failing check never leaves the test waiting in the dialog's loop.
struct Seen
{
    // The defaults fail the checks: if the lambda never finds a dialog, openCount stays 0 where 1
    // is expected.
    int openCount = 0;
    QStringList items;
    bool modal = false;
    QWidget* owner = nullptr;
    QStringList spokenMeanwhile;
};
} // namespace

class TestPhraseListDialog : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void fillReplacesTheContents();
    void shownModallyFreshEachTimeAndNeverTwice();
};

void TestPhraseListDialog::layout()
{
    QWidget owner;
    PhraseListDialog d(&owner);
    QCOMPARE(d.objectName(), QStringLiteral("frmSay"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Words you can say"));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(d.minimumSize(), QSize(261, 176));
    QCOMPARE(d.maximumSize(), QSize(261, 176));
    QCOMPARE(d.parentWidget(), &owner);
    QVERIFY(d.isWindow());
    QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    auto* label = d.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* list = d.findChild<QListWidget*>(QStringLiteral("List1"));
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("OKButton"));
    // A failed QVERIFY returns from the test, so the lines below never use a null pointer.
    QVERIFY(label && list && ok);
    QCOMPARE(label->text(), QStringLiteral("You can say the following:"));
    QCOMPARE(label->geometry(), QRect(14, 4, 233, 19));
    QCOMPARE(list->geometry(), QRect(14, 26, 233, 108));
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    // Centred: 90 on the left, and 261 - (90 + 81) = 90 on the right.
    QCOMPARE(ok->geometry(), QRect(90, 144, 81, 25));
}

void TestPhraseListDialog::fillReplacesTheContents()
{
    PhraseListDialog d(nullptr);
    d.Fill({"what time is it?", "list alarms", "alarms", "help"});
    d.Fill({"yes", "no", "an unsorted zebra", "apple"});
    // Appending would give eight items, and sorting would put "an unsorted zebra" first.
    QCOMPARE(Items(d.findChild<QListWidget*>(QStringLiteral("List1"))),
             QStringList({"yes", "no", "an unsorted zebra", "apple"}));
}

void TestPhraseListDialog::shownModallyFreshEachTimeAndNeverTwice()
{
    QWidget owner;
    owner.show();
    VoiceFixture f;
    // Replaces the fixture's handler; its connection looks the handler up at each phrase, so the
    // new one gets them. The empty callbacks are tested before use.
    f.useCallbacks(
        {[&](const QStringList& texts) { PhraseListDialog::ShowPhrases(&owner, texts); }, {}, {}});
    f.dsr.StartListening();
    Watchdog watchdog;

    // First opening: OKButton closes it. Meanwhile the recognizer keeps listening: a
    // second "what can I say" does nothing, other phrases work as usual.
    Seen first;
    QTimer::singleShot(0, [&] {
        const QList<PhraseListDialog*> open = OpenPhraseLists();
        first.openCount = open.size();
        if (open.isEmpty())
            return;
        PhraseListDialog* d = open.first();
        first.items = Items(d->findChild<QListWidget*>(QStringLiteral("List1")));
        first.modal = d->isModal() && d->isVisible();
        first.owner = d->parentWidget();
        // These calls run while the outer hear is still waiting for the dialog to close.
        f.dsr.hear(QStringLiteral("what can I say"), QStringLiteral("what can I say"));
        f.dsr.hear(QStringLiteral("what can I say"), QStringLiteral("miss"));
        f.dsr.hear(QStringLiteral("what time is it"), QStringLiteral("what time is it"));
        // Counted again, now that the repeated requests have been heard.
        first.openCount = OpenPhraseLists().size();
        first.spokenMeanwhile = f.dss.spoken;
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
    });
    // Blocks until the lambda above clicks OKButton.
    f.dsr.hear(QStringLiteral("what can I say"), QStringLiteral("what can I say"));

    QCOMPARE(first.openCount, 1);
    QCOMPARE(first.items, QStringList({"what time is it?", "list alarms", "alarms", "help"}));
    QVERIFY(first.modal);
    QCOMPARE(first.owner, &owner);
    QCOMPARE(first.spokenMeanwhile, QStringList{"the time is 9:00"});
    QCOMPARE(OpenPhraseLists().size(), 0);

    // Next opening, during the missed-alarm question: fresh contents; closing the window
    // any other way unloads it too.
    Seen second;
    QTimer::singleShot(0, [&] {
        const QList<PhraseListDialog*> open = OpenPhraseLists();
        second.openCount = open.size();
        if (open.isEmpty())
            return;
        second.items = Items(open.first()->findChild<QListWidget*>(QStringLiteral("List1")));
        open.first()->close();
    });
    // No question was asked here; the topic "miss" alone makes HandlePhrase choose the yes/no
    // list.
    f.dsr.hear(QStringLiteral("what can I say"), QStringLiteral("miss"));

    QCOMPARE(second.openCount, 1);
    QCOMPARE(second.items, QStringList({"yes", "no"}));
    QCOMPARE(OpenPhraseLists().size(), 0);
    // Catches a second dialog too: it would block inside the nested hear until the watchdog closed
    // it, leaving the recount at 1.
    QCOMPARE(watchdog.closed, 0);
}

QTEST_MAIN(TestPhraseListDialog)
#include "tst_phraselistdialog.moc"
