#pragma once

#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

// Drives the plug-in's windows as a person would, through their widgets'
// object names: a login, the manager's table, the editor's fields.
class WindowDriver
{
public:
    // Every live widget of class T (for instance each login window).
    template <typename T> static QList<T *> all()
    {
        QList<T *> found;
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget *widget : widgets) {
            if (auto *typed = qobject_cast<T *>(widget))
                found << typed;
        }
        return found;
    }
    template <typename T> static T *first()
    {
        const QList<T *> found = all<T>();
        return found.isEmpty() ? nullptr : found.first();
    }

    // Types the name and the password into the login window and presses OK.
    static void submitLogin(QWidget *login, const QString &name, const QString &password);

    // The names in the manager's table, top to bottom.
    static QStringList listedNames(QWidget *manager);
    // Makes the account's row the table's current one.
    static void chooseAccount(QWidget *manager, const QString &name);
    static QLabel *statusLabel(QWidget *manager);
    static QLabel *userLabel(QWidget *manager);

    // Fills the editor (the name only where it is editable, the level only
    // when given) and presses OK.
    static void fillEditor(QWidget *editor, const QString &name, const QString &password,
                           const QString &levelText = QString());
    // The same without pressing OK.
    static void fillEditorFields(QWidget *editor, const QString &name, const QString &password,
                                 const QString &levelText = QString());

    // The keyboard: keys go to the widget that has the focus, as they do for
    // a person at the keyboard. Each returns false when no widget has it.
    static bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static bool typeText(const QString &text);
    // Waits until window has the keyboard, as it gets it when it comes up.
    // With backFromDialog, first gives it back to window as a window manager
    // does when a dialog above it closes (the offscreen platform has none).
    static bool waitForKeyboard(QWidget *window, bool backFromDialog = false);
    // Presses Tab (or Shift+Tab) until the focus is on target, at most a
    // round through every widget; false when it never gets there.
    static bool tabTo(QWidget *target, bool backwards = false);
};
