#pragma once

#include "ui_qusermanagerdlg.h"
#include "userrecord.h"

#include <QDialog>
#include <QMap>
#include <QSharedPointer>
#include <QString>

class QStandardItemModel;
class QUserDB;

// Lists the accounts at or below the logged-in level and adds, modifies and
// deletes them through the editor and the store. It works with the user it
// was last given by SetLoginUser; it never asks who is logged in.
class QUserManagerDlg : public QDialog
{
    Q_OBJECT

public:
    // With a null store, or one that is still not ready (QUserDB::EnsureReady),
    // the table stays empty and every action is refused.
    explicit QUserManagerDlg(QUserDB *userDB);
    ~QUserManagerDlg() override;

    void SetLoginUser(QString strName, int nLevel);
    void UpdateUserTable();

private slots:
    void onAddUser();
    void onDelUser();
    void onModifyUser();

private:
    QString chosenUserName() const;
    void warn(const char *message);
    bool refuseAction();
    void editAndSave(const char *title, const UserRecord *modified, const char *doneStatus);

    QString m_loginName;
    int m_loginLevel = 0;
    Ui::QUserManagerDlg ui;
    QUserDB *m_userDB = nullptr;
    QSharedPointer<QStandardItemModel> m_model;
    QMap<QString, UserRecord> m_listedUsers;
};
