// What a screen reader finds in every window of Horvik: the accessibility tree as the
// desktop's accessibility bus (AT-SPI) hands it out, read by a separate program while the
// windows are open. Runs in a session of its own with that bus (tools/a11y-session.sh).
#include "alarmeditor.h"
#include "modalwatch.h"
#include "phraselistdialog.h"
#include "pocketsphinxrecognizer.h"
#include "recordingengines.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"
#include "windowmanager.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QDateTime kNow(QDate(2001, 1, 5), QTime(9, 0, 45));

struct Node
{
    int depth = 0;
    QString role;
    QString name;
    QString description;
    bool showing = false;
};

// Roles of the things a user reads or works: each must be named. Scroll bars and
// fillers are the toolkit's furniture, skipped by screen readers.
bool MustBeNamed(const QString& role)
{
    static const QStringList roles = {"push button", "toggle button", "radio button", "check box",
                                      "combo box",   "list",          "list item",    "page tab",
                                      "slider",      "progress bar",  "spin button",  "menu item",
                                      "text",        "label",         "window",       "dialog",
                                      "frame",       "alert",         "date editor"};
    return roles.contains(role);
}

// One reading of the program's whole tree, as the accessibility bus gives it.
QList<Node> ReadTree(QString* error)
{
    QList<Node> nodes;
    // The bus may need a moment to list a program that has just come up.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(HORVIK_A11Y_TREE),
                      QString::number(QCoreApplication::applicationPid())});
        // The windows must go on answering the reader: wait in an event loop.
        QEventLoop loop;
        QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&reader, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        if (reader.state() != QProcess::NotRunning)
            loop.exec();
        if (reader.state() != QProcess::NotRunning) {
            reader.kill();
            reader.waitForFinished();
            break;
        }
        *error = QString::fromUtf8(reader.readAllStandardError());
        if (reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0) {
            for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() >= 5)
                    nodes.append({f[0].toInt(), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]),
                                  QString::fromUtf8(f[3]), f[4] == "showing"});
            }
            return nodes;
        }
        QTest::qWait(200);
    }
    return nodes;
}

// The window (a child of the program's node) with this role and name, with all it holds.
QList<Node> Window(const QList<Node>& tree, const QString& role, const QString& name)
{
    QList<Node> window;
    for (qsizetype i = 0; i < tree.size(); ++i) {
        if (tree[i].depth != 1 || tree[i].role != role || tree[i].name != name)
            continue;
        window.append(tree[i]);
        for (qsizetype j = i + 1; j < tree.size() && tree[j].depth > 1; ++j)
            window.append(tree[j]);
        break;
    }
    return window;
}

QString Describe(const QList<Node>& nodes)
{
    QStringList lines;
    for (const Node& n : nodes)
        lines << QString(n.depth * 2, ' ') + n.role + " \"" + n.name + '"' +
                     (n.showing ? "" : " (hidden)");
    return lines.join('\n');
}

using Expected = QList<std::pair<QString, QString>>; // role, name

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

    ScratchProgramDir dir;
    RecordingEngines engines{kNow};
    std::unique_ptr<ShapedForm> form;

    // Reads the tree, finds the window and checks that every control a user can see in
    // it is named and that the expected ones are there by name.
    void Check(const QString& role, const QString& name, const Expected& expected)
    {
        QString error;
        const QList<Node> tree = ReadTree(&error);
        QVERIFY2(!tree.isEmpty(), qPrintable("the tree could not be read: " + error));
        const QList<Node> window = Window(tree, role, name);
        QVERIFY2(!window.isEmpty(),
                 qPrintable("no " + role + " \"" + name + "\" in\n" + Describe(tree)));
        QList<Node> unnamed;
        for (const Node& n : window)
            if (n.showing && MustBeNamed(n.role) && n.name.trimmed().isEmpty())
                unnamed.append(n);
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable("unnamed:\n" + Describe(unnamed) + "\nin\n" + Describe(window)));
        for (const auto& [r, n] : expected) {
            // Named captures: clang 14, which clang-tidy runs on, cannot capture a
            // structured binding.
            const bool found =
                std::any_of(window.begin(), window.end(), [&r = r, &n = n](const Node& node) {
                    return node.role == r && node.name == n;
                });
            QVERIFY2(found, qPrintable("no " + r + " \"" + n + "\" in\n" + Describe(window)));
        }
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Write(dir.file(QStringLiteral("Horvik.hlp")),
              "<html><body><h1>Horvik help</h1><p>Say what time is it.</p></body></html>");
        Write(dir.file(QStringLiteral("alarms")), Line(QStringLiteral("Jan 06, 2001 7:30")));
        form = std::make_unique<ShapedForm>(&engines.dss, &engines.dsr, &engines.mmc1,
                                            &engines.clock, dir.path());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Timer3Tick();
    }

    // The painted clock: its buttons in words, the time and the date as text.
    void theClock()
    {
        const QString time = form->findChild<QLabel*>("Label1")->text();
        const QString date = form->findChild<QLabel*>("Label2")->text();
        QCOMPARE(time, QStringLiteral("09:00"));
        Check("frame", "Quorvanta Horvik",
              {{"push button", "Help"},
               {"push button", "Close Horvik"},
               {"push button", "Alarms"},
               {"label", time},
               {"label", date}});
    }

    // What the clock says reaches a screen reader twice over: as the caption's text, and
    // as the description of the time display, where a reader on the time hears it.
    void whatTheClockSays()
    {
        QVERIFY(engines.dsr.hear(QStringLiteral("list alarms"), QStringLiteral("list alarms")));
        const QString said = QStringLiteral("Jan 06, 2001 7:30 no message,");
        QString error;
        const QList<Node> window = Window(ReadTree(&error), "frame", "Quorvanta Horvik");
        QVERIFY2(!window.isEmpty(), qPrintable(error));
        const auto has = [&](const QString& name, const QString& description) {
            return std::any_of(window.begin(), window.end(), [&](const Node& n) {
                return n.showing && n.role == QLatin1String("label") && n.name == name &&
                       (description.isNull() || n.description == description);
            });
        };
        QVERIFY2(has(said, QString()), qPrintable(Describe(window)));
        const QString time = form->findChild<QLabel*>("Label1")->text();
        QVERIFY2(has(time, said), qPrintable(Describe(window)));
    }

    // The clock's menu, opened with the menu key as the X server delivers it, is one of
    // the program's windows on the bus while it is open, with its commands as items.
    void theClockMenuOnTheBus()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->findChild<QWidget*>("Label1")->setFocus();
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Menu")});
        QTRY_VERIFY(form->menu()->isVisible());
        Check("popup menu", "Horvik",
              {{"menu item", "Tell the time"},
               {"menu item", "Alarms…"},
               {"menu item", "Options…"},
               {"menu item", "Recognition options…"},
               {"menu item", "Help"},
               {"menu item", "Quit"}});
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!form->menu()->isVisible());
        // Closed, it is gone from the program's windows.
        QString error;
        const QList<Node> tree = ReadTree(&error);
        QVERIFY2(!tree.isEmpty(), qPrintable(error));
        QVERIFY2(Window(tree, "popup menu", "Horvik").isEmpty(), qPrintable(Describe(tree)));
    }

    // A screen reader also meets the menu through the focus events of its items. What it
    // reads there is the toolkit's accessible interface of each item, looked at here
    // directly.
    void theClockMenu()
    {
        QMenu* menu = form->menu();
        menu->popup(form->mapToGlobal(QPoint(100, 100)));
        QTRY_VERIFY(menu->isVisible());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(iface);
        QStringList items;
        for (int i = 0; i < iface->childCount(); ++i)
            if (iface->child(i)->role() == QAccessible::MenuItem)
                items << iface->child(i)->text(QAccessible::Name);
        menu->hide();
        QCOMPARE(items, (QStringList{"Tell the time", "Alarms…", "Options…", "Recognition options…",
                                     "Stop the alarm", "Snooze 10 minutes", "Help", "Quit"}));
    }

    void theOptions()
    {
        ModalWatch watch([&](QWidget* modal) {
            Check("dialog", "Options",
                  {{"page tab", "Voice"},
                   {"page tab", "Clock"},
                   {"radio button", "Male"},
                   {"radio button", "Female"},
                   {"push button", "Recognition options"},
                   {"combo box", "Clock format"},
                   {"radio button", "Only when asked"},
                   {"radio button", "Every half hour"},
                   {"radio button", "Every hour"},
                   {"push button", "Save and Close"},
                   {"push button", "Cancel"}});
            CloseModal(modal);
        });
        form->Label1DblClick();
        QVERIFY(watch.seen);
    }

    // Both tabs of the editor, its sound panels, and the message box it can show.
    void theAlarmEditor()
    {
        ModalWatch watch([&](QWidget* modal) {
            Check("dialog", "Alarm",
                  {{"page tab", "New alarm"},
                   {"page tab", "Existing alarms"},
                   {"spin button", "Date"},
                   {"label", "Time:"},
                   {"combo box", "Hour"},
                   {"combo box", "Minute"},
                   {"push button", "Record"},
                   {"push button", "Play"},
                   {"push button", "Stop"},
                   {"push button", "Record voice message"},
                   {"push button", "Cancel voice message"},
                   {"push button", "Save"},
                   {"push button", "Ok"}});
            modal->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
            Check("dialog", "Alarm",
                  {{"list", "Alarms"},
                   {"list item", "Jan 06, 2001 7:30"},
                   {"push button", "Delete alarm"},
                   {"push button", "Delete voice"},
                   {"push button", "Record voice"},
                   {"push button", "Save voice"},
                   {"push button", "Close"}});
            modal->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(0);
            modal->findChild<QDateEdit*>("DTPicker1")->setDate(kNow.date().addDays(-1));
            ModalWatch box([&](QWidget* message) {
                Check("alert", "Horvik",
                      {{"label", "You can only set future alarms"}, {"push button", "OK"}});
                CloseModal(message);
            });
            modal->findChild<QPushButton*>("btnSave")->click();
            QVERIFY(box.seen);
            CloseModal(modal);
        });
        form->btnAlarmClick();
        QVERIFY(watch.seen);
    }

    void thePhraseList()
    {
        ModalWatch watch([&](QWidget* modal) {
            Check("dialog", "Words you can say",
                  {{"label", "You can say the following:"},
                   {"list", "Phrases you can say"},
                   {"list item", "what time is it?"},
                   {"push button", "OK"}});
            CloseModal(modal);
        });
        PhraseListDialog::ShowPhrases(form.get(), PhraseHandler::StartPhrases());
        QVERIFY(watch.seen);
    }

    void theRecognitionOptions()
    {
        QTemporaryDir scratch;
        PocketSphinxRecognizer::Options o;
        o.useMicrophone = false;
        o.warmUp = false;
        o.settingsPath = scratch.filePath("recognition.ini");
        PocketSphinxRecognizer recognizer(o);
        ModalWatch watch([&](QWidget* modal) {
            Check("dialog", "Recognition options",
                  {{"combo box", "Input device"},
                   {"progress bar", "Input level"},
                   {"slider", "Rejection of other sounds"},
                   {"push button", "OK"},
                   {"push button", "Cancel"}});
            CloseModal(modal);
        });
        recognizer.ShowRecognitionOptions(form.get(), QStringLiteral("Recognition options"));
        QVERIFY(watch.seen);
    }

    void theHelp()
    {
        form->ShowHelpContents();
        QVERIFY(form->helpWindow() && form->helpWindow()->isVisible());
        Check("frame", "Horvik Help", {{"label", "Horvik help"}});
        form->helpWindow()->close();
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility_x11.moc"
