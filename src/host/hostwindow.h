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
    // english: the three plug-in buttons get English texts instead of the
    // Chinese ones that match the plug-in's own windows.
    HostWindow(IUserCtrl *userCtrl, bool english, QWidget *parent = nullptr);

private slots:
    void onCurrentUserInfo(QString userName, int level, int state);

private:
    IUserCtrl *m_userCtrl;
    QLabel *m_userLabel;
    QPushButton *m_operatorFunction;
    QPushButton *m_adminFunction;
    QPushButton *m_rootFunction;
};
