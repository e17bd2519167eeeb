// An alarm that comes due with no audio server to play it: the built program, under a
// faked clock on a real X server and a private session bus, shows it as a desktop notice,
// or in a message box when no notification service answers either.
// Alarms missed while it was not running are a notice at the start.
#include "horvikrun.h"
#include "notificationserver.h"
#include "sessionbus.h"

#include <QTest>

#include <ctime>

namespace {

const QByteArray kDue = "\"Jan 05, 2001 7:30\",\"\"\r\n";
// Timer2's first tick comes 20 s after the start, at 7:30:10.
const QDateTime kStart(QDate(2001, 1, 5), QTime(7, 29, 50));

} // namespace

class E2eNotices : public QObject
{
    Q_OBJECT

    SessionBus bus;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server (xvfb-run)");
        QVERIFY2(bus.isValid(), "dbus-daemon did not start: run scripts/setup");
        qputenv("TZ", "UTC");
        tzset();
    }

    void unplayedAlarmIsANotice()
    {
        NotificationServer server(bus.connect(QStringLiteral("notices")));
        QVERIFY(server.registered);
        HorvikRun run;
        QVERIFY(run.isValid());
        QVERIFY(run.writeFile(QStringLiteral("alarms"), kDue));
        QVERIFY(
            run.startShown(kStart, {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address}));
        // One notice comes with the chime, the next says it was not heard, in its place.
        QTRY_VERIFY_WITH_TIMEOUT(server.received.size() >= 2, 60000);
        QCOMPARE(server.received.constFirst().body,
                 QStringLiteral("Jan 05, 2001 7:30, without a voice message"));
        QCOMPARE(server.received.constFirst().actions,
                 (QStringList{"stop", "Stop", "snooze", "Snooze 10 minutes"}));
        const NotificationServer::Notice& notice = server.received.at(1);
        QCOMPARE(notice.replaces, 1u);
        QCOMPARE(notice.summary, QStringLiteral("Alarm"));
        QVERIFY2(notice.body.startsWith(
                     QLatin1String("Jan 05, 2001 7:30, without a voice message. Not heard")),
                 qPrintable(notice.body));
        QCOMPARE(notice.urgency(), 2);
        // Told, and kept for when sound works: the alarm stays in the store, and no box
        // was needed.
        QCOMPARE(run.readFile(QStringLiteral("alarms")), kDue);
        QCOMPARE(server.received.size(), 2);
        QVERIFY(VisibleWindowsNamed(QStringLiteral("Horvik")).isEmpty());
        QVERIFY(run.closeCleanly());
    }

    // The start-up's question counted two alarms missed while Horvik was not running; the
    // desktop is told the same count. The alarm still to come is not among them.
    void missedAlarmsAtStartAreANotice()
    {
        // The service's name stays with the connection of the test before.
        NotificationServer server(bus.connect(QStringLiteral("notices")));
        QVERIFY(server.registered);
        HorvikRun run;
        QVERIFY(run.isValid());
        QVERIFY(run.writeFile(QStringLiteral("alarms"), "\"Jan 04, 2001 8:15\",\"\"\r\n" + kDue +
                                                            "\"Jan 06, 2001 9:00\",\"\"\r\n"));
        QVERIFY(run.startShown(kStart.addSecs(60),
                               {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address}));
        QTRY_VERIFY_WITH_TIMEOUT(!server.received.isEmpty(), 60000);
        const NotificationServer::Notice& notice = server.received.constFirst();
        QCOMPARE(notice.summary, QStringLiteral("Missed alarms"));
        QCOMPARE(notice.body, QStringLiteral("2 alarms came due while Horvik was not running."));
        QVERIFY(run.closeCleanly());
    }

    void noNotificationServiceShowsABox()
    {
        HorvikRun run;
        QVERIFY(run.isValid());
        QVERIFY(run.writeFile(QStringLiteral("alarms"), kDue));
        QVERIFY(
            run.startShown(kStart, {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address}));
        QVERIFY(AnswerMessageBox(QStringLiteral("Horvik"), 60000));
        // Not heard: kept until sound works.
        QCOMPARE(run.readFile(QStringLiteral("alarms")), kDue);
        QVERIFY(run.closeCleanly());
    }
};

QTEST_MAIN(E2eNotices)
#include "tst_e2e_notices.moc"
