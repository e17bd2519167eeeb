// How Horvik's dialogs look on a desktop with a window manager: which buttons the
// manager gives them, and what a screenshot shows. With HORVIK_SCREENSHOTS set to a
// folder, each window is saved there as a picture for a person to look at.
#include "alarmeditor.h"
#include "form2.h"
#include "modalwatch.h"
#include "phraselistdialog.h"
#include "recordingengines.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"
#include "windowmanager.h"

#include <QAccessible>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

const QDateTime kNow(QDate(2001, 1, 5), QTime(9, 0, 45));

// The actions the window manager allows on a window, as it announces them.
QString AllowedActions(QWidget* w)
{
    return RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()),
                                             QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
}

// The window with its frame as the screen shows it; saved when asked for.
QImage Shot(QWidget* w, const QString& name)
{
    const QRect frame = w->frameGeometry();
    const QImage shot =
        w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    const QString folder = qEnvironmentVariable("HORVIK_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return shot;
}

} // namespace

class TestLooksX11 : public QObject
{
    Q_OBJECT

    WindowManager windowManager;
    ScratchProgramDir dir;
    RecordingEngines engines{kNow};
    std::unique_ptr<ShapedForm> form;

    // A dialog is fixed in size, so the window manager offers neither a maximise button
    // nor a resize for it. Returns what is wrong, empty when nothing is.
    static QString NoMaximise(QWidget* dialog)
    {
        QString actions;
        QDeadlineTimer deadline(5000);
        while (!(actions = AllowedActions(dialog)).contains(QStringLiteral("ACTION_CLOSE")) &&
               !deadline.hasExpired())
            QTest::qWait(50);
        if (!actions.contains(QStringLiteral("ACTION_CLOSE")) ||
            actions.contains(QStringLiteral("MAXIMIZE")) ||
            actions.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")))
            return dialog->windowTitle() + QStringLiteral(": ") + actions;
        return {};
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(windowManager.start(), "openbox (part of scripts/setup) never mapped a window");
        Write(dir.file(QStringLiteral("alarms")), Line(QStringLiteral("Jan 06, 2001 7:30")));
        form = std::make_unique<ShapedForm>(&engines.dss, &engines.dsr, &engines.mmc1,
                                            &engines.clock, dir.path());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Timer3Tick();
    }
    void cleanupTestCase() { form.reset(); }

    // The keys as the X server delivers them: the menu key and Shift+F10 open the
    // clock's menu once, and Escape closes it.
    void theMenuFromRealKeys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("menu key") << QStringLiteral("Menu");
        QTest::newRow("Shift+F10") << QStringLiteral("shift+F10");
    }
    void theMenuFromRealKeys()
    {
        QFETCH(QString, keys);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->findChild<QWidget*>("Label1")->setFocus();
        int shown = 0;
        struct Count : QObject
        {
            int* n;
            explicit Count(int* n) : n(n) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                *n += e->type() == QEvent::Show;
                return false;
            }
        } count(&shown);
        form->menu()->installEventFilter(&count);
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        QTRY_VERIFY(form->menu()->isVisible());
        Shot(form->menu(), QStringLiteral("menu"));
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!form->menu()->isVisible());
        form->menu()->removeEventFilter(&count);
        QCOMPARE(shown, 1);
        QVERIFY(form->isVisible());
    }

    // A caption of two lines stays inside the clock's outline, clear of the time.
    void theSpokenCaption()
    {
        form->DSS()->SayText(QStringLiteral("you missed 2alarms, will you like to hear them ?"));
        auto* caption = form->findChild<QLabel*>(QStringLiteral("Caption"));
        QVERIFY(caption && caption->isVisible());
        QVERIFY(caption->height() > caption->fontMetrics().lineSpacing());
        QCOMPARE(form->windowRegion().intersected(caption->geometry()),
                 QRegion(caption->geometry()));
        QVERIFY(!caption->geometry().intersects(form->findChild<QLabel*>("Label1")->geometry()));
        QVERIFY(!caption->geometry().intersects(form->findChild<QWidget*>("Command2")->geometry()));
        Shot(form.get(), QStringLiteral("caption"));
        caption->hide();
    }

    // Checks run inside the dialogs' own event loops record what they find; the dialogs
    // are closed whatever they find.
    void theEditor()
    {
        QString editorFrame, boxFrame;
        int labelLine = -1, listLine = -1;
        bool boxSeen = false;
        int boxWidth = 0, titleWidth = 0;
        bool statusFits = false;
        ModalWatch watch([&](QWidget* modal) {
            if (QTest::qWaitForWindowExposed(modal))
                editorFrame = NoMaximise(modal);
            Shot(modal, QStringLiteral("editor"));
            // The "Time:" label's text sits on the line of its lists' text.
            auto* label = modal->findChild<QLabel*>("Label1");
            auto* hours = modal->findChild<QComboBox*>("Combo1");
            labelLine = label->mapTo(modal, label->contentsRect().center()).y();
            listLine = hours->mapTo(modal, hours->rect().center()).y();
            // While recording, the panel shows "Recording" and the elapsed time with the
            // level meter beside them.
            auto* panel = modal->findChild<QWidget*>("MM");
            auto* status = panel->findChild<QLabel*>("statusLabel");
            auto* meter = panel->findChild<QWidget*>("levelMeter");
            status->setText(QStringLiteral("Recording 0:00"));
            meter->setVisible(true);
            QApplication::processEvents();
            Shot(modal, QStringLiteral("recording"));
            statusFits = !status->geometry().intersects(meter->geometry()) &&
                         status->contentsRect().width() >=
                             status->fontMetrics().horizontalAdvance(status->text()) &&
                         panel->rect().contains(meter->geometry());
            meter->setVisible(false);
            status->clear();
            // The shortest message box, over it: a row chosen, then unchosen.
            modal->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
            auto* list = modal->findChild<QListWidget*>("List1");
            list->setCurrentRow(0);
            list->clearSelection();
            ModalWatch box([&](QWidget* message) {
                if (QTest::qWaitForWindowExposed(message)) {
                    boxFrame = NoMaximise(message);
                    boxWidth = message->width();
                    titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                                     .horizontalAdvance(message->windowTitle());
                }
                Shot(message, QStringLiteral("messagebox"));
                CloseModal(message);
            });
            modal->findChild<QPushButton*>("Command1")->click();
            boxSeen = box.seen;
            CloseModal(modal);
        });
        form->btnAlarmClick();
        QVERIFY(watch.seen);
        QVERIFY(boxSeen);
        QVERIFY2(editorFrame.isEmpty(), qPrintable(editorFrame));
        QVERIFY2(boxFrame.isEmpty(), qPrintable(boxFrame));
        QVERIFY(statusFits);
        // Room beside the title for the manager's icon and three buttons.
        QVERIFY2(boxWidth >= titleWidth + 4 * 24,
                 qPrintable(QStringLiteral("box %1, title %2").arg(boxWidth).arg(titleWidth)));
        QVERIFY2(std::abs(labelLine - listLine) <= 1,
                 qPrintable(QStringLiteral("label %1, lists %2").arg(labelLine).arg(listLine)));
    }

    void thePhraseList()
    {
        QString frame = QStringLiteral("not shown");
        ModalWatch watch([&](QWidget* modal) {
            if (QTest::qWaitForWindowExposed(modal))
                frame = NoMaximise(modal);
            Shot(modal, QStringLiteral("phraselist"));
            CloseModal(modal);
        });
        PhraseListDialog::ShowPhrases(form.get(), PhraseHandler::StartPhrases());
        QVERIFY(watch.seen);
        QVERIFY2(frame.isEmpty(), qPrintable(frame));
    }

    void theOptions()
    {
        QString frame = QStringLiteral("not shown");
        bool sameFont = false, wideEnough = false, framesFit = false;
        ModalWatch watch([&](QWidget* modal) {
            if (QTest::qWaitForWindowExposed(modal))
                frame = NoMaximise(modal);
            auto* tabs = modal->findChild<QTabWidget*>("SSTab1");
            tabs->setCurrentIndex(1);
            const bool pageShown = QTest::qWaitFor([tabs] { return tabs->widget(1)->isVisible(); });
            Shot(modal, QStringLiteral("options"));
            // The pattern list in the dialog's own font, wide enough for the longest
            // pattern, and the frames within their tab and apart.
            auto* combo = modal->findChild<QComboBox*>("Combo1");
            sameFont = combo->font() == modal->font();
            wideEnough = combo->width() >= combo->sizeHint().width();
            const QRect page =
                combo->window()->findChild<QWidget*>("Frame1")->parentWidget()->rect();
            const QRect f1 = modal->findChild<QWidget*>("Frame1")->geometry();
            const QRect f2 = modal->findChild<QWidget*>("Frame2")->geometry();
            framesFit = pageShown && page.contains(f1) && page.contains(f2) && !f1.intersects(f2);
            CloseModal(modal);
        });
        form->Label1DblClick();
        QVERIFY(watch.seen);
        QVERIFY2(frame.isEmpty(), qPrintable(frame));
        QVERIFY(sameFont);
        QVERIFY(wideEnough);
        QVERIFY(framesFit);
    }

    // A message that names a file keeps the path on one line, however long it is.
    void aPathIsNeverBroken()
    {
        const QString folder =
            dir.file(QStringLiteral("a-folder-with-a-rather-long-name/and-another-one-inside-it"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/horvik.ini")));
        Form2Pending pending;
        Form2 options(folder, &pending, &engines.dsr, form.get());
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        const QString path = QDir::toNativeSeparators(folder + QStringLiteral("/horvik.ini"));
        int labelWidth = 0, pathWidth = -1;
        QString spoken;
        ModalWatch watch([&](QWidget* modal) {
            if (auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                QVERIFY(QTest::qWaitForWindowExposed(modal));
                labelWidth = label->contentsRect().width();
                pathWidth = label->fontMetrics().horizontalAdvance(path);
                // A screen reader gets the words, not the markup.
                if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label))
                    spoken = read->text(QAccessible::Name);
            }
            Shot(modal, QStringLiteral("pathmessage"));
            CloseModal(modal);
        });
        options.findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QVERIFY(watch.seen);
        QVERIFY2(spoken.contains(path) && !spoken.contains(QLatin1Char('<')), qPrintable(spoken));
        QVERIFY2(labelWidth >= pathWidth,
                 qPrintable(QStringLiteral("label %1, path %2").arg(labelWidth).arg(pathWidth)));
    }
};

QTEST_MAIN(TestLooksX11)
#include "tst_looks_x11.moc"
