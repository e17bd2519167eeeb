/*
 * Builds the options dialog in its constructor and saves it in SaveAndClose. The radio buttons
 * write their choice into the caller's Form2Pending as they are selected, while the clock pattern
 * and the log-in check box are read from their controls only at saving. The constructor connects
 * those handlers before it applies the settings file's choices, so that opening the dialog fills
 * the pending values too. Saving writes the settings file first, then the autostart entry if its
 * state has to change, and closes the dialog only when both succeeded.
 */
#include "form2.h"

#include "autostart.h"
#include "form2opening.h"
#include "messagetext.h"
#include "settingsfile.h"
#include "speechrecognizer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <utility>

namespace {

// Where a tab's page starts inside the tabbed panel: positions on a tab are measured
// from the panel's corner, tab strip included.
constexpr int kPageX = 2;
// Subtracted from panel positions to get page positions: the Voice group at 12, 30 of the panel is
// at 10, 4 of its page.
constexpr int kPageY = 26;

// Shared by all dialogs and read while one is being built; null means no extra panel.
Form2::VoicePanelMaker voicePanelMaker = nullptr;

// Returns the widget with its own type, so that it can be created, named, placed and stored in one
// expression. The position is relative to the widget's parent.
template <typename W> W* Place(W* w, const char* name, int x, int y, int width, int height)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(x, y, width, height);
    return w;
}

} // namespace

// The dialog keeps both pointers without owning them. pendingValues must not be null and must
// outlive the dialog, since the option handlers write through it; recognizer may be null, which
// leaves the recognition button without effect.
Form2::Form2(QString dir, Form2Pending* pendingValues, SpeechRecognizer* recognizer, QWidget* owner)
    : QDialog(owner), programDir(std::move(dir)), pending(pendingValues), DSR(recognizer)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);
    // Room below the buttons for the log-in check box.
    setFixedSize(364, 244);

    SSTab1 = Place(new QTabWidget(this), "SSTab1", 6, 6, 349, 167);
    // Created without a parent; addTab() hands each page to the tab widget, which then deletes it.
    auto* voiceTab = new QWidget;
    auto* clockTab = new QWidget;
    SSTab1->addTab(voiceTab, QStringLiteral("Voice"));
    SSTab1->addTab(clockTab, QStringLiteral("Clock"));

    auto* voice = Place(new QGroupBox(QStringLiteral("Voice"), voiceTab), "Voice", 12 - kPageX,
                        30 - kPageY, 321, 73);
    // Radio buttons exclude each other within one parent: the two voices share this group and the
    // three announcement choices share frame2, so the two selections stay independent.
    Option1 = Place(new QRadioButton(QStringLiteral("Male"), voice), "Option1", 14, 24, 97, 17);
    Option2 = Place(new QRadioButton(QStringLiteral("Female"), voice), "Option2", 14, 44, 89, 17);
    Command1 = Place(new QPushButton(QStringLiteral("Recognition options"), voiceTab), "Command1",
                     106 - kPageX, 122 - kPageY, 129, 25);

    auto* frame1 = Place(new QGroupBox(QStringLiteral("Clock format"), clockTab), "Frame1",
                         16 - kPageX, 32 - kPageY, 121, 121);
    // Placed further down, once its items are in, because its width depends on them.
    Combo1 = new QComboBox(frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(false);
    auto* frame2 = Place(new QGroupBox(QStringLiteral("Say the time"), clockTab), "Frame2",
                         142 - kPageX, 32 - kPageY, 189, 123);
    Option5 = Place(new QRadioButton(QStringLiteral("Only when asked"), frame2), "Option5", 20, 22,
                    161, 21);
    Option6 = Place(new QRadioButton(QStringLiteral("Every half hour"), frame2), "Option6", 20, 48,
                    115, 19);
    Option7 =
        Place(new QRadioButton(QStringLiteral("Every hour"), frame2), "Option7", 20, 74, 95, 21);

    Command2 = Place(new QPushButton(QStringLiteral("Save and Close"), this), "Command2", 48, 184,
                     121, 25);
    Command3 =
        Place(new QPushButton(QStringLiteral("Cancel"), this), "Command3", 180, 184, 105, 25);

    SSTab1->setAccessibleName(QStringLiteral("Options"));
    Combo1->setAccessibleName(QStringLiteral("Clock format"));
    Command1->setAccessibleDescription(
        QStringLiteral("The microphone and how strictly sounds are taken for commands"));
    Command2->setAccessibleDescription(QStringLiteral("Takes effect when Horvik starts again"));

    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, SSTab1);
    setTabOrder(SSTab1, Option1);
    setTabOrder(Option1, Option2);
    setTabOrder(Option2, Command1);
    // The maker may also return null; the chain then keeps Female followed directly by the
    // recognition options.
    if (voicePanelMaker)
        if (QWidget* panel = voicePanelMaker(voice)) {
            // In the frame, right of the two voices; its controls between Female and the
            // recognition options in the tab order.
            panel->setGeometry(112, 19, 203, 52);
            // Collected before any reordering, because setTabOrder() changes the very focus chain
            // this loop walks. The walk ends at the first widget outside the panel.
            QWidgetList controls;
            for (QWidget* w = panel->nextInFocusChain(); panel->isAncestorOf(w);
                 w = w->nextInFocusChain())
                if (w->focusPolicy() & Qt::TabFocus)
                    controls << w;
            QWidget* previous = Option2;
            // exchange() returns the previous widget and stores w for the next round: controls A
            // and B give Female to A, then A to B, and the call after the loop links B to
            // Command1.
            for (QWidget* w : controls)
                setTabOrder(std::exchange(previous, w), w);
            setTabOrder(previous, Command1);
        }
    setTabOrder(Command1, Combo1);
    setTabOrder(Combo1, Option5);
    setTabOrder(Option5, Option6);
    setTabOrder(Option6, Option7);

    StartAtLogin = Place(new QCheckBox(QStringLiteral("Start Horvik when I log in"), this),
                         "StartAtLogin", 48, 216, 280, 20);
    // Shows the state on disk; changing the box does nothing until SaveAndClose compares it with
    // that state again.
    StartAtLogin->setChecked(StartsAtLogin(AutostartEntryPath()));
    setTabOrder(Option7, StartAtLogin);
    // The keyboard starts where the tab order does; Enter anywhere saves.
    Command2->setDefault(true);
    Command2->setFocus();

    // Selecting an option, by the user or by the opening steps, sets the pending value.
    const auto pend = [](QRadioButton* option, std::optional<QString>* value, const char* text) {
        // toggled also fires for the button being switched off; without the test on `on`, that
        // button could overwrite the new choice with its own text.
        connect(option, &QRadioButton::toggled, option, [value, text](bool on) {
            if (on)
                *value = QString::fromLatin1(text);
        });
    };
    pend(Option1, &pending->pendingVoice, "male");
    pend(Option2, &pending->pendingVoice, "female");
    pend(Option5, &pending->pendingSayTime, "1");
    pend(Option6, &pending->pendingSayTime, "2");
    pend(Option7, &pending->pendingSayTime, "3");

    connect(Command1, &QPushButton::clicked, this, [this] {
        if (DSR)
            DSR->ShowRecognitionOptions(this, QStringLiteral("Recognition options"));
    });
    connect(Command2, &QPushButton::clicked, this, &Form2::SaveAndClose);
    // Cancel discards the clock pattern and the check box with the dialog, but what the options
    // wrote to *pending stays there.
    connect(Command3, &QPushButton::clicked, this, &QDialog::reject);

    // The opening steps: the list, then the choices the file holds.
    Combo1->addItems(ClockPatterns());
    // Adding items to an empty list selects the first one; this clears that.
    Combo1->setCurrentIndex(-1);
    // The list keeps the dialog's font; the longest pattern needs more room than the
    // design gives it, taken from the space to the right of "Say the time".
    const int comboWidth = std::max(107, Combo1->sizeHint().width());
    // With a width of 107 the frame stays at 107 + 14 = 121 and nothing moves. With 130 it grows
    // to 144 and its right() is 14 + 144 - 1 = 157, so frame2 moves from 140 to 163, a shift of
    // 23, and narrows from 189 to 166, which keeps its right edge in place.
    Combo1->setGeometry(8, 74, comboWidth, Combo1->sizeHint().height());
    frame1->resize(std::max(frame1->width(), comboWidth + 14), frame1->height());
    const int shift = std::max(0, frame1->geometry().right() + 6 - frame2->x());
    frame2->setGeometry(frame2->x() + shift, frame2->y(), frame2->width() - shift,
                        frame2->height());
    const Form2Opening opening = ChooseForm2Opening(ReadSettings(programDir));
    if (opening.voiceOption)
        (*opening.voiceOption == 2 ? Option2 : Option1)->setChecked(true);
    // An index of -1 leaves no selection, and currentText() is then empty at saving.
    Combo1->setCurrentIndex(opening.clockIndex);
    // Absent when the file holds an unknown value: no button is checked, and pendingSayTime keeps
    // what it held before.
    if (opening.sayTimeOption) {
        QRadioButton* chosen[] = {Option5, Option6, Option7};
        // Option numbers 5 to 7 become indexes 0 to 2, so 6 checks Option6.
        chosen[*opening.sayTimeOption - 5]->setChecked(true);
    }
}

// Affects dialogs built after the call, not one that is already open.
void Form2::SetVoicePanelMaker(VoicePanelMaker make)
{
    voicePanelMaker = make;
}

void Form2::SaveAndClose()
{
    // The options first: a failed save then says nothing about log-in start that is untrue.
    if (!WriteSettings(programDir, pending->pendingVoice, Combo1->currentText(),
                       pending->pendingSayTime)) {
        QMessageBox::warning(
            this, QStringLiteral("Horvik"),
            MessageWithPath(
                QStringLiteral("The options could not be saved: Horvik cannot write %1. Check "
                               "that the folder is writable and the disk is not full."),
                SettingsPath(programDir)));
        // Returning without accept() keeps the dialog open with its choices, so the user can try
        // again.
        return;
    }
    const QString entry = AutostartEntryPath();
    // The entry is touched only when the box differs from the state on disk. With no home
    // directory the path is empty, the state reads as off, and a ticked box ends in the warning
    // below.
    if (StartAtLogin->isChecked() != StartsAtLogin(entry) &&
        !SetStartAtLogin(entry, StartAtLogin->isChecked(),
                         QCoreApplication::applicationFilePath())) {
        QMessageBox::warning(this, QStringLiteral("Horvik"),
                             QStringLiteral("Horvik could not change %1, so whether it starts "
                                            "when you log in is as it was.")
                                 .arg(entry.isEmpty() ? QStringLiteral("the autostart entry")
                                                      : QDir::toNativeSeparators(entry)));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Horvik"),
                             QStringLiteral("Changes will take effect when you restart Horvik"));
    accept();
}
