/*
 * Runs a fixed-size dialog with two tabs and turns presses on its widgets into calls on an
 * AlarmEditorModel, which handles times, rows and slots, and a VoiceMessages object, which handles
 * recordings. Their results come back as enabled buttons and message boxes. Construction has a
 * strict order: widgets and panels first, then the two helpers built on them, then Load, which
 * fills the lists through the model. List rows are only positions; a handler turns the selected
 * row into a table slot before it acts, and a change of the table rebuilds both sides together.
 * Closing passes through done, which releases MM2 and resumes listening.
 */
#include "alarmeditor.h"

#include "alarmtable.h"
#include "clock.h"
#include "clocktext.h"
#include "speechrecognizer.h"
#include "storefailure.h"
#include "wavedevice.h"
#include "wavepanel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

// The design's layout in twips (1/1440 inch, 15 to a pixel at 96 dpi).
struct Place
{
    int left, top, width, height;
};
// At scale 1 the client area is 4350 / 15 = 290 by 3540 / 15 = 236 pixels.
constexpr Place kClient{0, 0, 4350, 3540};
constexpr Place kTab{60, 60, 4245, 3435};
constexpr Place kPicker{660, 660, 2805, 285};
constexpr Place kLabel1{600, 1200, 1155, 315};
constexpr Place kCombo1{1350, 1140, 645, 315};
constexpr Place kCombo2{2070, 1140, 645, 315};
constexpr Place kCombo3{2760, 1140, 705, 315};
constexpr Place kMM{1425, 1680, 1200, 330};
constexpr Place kRecordMessage{210, 2100, 1785, 375};
constexpr Place kCancelMessage{2070, 2100, 1785, 375};
constexpr Place kSave{1133, 2580, 1005, 495};
constexpr Place kOk{2213, 2580, 1005, 495};
constexpr Place kList1{60, 540, 2265, 2010};
constexpr Place kDeleteAlarm{2550, 540, 1395, 525};
constexpr Place kDeleteVoice{2550, 1080, 1395, 525};
constexpr Place kRecordVoice{2550, 1620, 1395, 525};
constexpr Place kSaveVoice{2550, 2160, 1395, 525};
constexpr Place kClose{2550, 2700, 1395, 525};
constexpr Place kMM2{180, 2910, 1980, 330};

// What a window manager's title bar takes beside the title: an icon and three buttons,
// with their gaps.
constexpr int kTitleBarButtonsRoom = 120;

// Pads to two digits in base 10, so 7 becomes "07". SaveClicked reads these texts back with toInt,
// which ignores the leading zero.
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

frmAlarm::frmAlarm(AlarmTable& table, const Clock& clock, SpeechRecognizer* recognizer,
                   const QString& clockPattern, const PanelFactory& panels, QWidget* parent)
    : QDialog(parent), table(table), clock(clock), recognizer(recognizer),
      clockPattern(clockPattern)
{
    setObjectName(QStringLiteral("frmAlarm"));
    setWindowTitle(QStringLiteral("Alarm"));
    // CustomizeWindowHint drops the default title bar hints, so only the title and the close
    // button listed here are asked for. The last flag matters on Windows alone; elsewhere
    // setFixedSize in BuildControls holds the size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // An empty factory tests false, and calling it would throw, so it is replaced here. The
    // default returns one WavePanel in both roles.
    BuildControls(panels ? panels : [](const QString&, QWidget* page) {
        auto* panel = new WavePanel(page);
        return EditorPanel{panel, panel};
    });
    // BuildControls must have run, since the devices are dereferenced here, and the model takes a
    // reference to voice. As members, both helpers are destroyed before QWidget deletes its
    // children, so voice goes before the panels it was given.
    voice = std::make_unique<VoiceMessages>(table, *MM.device, *MM2.device);
    model = std::make_unique<AlarmEditorModel>(table, clock, *voice);
    Load();
    // A change made while the editor is open, by the watcher or the missed-alarm
    // question's time-out, reaches its list at once: no row names a gone alarm.
    connect(table.notifier(), &AlarmTableNotifier::Changed, this, &frmAlarm::FillAlarmList);
}

frmAlarm::~frmAlarm()
{
    // An editor destroyed without having been closed still lets go of MM2 and listens
    // again; one that was closed already did both.
    if (!unloaded)
        Unload();
}

// Creates the widgets, then finds one scale for the whole layout, places everything by it and
// connects the signals last. Qt's default tab order follows the order of creation, so moving a
// creation line also changes the path of the keyboard focus.
void frmAlarm::BuildControls(const PanelFactory& panels)
{
    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    // The pages are made without a parent; addTab hands them to SSTab1, which then owns them and
    // whatever is created on them.
    auto* newAlarm = new QWidget;
    auto* existing = new QWidget;
    SSTab1->addTab(newAlarm, QStringLiteral("New alarm"));
    SSTab1->addTab(existing, QStringLiteral("Existing alarms"));

    auto button = [](QWidget* page, const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, page);
        b->setObjectName(QLatin1String(name));
        // Enter presses the focused button, as Space does.
        b->setAutoDefault(true);
        return b;
    };

    DTPicker1 = new QDateEdit(newAlarm);
    DTPicker1->setObjectName(QStringLiteral("DTPicker1"));
    DTPicker1->setDisplayFormat(QStringLiteral("dddd, MMM  dd, yyyy"));
    DTPicker1->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
    DTPicker1->setCalendarPopup(true);
    Label1 = new QLabel(QStringLiteral("Time:"), newAlarm);
    Label1->setObjectName(QStringLiteral("Label1"));
    Combo1 = new QComboBox(newAlarm);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo2 = new QComboBox(newAlarm);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo3 = new QComboBox(newAlarm);
    Combo3->setObjectName(QStringLiteral("Combo3"));
    // A factory must fill in both members: the widget is used at once, and the constructor
    // dereferences the device.
    MM = panels(QStringLiteral("MM"), newAlarm);
    MM.widget->setObjectName(QStringLiteral("MM"));
    axButton3 = button(newAlarm, "axButton3", QStringLiteral("Record voice message"));
    axButton1 = button(newAlarm, "axButton1", QStringLiteral("Cancel voice message"));
    btnSave = button(newAlarm, "btnSave", QStringLiteral("Save"));
    axButton2 = button(newAlarm, "axButton2", QStringLiteral("Ok"));
    btnSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // Enter in the date or the time lists saves the alarm.
    btnSave->setDefault(true);
    axButton2->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));

    List1 = new QListWidget(existing);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    Command1 = button(existing, "Command1", QStringLiteral("Delete alarm"));
    Command2 = button(existing, "Command2", QStringLiteral("Delete voice"));
    Command4 = button(existing, "Command4", QStringLiteral("Record voice"));
    Command3 = button(existing, "Command3", QStringLiteral("Save voice"));
    Command5 = button(existing, "Command5", QStringLiteral("Close"));
    MM2 = panels(QStringLiteral("MM2"), existing);
    MM2.widget->setObjectName(QStringLiteral("MM2"));

    // What a screen reader says for each control; buttons are named by their captions.
    SSTab1->setAccessibleName(QStringLiteral("Alarms"));
    DTPicker1->setAccessibleName(QStringLiteral("Date"));
    DTPicker1->setAccessibleDescription(QStringLiteral("The day of the new alarm"));
    Label1->setBuddy(Combo1);
    Combo1->setAccessibleName(QStringLiteral("Hour"));
    Combo2->setAccessibleName(QStringLiteral("Minute"));
    Combo3->setAccessibleName(QStringLiteral("AM or PM"));
    MM.widget->setAccessibleName(QStringLiteral("Voice message of the new alarm"));
    axButton3->setAccessibleDescription(
        QStringLiteral("Opens the sound panel to record a message for the new alarm"));
    axButton1->setAccessibleDescription(QStringLiteral("Drops the message being prepared"));
    btnSave->setAccessibleDescription(QStringLiteral("Sets the alarm at the chosen date and time"));
    List1->setAccessibleName(QStringLiteral("Alarms"));
    List1->setAccessibleDescription(
        QStringLiteral("Every alarm by its date and time, in the order they were made"));
    MM2.widget->setAccessibleName(QStringLiteral("Voice message of the selected alarm"));

    // The design's proportions, enlarged where this desktop's font needs more room for
    // a caption than the design gave it.
    double scale = 1.0;
    const QFontMetrics fm = fontMetrics();
    const std::pair<QPushButton*, Place> captions[] = {{axButton3, kRecordMessage},
                                                       {axButton1, kCancelMessage},
                                                       {btnSave, kSave},
                                                       {axButton2, kOk},
                                                       {Command1, kDeleteAlarm},
                                                       {Command2, kDeleteVoice},
                                                       {Command4, kRecordVoice},
                                                       {Command3, kSaveVoice},
                                                       {Command5, kClose}};
    // Each caption may raise the scale but never lower it below 1. A button that needs 100 pixels
    // where the design gives 1005 twips, or 67 pixels, asks for 100 * 15 / 1005, about 1.49, and
    // then the whole dialog grows by that factor.
    for (const auto& [b, p] : captions) {
        const int needed = b->sizeHint().width();
        scale = std::max(scale, needed * 15.0 / p.width);
    }
    scale = std::max(scale, DTPicker1->sizeHint().width() * 15.0 / kPicker.width);
    // The time lists need 1.6 times the font height. With a 16 pixel font that is 25.6 pixels
    // against the designed 21, a scale of about 1.22.
    scale = std::max(scale, fm.height() * 1.6 * 15.0 / kCombo1.height);
    auto px = [scale](int twips) { return qRound(twips * scale / 15.0); };

    setFixedSize(px(kClient.width), px(kClient.height));
    SSTab1->setGeometry(px(kTab.left), px(kTab.top), px(kTab.width), px(kTab.height));
    // Positions in the design count from the tab panel's corner, tab captions included.
    const int captionHeight = SSTab1->tabBar()->sizeHint().height() + 2;
    // Page coordinates begin below the tab captions, so the caption height is taken off the top.
    // At scale 1 the date picker's 660 twips are 44 pixels; with captionHeight at 28 it lands at
    // 16. The lower bound of 0 keeps a widget from starting outside its page.
    auto place = [&](QWidget* w, const Place& p) {
        w->setGeometry(std::max(0, px(p.left) - 2), std::max(0, px(p.top) - captionHeight),
                       px(p.width), px(p.height));
    };
    place(DTPicker1, kPicker);
    place(Label1, kLabel1);
    place(Combo1, kCombo1);
    place(Combo2, kCombo2);
    place(Combo3, kCombo3);
    // "Time:" is read on the line of its lists: the same top and height, text centred.
    Label1->setGeometry(Label1->x(), Combo1->y(), Label1->width(), Combo1->height());
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A panel needs room for its buttons and its time; it keeps its designed centre.
    auto placePanel = [&](QWidget* w, const Place& p) {
        place(w, p);
        // The panel takes the larger of its designed and its preferred size in each direction,
        // then is centred on the designed spot again.
        const QSize hint = w->sizeHint().expandedTo(w->size());
        QRect r(QPoint(), hint);
        r.moveCenter(w->geometry().center());
        const QRect page = w->parentWidget()->rect();
        // Growing around the centre can push the panel past a side of the page, so it is shifted
        // back in. The inner max keeps the upper bound from falling below 0 when the panel is
        // wider than the page, because std::clamp requires ordered bounds.
        r.moveLeft(std::clamp(r.left(), 0, std::max(0, page.width() - r.width())));
        w->setGeometry(r);
    };
    placePanel(MM.widget, kMM);
    place(axButton3, kRecordMessage);
    place(axButton1, kCancelMessage);
    place(btnSave, kSave);
    place(axButton2, kOk);
    place(List1, kList1);
    place(Command1, kDeleteAlarm);
    place(Command2, kDeleteVoice);
    place(Command4, kRecordVoice);
    place(Command3, kSaveVoice);
    place(Command5, kClose);
    placePanel(MM2.widget, kMM2);

    connect(btnSave, &QPushButton::clicked, this, &frmAlarm::SaveClicked);
    connect(axButton2, &QPushButton::clicked, this, &frmAlarm::OkClicked);
    connect(Command5, &QPushButton::clicked, this, &frmAlarm::OkClicked);
    connect(Command1, &QPushButton::clicked, this, &frmAlarm::DeleteAlarmClicked);
    connect(axButton3, &QPushButton::clicked, this, &frmAlarm::RecordVoiceMessageClicked);
    connect(axButton1, &QPushButton::clicked, this, &frmAlarm::CancelVoiceMessageClicked);
    connect(Command4, &QPushButton::clicked, this, &frmAlarm::RecordVoiceClicked);
    connect(Command3, &QPushButton::clicked, this, &frmAlarm::SaveVoiceClicked);
    connect(Command2, &QPushButton::clicked, this, &frmAlarm::DeleteVoiceClicked);
    // A click on the row that is already current does not emit currentRowChanged, so this signal
    // is needed beside the one below. One mouse click may therefore run RowClicked twice, which
    // has to stay harmless.
    connect(List1, &QListWidget::itemClicked, this, &frmAlarm::RowClicked);
    // Choosing a row with the keyboard is a row click too, so MM2 always belongs to the
    // selected alarm and Save voice can never give one alarm another's message.
    connect(List1, &QListWidget::currentRowChanged, this, [this] {
        if (!filling)
            RowClicked();
    });
}

// Sets the starting state: today's date, no selection, and the buttons that need a row or a
// prepared message disabled.
void frmAlarm::Load()
{
    DTPicker1->setDate(clock.now().date());
    Command1->setEnabled(false);
    Command2->setEnabled(false);
    Command3->setEnabled(false);
    Command4->setEnabled(false);
    if (recognizer)
        recognizer->StopListening();
    // Decided before the hour list is filled, because it selects between "01" to "12" and "00" to
    // "23". SaveClicked uses the same flag to interpret the chosen hour.
    twelve = IsTwelveHourPattern(clockPattern);
    Combo3->setVisible(twelve);
    FillAlarmList();
    axButton1->setEnabled(false);
    MM.device->EnablePanel(false);
    Combo1->clear();
    for (int h = twelve ? 1 : 0; h <= (twelve ? 12 : 23); ++h)
        Combo1->addItem(TwoDigits(h));
    Combo2->clear();
    for (int m = 0; m < 60; ++m)
        Combo2->addItem(TwoDigits(m));
    Combo3->clear();
    Combo3->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
    // The first entries mean 01:00 AM on a twelve-hour clock and 00:00 on a 24-hour one.
    Combo1->setCurrentIndex(0);
    Combo2->setCurrentIndex(0);
    Combo3->setCurrentIndex(0);
}

void frmAlarm::Unload()
{
    // Tells the destructor that the release is done, so it does not start listening a second time.
    unloaded = true;
    voice->CloseSlotPanel();
    if (recognizer && !shuttingDown)
        recognizer->StartListening();
}

void frmAlarm::CloseForShutdown()
{
    // Must be set before close, which on a visible dialog leads through reject and done to Unload.
    // If the dialog is hidden, done is not reached this way, and the flag still holds when the
    // destructor calls Unload.
    shuttingDown = true;
    MM.device->CloseDevice();
    MM2.device->CloseDevice();
    MM.device->SetFile(QString());
    MM2.device->SetFile(QString());
    close();
}

void frmAlarm::done(int result)
{
    // Accepting, Escape and the title bar's close button all arrive here. The release comes first,
    // because QDialog::done hides the dialog and ends a running exec.
    Unload();
    QDialog::done(result);
}

void frmAlarm::FillAlarmList()
{
    // Clearing and refilling can emit currentRowChanged while List1 and the model's rows disagree.
    // The flag makes that handler ignore the signal, so no row is matched with the wrong slot.
    filling = true;
    List1->clear();
    // The model rebuilds its row-to-slot list in the same call, so both have the same order. With
    // slots 0 and 2 live, row 1 stands for slot 2.
    List1->addItems(model->FillAlarmList());
    List1->setCurrentRow(-1);
    List1->clearSelection();
    filling = false;
}

int frmAlarm::SelectedRow() const
{
    // Asks for the selection and not the current row, since an item can have the focus without
    // being selected. The -1 for no selection becomes an empty result in SlotOfRow.
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    return selected.isEmpty() ? -1 : List1->row(selected.first());
}

void frmAlarm::Tell(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Horvik"), text, QMessageBox::Ok, this);
    // A short message makes a narrow box, whose title bar the window manager fills with
    // its icon and buttons until the title is cut: keep room for both.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont titleFont = box.font();
        titleFont.setBold(true);
        const int room =
            QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarButtonsRoom;
        // An empty item of zero height across all columns in a new last row sets a minimum width:
        // a title of 50 pixels gives 170. The layout takes ownership of the item.
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // exec runs its own event loop, so the table may change and List1 be refilled while the box is
    // open. A slot number read earlier should not be used after this returns.
    box.exec();
}

void frmAlarm::TellNotStored()
{
    TellStoreNotSaved(this, table);
}

void frmAlarm::SaveClicked()
{
    axButton1->setEnabled(false);
    // A hidden Combo3 still holds "AM" or "PM", so its text counts only when twelve is set.
    const int hour =
        AlarmEditorModel::Hour24(Combo1->currentText().toInt(), twelve,
                                 twelve && Combo3->currentText() == QLatin1String("PM"));
    // The file a message being prepared is recorded into, named before Save adds the alarm.
    const QString messageFile = table.VoiceFileFor(table.topSlot() + 1);
    // Adding the alarm raises the top slot, so the file name has to be taken first: with top slot
    // 4 the alarm becomes slot 5 and its file rec5.wav.
    switch (model->Save(DTPicker1->date(), hour, Combo2->currentText().toInt())) {
    case AlarmEditorModel::SaveResult::NotFuture:
        Tell(QStringLiteral("You can only set future alarms"));
        break;
    case AlarmEditorModel::SaveResult::NotWritten:
        TellNotStored();
        break;
    case AlarmEditorModel::SaveResult::StoredWithoutMessage:
        TellMessageNotSaved(this, messageFile, QStringLiteral("The alarm is set without it."));
        break;
    case AlarmEditorModel::SaveResult::Stored:
        break;
    }
    // Runs after a refused time as well, so a selection on the second tab is lost in either case.
    FillAlarmList();
}

void frmAlarm::RowClicked()
{
    const auto slot = model->SlotOfRow(SelectedRow());
    if (!slot)
        return;
    Command1->setEnabled(true);
    Command4->setEnabled(true);
    // The result says whether the slot has a message to show; without one there is nothing to
    // delete or save yet.
    const bool hasMessage = voice->ShowSlotMessage(*slot);
    Command2->setEnabled(hasMessage);
    Command3->setEnabled(hasMessage);
}

void frmAlarm::DeleteAlarmClicked()
{
    // A refill drops the selection but leaves the buttons enabled, so this can be reached with no
    // row chosen. The slot is held by value and stays valid when the deletion itself triggers a
    // refill.
    const auto slot = model->SlotOfRow(SelectedRow());
    if (!slot) {
        Tell(QStringLiteral("no item selected"));
        return;
    }
    if (!model->DeleteAlarm(*slot))
        TellNotStored();
    FillAlarmList();
}

void frmAlarm::OkClicked()
{
    // Nothing chosen on the first tab is saved here. accept leads to Unload, which closes the slot
    // panel again, so CloseSlotPanel has to tolerate a repeated call.
    voice->CloseNewPanel();
    voice->CloseSlotPanel();
    accept();
}

void frmAlarm::RecordVoiceMessageClicked()
{
    axButton1->setEnabled(true);
    voice->RecordNewMessage();
}

void frmAlarm::CancelVoiceMessageClicked()
{
    voice->CancelNewMessage();
}

void frmAlarm::RecordVoiceClicked()
{
    const auto slot = model->SlotOfRow(SelectedRow());
    if (!slot) {
        Tell(QStringLiteral("no item selected"));
        return;
    }
    // An alarm that had no message left this button disabled; a new recording must be savable.
    Command3->setEnabled(true);
    voice->RecordSlotVoice(*slot);
}

void frmAlarm::SaveVoiceClicked()
{
    const auto slot = model->SlotOfRow(SelectedRow());
    if (!slot) {
        Tell(QStringLiteral("no item selected"));
        return;
    }
    const QString file = table.VoiceFileFor(*slot);
    // Rows show only the alarm's time, so a changed message needs no refill of List1.
    switch (voice->SaveSlotVoice(*slot)) {
    case VoiceMessages::VoiceSave::MessageNotWritten:
        TellMessageNotSaved(this, file, QStringLiteral("The alarm keeps the message it had."));
        break;
    case VoiceMessages::VoiceSave::StoreNotWritten:
        TellNotStored();
        break;
    case VoiceMessages::VoiceSave::Saved:
        break;
    }
}

void frmAlarm::DeleteVoiceClicked()
{
    const auto slot = model->SlotOfRow(SelectedRow());
    if (!slot) {
        Tell(QStringLiteral("no item selected"));
        return;
    }
    if (!voice->DeleteSlotVoice(*slot))
        TellNotStored();
}
