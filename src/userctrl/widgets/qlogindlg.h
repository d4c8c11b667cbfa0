#pragma once

#include "ui_qlogindlg.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QUserDB;

// The login window. Its only output is sgLogin, emitted once the store has
// accepted a name and password; every refusal is a message box and the window
// stays open.
class QLoginDlg : public QDialog
{
    Q_OBJECT

public:
    // With a null store, or one that is still not ready at a login attempt
    // (QUserDB::EnsureReady), the window opens but refuses the attempt.
    explicit QLoginDlg(QUserDB *userDB);
    ~QLoginDlg() override;

    void SetUserList(QStringList userNames);

signals:
    void sgLogin(QString userName, int nLevel);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void OnEditTextChanged(const QString &text);
    void OnClicked();

private:
    enum class InitialPassword { Replaced, Kept, WindowGone };

    void tryLogin();
    InitialPassword replaceInitialPassword();

    Ui::QLoginDlg ui;
    QComboBox *m_userNameBox = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QUserDB *m_userDB = nullptr;
    // Counts the showings, so that a login can tell whether the host showed
    // the window again from inside its report of that login.
    int m_showCount = 0;
};
