#pragma once

#include "ui_quseraddnew.h"
#include "userrecord.h"

#include <QDialog>
#include <QStringList>

// The modal editor for one new or changed account. It validates what was
// typed and hands the result back through GetUserRecord; the opener saves it.
// Add mode by default; SetModifyUser switches to modify mode for good.
class QUserAddNew : public QDialog
{
    Q_OBJECT

public:
    explicit QUserAddNew(QWidget *parent);
    ~QUserAddNew() override;

    void SetTitle(QString strTitle);
    void SetCurrentUser(const UserRecord &currentUser);
    void SetExistUsers(const QStringList &existUsers);
    void SetModifyUser(const UserRecord &modifyUser);
    // A password that must not be chosen (the initial one, when it is being
    // replaced): refused after the other checks.
    void SetRefusedPassword(const QString &strPassword);
    UserRecord GetUserRecord();

public slots:
    void onSlotOK();
    void onSlotCancle();
    void onSetDefaultPwd();

private:
    Ui::QUserAddNew ui;
    QStringList m_existUsers;
    UserRecord m_userRecord;
    UserRecord m_currentUser;
    QString m_refusedPassword;
};
