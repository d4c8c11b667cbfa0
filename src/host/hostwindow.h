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
    explicit HostWindow(IUserCtrl *userCtrl, QWidget *parent = nullptr);

private slots:
    void onCurrentUserInfo(QString userName, int level, int state);

private:
    IUserCtrl *m_userCtrl;
    QLabel *m_userLabel;
    QPushButton *m_operatorFunction;
    QPushButton *m_adminFunction;
    QPushButton *m_rootFunction;
};
