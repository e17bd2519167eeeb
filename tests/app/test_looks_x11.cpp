// How Horvik's dialogs look on a desktop with a window manager: which buttons the
// manager gives them, and what a screenshot shows. With HORVIK_SCREENSHOTS set to a
// folder, each window is saved there as a picture for a person to look at.
#include "alarmeditor.h"
#include "calllog.h"
#include "fakeclock.h"
#include "form2.h"
#include "modalwatch.h"
#include "phraselistdialog.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

const QDateTime kNow(QDate(2001, 1, 5), QTime(9, 0, 45));

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(5000))
        return {};
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// The actions the window manager allows on a window, as it announces them.
QString AllowedActions(QWidget* w)
{
    return Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()),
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

    QProcess windowManager;
    ScratchProgramDir dir;
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock{kNow};
    std::unique_ptr<ShapedForm> form;

    // A dialog is fixed in size, so the window manager offers no maximise button for it.
    // Returns what is wrong, empty when nothing is.
    static QString NoMaximise(QWidget* dialog)
    {
        QString actions;
        QDeadlineTimer deadline(5000);
        while (!(actions = AllowedActions(dialog)).contains(QStringLiteral("ACTION_CLOSE")) &&
               !deadline.hasExpired())
            QTest::qWait(50);
        if (!actions.contains(QStringLiteral("ACTION_CLOSE")) ||
            actions.contains(QStringLiteral("MAXIMIZE")))
            return dialog->windowTitle() + QStringLiteral(": ") + actions;
        return {};
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(windowManager.waitForStarted(5000), "openbox is part of scripts/setup");
        QTRY_VERIFY_WITH_TIMEOUT(
            Run(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id")),
            10000);
        bool mapped = false;
        for (int attempt = 0; attempt < 5 && !mapped; ++attempt) {
            QWidget probe;
            probe.resize(50, 50);
            probe.show();
            mapped = QTest::qWaitForWindowExposed(&probe, 3000);
        }
        QVERIFY2(mapped, "the window manager never mapped a window");
        Write(dir.file(QStringLiteral("alarms")), Line(QStringLiteral("Jan 06, 2001 7:30")));
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Timer3Tick();
    }
    void cleanupTestCase()
    {
        form.reset();
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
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
            modal->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
            QTest::qWait(100);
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
            framesFit = page.contains(f1) && page.contains(f2) && !f1.intersects(f2);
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
        Form2 options(folder, &pending, &dsr, form.get());
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        const QString path = QDir::toNativeSeparators(folder + QStringLiteral("/horvik.ini"));
        int labelWidth = 0, pathWidth = -1;
        ModalWatch watch([&](QWidget* modal) {
            if (auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                QVERIFY(QTest::qWaitForWindowExposed(modal));
                labelWidth = label->contentsRect().width();
                pathWidth = label->fontMetrics().horizontalAdvance(path);
            }
            Shot(modal, QStringLiteral("pathmessage"));
            CloseModal(modal);
        });
        options.findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        QVERIFY(watch.seen);
        QVERIFY2(labelWidth >= pathWidth,
                 qPrintable(QStringLiteral("label %1, path %2").arg(labelWidth).arg(pathWidth)));
    }
};

QTEST_MAIN(TestLooksX11)
#include "test_looks_x11.moc"
