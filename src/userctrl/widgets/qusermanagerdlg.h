#pragma once

#include "ui_qusermanagerdlg.h"
#include "userrecord.h"

#include <QDialog>
#include <QMap>
#include <QSharedPointer>
#include <QString>

class QSortFilterProxyModel;
class QStandardItemModel;
class QUserDB;

// Lists the accounts at or below the logged-in level and adds, modifies and
// deletes them through the editor and the store. It works with the user it
// was last given by SetLoginUser or ChangeLoginUser; it never asks who is
// logged in.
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
    // The current user changed (a login or a logout) while this window may be
    // in use: the editor and the message boxes it has open are closed and
    // their action stops without writing anything, and an open window shows
    // the new user and the accounts that user may see at once.
    void ChangeLoginUser(QString strName, int nLevel);

private slots:
    void onAddUser();
    void onDelUser();
    void onModifyUser();

private:
    QString chosenUserName() const;
    void chooseAccount(const QString &strName);
    void closeDialogs();
    void warn(const char *message);
    bool refuseAction();
    void editAndSave(const char *title, const UserRecord *modified, const char *doneStatus);

    QString m_loginName;
    int m_loginLevel = 0;
    Ui::QUserManagerDlg ui;
    QUserDB *m_userDB = nullptr;
    QSharedPointer<QStandardItemModel> m_model;
    QMap<QString, UserRecord> m_listedUsers;
    // Sorts the table when a header is clicked; the rows keep the store's
    // order until then. Owned by the window.
    QSortFilterProxyModel *m_sortedModel = nullptr;
    // Counts the changes of the current user: an action whose editor or box
    // returns after one stops without writing.
    int m_loginChanges = 0;
};
