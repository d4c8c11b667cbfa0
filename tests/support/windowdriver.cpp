/*
 * Finds widgets by object name and sends them the events or values a person would produce. Logins
 * are typed key by key and confirmed with a click, while the editor's fields are set directly and
 * only its OK button is clicked. The keyboard functions work on whichever widget has the focus, so
 * call waitForKeyboard() before them. The lookups by name are not checked for null, so the window
 * passed in must contain the named widgets.
 */
#include "windowdriver.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

void WindowDriver::submitLogin(QWidget *login, const QString &name, const QString &password)
{
    QLineEdit *nameEdit =
        login->findChild<QComboBox *>(QStringLiteral("login_UserName"))->lineEdit();
    // Typing inserts into the text already there, so a name the box shows beforehand has to go
    // first.
    nameEdit->clear();
    QTest::keyClicks(nameEdit, name);
    QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("login_Passwd")), password);
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("login_OKpb")),
                      Qt::LeftButton);
}

QStringList WindowDriver::listedNames(QWidget *manager)
{
    QStringList names;
    const QAbstractItemModel *model =
        manager->findChild<QTableView *>(QStringLiteral("tableView"))->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

void WindowDriver::chooseAccount(QWidget *manager, const QString &name)
{
    auto *view = manager->findChild<QTableView *>(QStringLiteral("tableView"));
    // The row comes from the names in column 0. An unlisted name gives row -1, hence an invalid
    // index and not some other account's row.
    view->setCurrentIndex(view->model()->index(listedNames(manager).indexOf(name), 1));
}

QLabel *WindowDriver::statusLabel(QWidget *manager)
{
    return manager->findChild<QLabel *>(QStringLiteral("label_Status"));
}

QLabel *WindowDriver::userLabel(QWidget *manager)
{
    return manager->findChild<QLabel *>(QStringLiteral("label_UserName"));
}

void WindowDriver::fillEditor(QWidget *editor, const QString &name, const QString &password,
                              const QString &levelText)
{
    fillEditorFields(editor, name, password, levelText);
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("m_pbOK")), Qt::LeftButton);
}

void WindowDriver::fillEditorFields(QWidget *editor, const QString &name, const QString &password,
                                    const QString &levelText)
{
    auto *nameEdit = editor->findChild<QLineEdit *>(QStringLiteral("m_UserName_lineEdit"));
    if (nameEdit->isEnabled())
        nameEdit->setText(name);
    editor->findChild<QLineEdit *>(QStringLiteral("m_Passwd_lineEdit"))->setText(password);
    editor->findChild<QLineEdit *>(QStringLiteral("m_Passwd2_lineEdit"))->setText(password);
    if (!levelText.isEmpty()) {
        auto *levels = editor->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
        // findText() gives -1 for a text the box does not hold, which leaves no level chosen.
        levels->setCurrentIndex(levels->findText(levelText));
    }
}

bool WindowDriver::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return false;
    QTest::keyClick(focused, key, modifiers);
    return true;
}

bool WindowDriver::typeText(const QString &text)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return false;
    QTest::keyClicks(focused, text);
    return true;
}

bool WindowDriver::waitForKeyboard(QWidget *window, bool backFromDialog)
{
    if (backFromDialog)
        window->activateWindow();
    // The focus is looked at only after the window has become active; a window that does not
    // become active within qWaitFor()'s time-out gives false.
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }) &&
           QApplication::focusWidget() && QApplication::focusWidget()->window() == window;
}

bool WindowDriver::tabTo(QWidget *target, bool backwards)
{
    const int limit = QApplication::allWidgets().size();
    // The focus is checked before each Tab, and one round more than there are widgets shows where
    // the last needed Tab led: with 3 widgets there are 4 checks.
    for (int i = 0; i <= limit; ++i) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return false;
        // A composite widget may hand its focus to an inner one or receive it from there, so a
        // proxy in either direction counts as arrival.
        if (focused == target || focused->focusProxy() == target || target->focusProxy() == focused)
            return true;
        QTest::keyClick(focused, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    }
    return false;
}
