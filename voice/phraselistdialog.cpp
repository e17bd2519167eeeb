/*
 * Shows phrases in a small modal window. Each accepted request builds its own dialog, fills it
 * before exec() blocks, and deletes it afterwards; a static guarded pointer shared between calls
 * turns away nested requests.
 */
#include "phraselistdialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

PhraseListDialog::PhraseListDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      label1(new QLabel(QStringLiteral("You can say the following:"), this)),
      list1(new QListWidget(this)), okButton(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("frmSay"));
    setWindowTitle(QStringLiteral("Words you can say"));
    // Children sit at absolute positions with no layout, so widths must agree: 14 + 233 + 14 =
    // 261.
    setFixedSize(261, 176);

    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(14, 4, 233, 19);
    list1->setObjectName(QStringLiteral("List1"));
    list1->setGeometry(14, 26, 233, 108);
    // Keeps rows in the order Fill adds them.
    list1->setSortingEnabled(false);
    label1->setBuddy(list1);
    list1->setAccessibleName(QStringLiteral("Phrases you can say"));
    okButton->setObjectName(QStringLiteral("OKButton"));
    okButton->setGeometry(90, 144, 81, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void PhraseListDialog::Fill(const QStringList& texts)
{
    list1->clear();
    for (const QString& text : texts)
        list1->addItem(text);
}

void PhraseListDialog::ShowPhrases(QWidget* owner, const QStringList& texts)
{
    // The recognizer keeps listening while the dialog is up, so a request can arrive
    // from inside the dialog's own event loop.
    static QPointer<PhraseListDialog> showing;
    // Needs no reset after closing, since QPointer becomes null when the dialog is deleted.
    if (showing && showing->isVisible())
        return;
    // The owner is also the parent and may delete the dialog during exec(); a raw pointer would
    // then dangle and be deleted twice.
    QPointer<PhraseListDialog> dialog = new PhraseListDialog(owner);
    showing = dialog;
    dialog->Fill(texts);
    dialog->exec();
    delete dialog; // unloaded on close; null already when the owner went first
}
