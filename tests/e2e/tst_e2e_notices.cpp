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
        QTRY_VERIFY_WITH_TIMEOUT(!server.received.isEmpty(), 60000);
        const NotificationServer::Notice& notice = server.received.constFirst();
        QCOMPARE(notice.summary, QStringLiteral("Alarm"));
        QVERIFY2(notice.body.startsWith(
                     QLatin1String("Jan 05, 2001 7:30, without a voice message. Horvik could "
                                   "not play it")),
                 qPrintable(notice.body));
        QCOMPARE(notice.urgency(), 2);
        // Told, and done with: the alarm has left the store, and no box was needed.
        QTRY_COMPARE_WITH_TIMEOUT(run.readFile(QStringLiteral("alarms")), QByteArray(), 10000);
        QCOMPARE(server.received.size(), 1);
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
        QCOMPARE(run.readFile(QStringLiteral("alarms")), QByteArray());
        QVERIFY(run.closeCleanly());
    }
};

QTEST_MAIN(E2eNotices)
#include "tst_e2e_notices.moc"
