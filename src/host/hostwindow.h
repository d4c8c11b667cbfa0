#pragma once

#include <QMainWindow>

class IUserCtrl;
class QLabel;
class QPushButton;

// A minimal host: three buttons drive the plug-in, and the functions below
// them are enabled by the level that the plug-in reports.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    // english: every text of the host in English, to go with the plug-in's
    // English translation; otherwise in Chinese like the plug-in's windows.
    HostWindow(IUserCtrl *userCtrl, bool english, QWidget *parent = nullptr);

private slots:
    void onCurrentUserInfo(const QString &userName, int level, int state);

private:
    // The text in the host's language.
    QString text(const char *chinese, const char *english) const;

    IUserCtrl *m_userCtrl;
    bool m_english;
    QPushButton *m_userManager;
    QPushButton *m_logout;
    QLabel *m_userLabel;
    QPushButton *m_operatorFunction;
    QPushButton *m_adminFunction;
    QPushButton *m_rootFunction;
};
