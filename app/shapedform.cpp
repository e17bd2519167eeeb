#include "shapedform.h"

#include "accessibility.h"
#include "alarmeditor.h"
#include "alarmwatcher.h"
#include "artwork.h"
#include "captionlabel.h"
#include "clock.h"
#include "helpwindow.h"
#include "outline.h"
#include "phraselistdialog.h"
#include "picturebutton.h"
#include "programdir.h"
#include "shownsynthesizer.h"
#include "speechrecognizer.h"
#include "storefailure.h"
#include "timelabel.h"
#include "timetick.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "speechsynthesizer.h"

namespace {

QLabel* PlaceLabel(QLabel* label, const char* name, const QRect& geometry, const QFont& font,
                   const QColor& background)
{
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
    return label;
}

QPushButton* MakeSmallButton(QWidget* parent, const char* name, const QString& caption, int x)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, 4, 13, 13);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7.0);
    font.setBold(true);
    button->setFont(font);
    button->setFocusPolicy(Qt::TabFocus);
    // At 13 pixels a styled push button has no room for its caption: draw it flat.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgb(58, 74, 160); border: 1px solid "
        "rgb(14, 18, 56); border-radius: 3px; padding: 0px; }"
        "QPushButton:hover { background: rgb(82, 100, 190); }"
        "QPushButton:pressed { background: rgb(24, 30, 84); }"
        // Yellow on dark blue: the focus is plain to see at this size.
        "QPushButton:focus { border: 2px solid rgb(255, 214, 0); }"));
    return button;
}

// Where the help window first opens: beside the clock rather than over it (right, left,
// below or above, the first that fits the clock's screen).
QPoint BesideTheClock(const QRect& clock, const QSize& size, const QRect& screen)
{
    const QPoint tries[] = {{clock.right() + 8, clock.top()},
                            {clock.left() - 8 - size.width(), clock.top()},
                            {clock.left(), clock.bottom() + 8},
                            {clock.left(), clock.top() - 8 - size.height()}};
    for (const QPoint& at : tries) {
        const QRect placed(at, size);
        if (screen.isEmpty() || screen.contains(placed))
            return at;
    }
    return screen.topLeft();
}

} // namespace

ShapedForm::ShapedForm(SpeechSynthesizer* DSS, SpeechRecognizer* DSR, WaveDevice* MMC1,
                       Clock* clock, QString programDirectory, QString stateDirectory,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), engines{DSS, DSR, MMC1}, now(clock),
      dir(std::move(programDirectory)),
      state(stateDirectory.isEmpty() ? dir : std::move(stateDirectory)), table(state),
      missed(*clock)
{
    InstallAccessibility();
    setObjectName(QStringLiteral("ShapedForm"));
    setWindowTitle(QStringLiteral("Quorvanta Horvik"));
    setWindowIcon(PaintClockIcon());
    setFixedSize(286, 195);
    move(177, 142);

    Command2 = MakeSmallButton(this, "Command2", QStringLiteral("?"), 134);
    Command1 = MakeSmallButton(this, "Command1", QStringLiteral("X"), 150);
    Command2->setToolTip(QStringLiteral("Help"));
    Command1->setToolTip(QStringLiteral("Close Horvik"));
    // A screen reader says the glyphs "question mark" and "X": give the buttons words.
    Command2->setAccessibleName(QStringLiteral("Help"));
    Command2->setAccessibleDescription(QStringLiteral("Opens Horvik's help"));
    Command1->setAccessibleName(QStringLiteral("Close Horvik"));
    Command1->setAccessibleDescription(QStringLiteral("Ends the program"));
    btnAlarm = new PictureButton(this);
    btnAlarm->setObjectName(QStringLiteral("btnAlarm"));
    btnAlarm->setGeometry(134, 102, 26, 21);
    btnAlarm->setToolTip(QStringLiteral("Alarms"));
    btnAlarm->setAccessibleName(QStringLiteral("Alarms"));
    btnAlarm->setAccessibleDescription(QStringLiteral("Opens the alarm editor"));

    // Tahoma and MS Sans Serif are not on Linux: DejaVu Sans Condensed is as narrow as
    // Tahoma, and its bold reads well at the date's small size.
    QFont timeFont(QStringLiteral("DejaVu Sans"));
    timeFont.setStretch(QFont::Condensed);
    timeFont.setPointSize(18);
    timeFont.setBold(true);
    timeFont.setItalic(true);
    QFont dateFont(QStringLiteral("DejaVu Sans"));
    dateFont.setStretch(QFont::Condensed);
    dateFont.setPointSizeF(8.25);
    dateFont.setBold(true);
    Label1 = PlaceLabel(new TimeLabel(this), "Label1", QRect(66, 56, 161, 35), timeFont,
                        QColor(128, 128, 255));
    Label2 = PlaceLabel(new QLabel(this), "Label2", QRect(72, 32, 153, 15), dateFont,
                        QColor(128, 255, 128));
    Label1->installEventFilter(this);
    Label2->installEventFilter(this);
    // The labels' texts are their accessible names: the time and the date are read as
    // they are shown.
    Label1->setAccessibleDescription(
        QStringLiteral("The time. Enter opens the options; the menu key shows all commands."));
    Label2->setAccessibleDescription(QStringLiteral("The date"));
    // What Horvik says is also shown, over the date, and told to a screen reader.
    Caption = new CaptionLabel(Label2->geometry(), Label1, this);
    Caption->setObjectName(QStringLiteral("Caption"));
    Caption->setFont(dateFont);
    QPalette captionColours = Caption->palette();
    captionColours.setColor(QPalette::Window, QColor(255, 255, 170));
    captionColours.setColor(QPalette::WindowText, Qt::black);
    Caption->setPalette(captionColours);
    if (engines.DSS) {
        shownDSS = std::make_unique<ShownSynthesizer>(
            *engines.DSS, [this](const QString& text) { Caption->Show(text); });
        engines.DSS = shownDSS.get();
    }

    // "X" comes last, so Tab then Space can never quit by surprise.
    setTabOrder(Command2, btnAlarm);
    setTabOrder(btnAlarm, Label1);
    setTabOrder(Label1, Command1);

    BuildClockMenu();

    connect(Command1, &QPushButton::clicked, this, &ShapedForm::Command1Click);
    connect(Command2, &QPushButton::clicked, this, &ShapedForm::Command2Click);
    connect(btnAlarm, &PictureButton::clicked, this, &ShapedForm::btnAlarmClick);
    if (DSR)
        connect(DSR, &SpeechRecognizer::PhraseHeard, this, &ShapedForm::OnPhraseHeard);

    // The timers run from the window's creation; their ticks come once the load is done.
    const auto makeTimer = [this](const char* name, int interval, void (ShapedForm::*tick)()) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(name));
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, tick);
        timer->start();
        return timer;
    };
    Timer3 = makeTimer("Timer3", 1000, &ShapedForm::Timer3Tick);
    Timer1 = makeTimer("Timer1", 1000, &ShapedForm::Timer1Tick);
    Timer2 = makeTimer("Timer2", 20000, &ShapedForm::Timer2Tick);

    ApplyOutline();
    const LoadResult loaded = RunLoadStep(table, engines, *now, dir, state);
    settings = loaded.settings;
    if (loaded.missedPrompt > 0)
        missed.Asked(loaded.missedCount);
    if (table.damage().lines > 0 && !table.damage().keptBefore)
        TellStoreDamaged(this, table);

    if (engines.DSS && engines.DSR && engines.MMC1) {
        phrases = std::make_unique<PhraseHandler>(
            table, *engines.DSS, *engines.DSR, *engines.MMC1, *now, settings, missed, dir,
            PhraseHandler::Callbacks{
                [this](const QStringList& texts) { PhraseListDialog::ShowPhrases(this, texts); },
                [this] { ShowHelpContents(); }, [this] { TellStoreNotSaved(this, table); }});
        listeningCycle = std::make_unique<ListeningCycle>(*phrases, missed);
    }

    if (engines.MMC1) {
        watcher = std::make_unique<AlarmWatcher>(table, *engines.MMC1, *now);
        watcher->setChimePath(ProgramPath(dir, QStringLiteral("chimes.wav")));
        watcher->setStoreFailed([this] { TellStoreNotSaved(this, table); });
    }
}

ShapedForm::~ShapedForm()
{
    UnloadStep();
}

void ShapedForm::BuildClockMenu()
{
    clockMenu = new QMenu(this);
    clockMenu->setObjectName(QStringLiteral("clockMenu"));
    clockMenu->setAccessibleName(QStringLiteral("Horvik"));
    const auto add = [this](const char* name, const QString& text, auto handler) {
        QAction* action = clockMenu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    add("tellTimeAction", QStringLiteral("Tell the time"), [this] {
        if (phrases)
            phrases->TellTime();
    })->setEnabled(engines.DSS && engines.DSR && engines.MMC1);
    add("alarmsAction", QStringLiteral("Alarms…"), &ShapedForm::btnAlarmClick);
    add("optionsAction", QStringLiteral("Options…"), &ShapedForm::Label1DblClick);
    add("recognitionAction", QStringLiteral("Recognition options…"), [this] {
        if (engines.DSR)
            engines.DSR->ShowRecognitionOptions(this, QStringLiteral("Recognition options"));
    })->setEnabled(engines.DSR != nullptr);
    // Only while an alarm sounds.
    QAction* stop =
        add("stopAlarmAction", QStringLiteral("Stop the alarm"), [this] { StopAlarm(); });
    // Escape does the same (below); told as the menu's tip, not read out as its name.
    stop->setToolTip(QStringLiteral("Stops the sounding alarm; Escape on the clock does the same"));
    QAction* snooze =
        add("snoozeAction", QStringLiteral("Snooze 10 minutes"), [this] { SnoozeAlarm(); });
    connect(clockMenu, &QMenu::aboutToShow, this, [this, stop, snooze] {
        const bool sounding = watcher && watcher->sounding();
        stop->setEnabled(sounding);
        snooze->setEnabled(sounding);
    });
    clockMenu->addSeparator();
    add("helpAction", QStringLiteral("Help"), &ShapedForm::Command2Click);
    add("quitAction", QStringLiteral("Quit"), &ShapedForm::Command1Click);

    // Escape on the clock stops a sounding alarm, wherever the focus is on it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { StopAlarm(); });

    // The menu key and Shift+F10 open the menu wherever the focus is on the clock.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            QWidget* at = focusWidget() && isAncestorOf(focusWidget()) ? focusWidget() : this;
            ShowClockMenu(at->mapToGlobal(at->rect().center()));
        });
    }
}

void ShapedForm::ShowClockMenu(const QPoint& globalPos)
{
    clockMenu->popup(globalPos);
}

void ShapedForm::contextMenuEvent(QContextMenuEvent* event)
{
    // A right press also began a possible move: the menu ends it.
    drag = Drag::None;
    ShowClockMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                              : mapToGlobal(rect().center()));
    event->accept();
}

void ShapedForm::ApplyOutline()
{
    // Window coordinates are Qt's device-independent pixels; the screen's logical dots
    // per inch give the twips per pixel in those units.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const double dpiX = s ? s->logicalDotsPerInchX() : 96.0;
    const double dpiY = s ? s->logicalDotsPerInchY() : 96.0;
    region = BuildOutlineRegion(1.0f, 1.0f, 0, 0, 1440.0 / dpiX, 1440.0 / dpiY);
    // An outline that could not be built leaves the window rectangular.
    if (!region.isEmpty())
        setMask(region);
    update();
}

void ShapedForm::UnloadStep()
{
    if (unloaded)
        return;
    unloaded = true;
    // The outline is a value the window holds; there is nothing to release.
    RunUnloadStep(engines);
    if (auto* editor = qobject_cast<::frmAlarm*>(frmAlarm.data()))
        editor->CloseForShutdown();
    if (Form2_)
        Form2_->close();
    if (help)
        help->close();
}

void ShapedForm::closeEvent(QCloseEvent* event)
{
    UnloadStep();
    event->accept();
}

void ShapedForm::paintEvent(QPaintEvent*)
{
    // Painted afresh for the screen's pixel ratio, so the clock stays sharp on a
    // high-resolution screen.
    if (picture.isNull() || picture.devicePixelRatio() != devicePixelRatioF())
        picture = PaintClockPicture(devicePixelRatioF());
    QPainter p(this);
    p.drawImage(0, 0, picture);
}

void ShapedForm::Timer3Tick()
{
    const TimeTick tick = RunTimeTick(*now, settings, announced);
    Label1->setText(tick.timeText);
    Label2->setText(tick.dateText);
    if (tick.announcement && engines.DSS)
        engines.DSS->SayText(*tick.announcement);
    if (phrases)
        phrases->PrepareTellTime();
}

void ShapedForm::Timer1Tick()
{
    if (listeningCycle)
        listeningCycle->Tick();
}

bool ShapedForm::StopAlarm()
{
    return watcher && watcher->Stop();
}

std::optional<QString> ShapedForm::SnoozeAlarm()
{
    return watcher ? watcher->Snooze() : std::nullopt;
}

void ShapedForm::Timer2Tick()
{
    if (watcher)
        watcher->CheckDueAlarms();
}

void ShapedForm::OnPhraseHeard(const QString& words, const QString& topic)
{
    if (phrases)
        phrases->HandlePhrase(words, topic);
}

void ShapedForm::ShowHelpContents()
{
    const bool first = !help;
    if (first)
        help = new HelpWindow(this);
    QString error;
    if (!help->ShowContents(ProgramPath(dir, QStringLiteral("Horvik.hlp")), &error)) {
        QMessageBox::warning(this, QStringLiteral("Horvik"), error);
        return;
    }
    if (first)
        help->move(BesideTheClock(frameGeometry(), help->frameGeometry().size(),
                                  screen() ? screen()->availableGeometry() : QRect()));
    help->show();
    help->raise();
    help->activateWindow();
}

void ShapedForm::Command2Click()
{
    ShowHelpContents();
}

void ShapedForm::Command1Click()
{
    if (Form2_)
        Form2_->close();
    close();
}

void ShapedForm::btnAlarmClick()
{
    auto* editor = new ::frmAlarm(table, *now, engines.DSR, settings.clockPattern, {}, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    frmAlarm = editor;
    editor->exec();
}

void ShapedForm::Label1DblClick()
{
    auto* dialog = new Form2(state, &pendingOptions, engines.DSR, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Form2_ = dialog;
    dialog->exec();
}

bool ShapedForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label1 || watched == Label2) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // The time display answers the keyboard as a double-click.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (watched == Label1 &&
                (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
                Label1DblClick();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonDblClick:
            if (watched == Label1)
                Label1DblClick();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // Presses on the labels belong to them: they never move the window.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShapedForm::mousePressEvent(QMouseEvent* event)
{
    // Any button starts a move, whatever the modifiers.
    drag = Drag::Pressed;
    dragStart = event->globalPosition().toPoint();
    windowStart = pos();
    event->accept();
}

void ShapedForm::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint moved = event->globalPosition().toPoint() - dragStart;
    if (drag == Drag::Pressed && moved.manhattanLength() >= QApplication::startDragDistance()) {
        // The windowing system's own move, as from a title bar; where it refuses, the
        // window follows the pointer by itself.
        if (windowHandle() && windowHandle()->startSystemMove())
            drag = Drag::None;
        else
            drag = Drag::Manual;
    }
    if (drag == Drag::Manual)
        move(windowStart + moved);
    event->accept();
}

void ShapedForm::mouseReleaseEvent(QMouseEvent* event)
{
    drag = Drag::None;
    event->accept();
}
