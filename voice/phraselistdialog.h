#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

// frmSay, "Words you can say": the phrases the user can say right now.
class PhraseListDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PhraseListDialog(QWidget* owner);

    // Replaces the list's contents, in the given order.
    void Fill(const QStringList& texts);

    // Opens a freshly filled frmSay modally over owner and returns once it has been
    // closed; the dialog is then gone. While one is visible, a second request does nothing.
    static void ShowPhrases(QWidget* owner, const QStringList& texts);

private:
    QLabel* label1;
    QListWidget* list1;
    QPushButton* okButton;
};
