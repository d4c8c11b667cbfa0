#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// Answers the modal dialogs that the code under test runs with exec().
//
// A test queues what it expects (a message box and the button to press, or a
// dialog of a given class and what to do with it), then triggers the action.
// A timer polls QApplication::activeModalWidget() from inside the nested event
// loop, records every message box it sees and answers it. A message box
// nobody expected is recorded and closed, and an unexpected dialog is rejected
// after the time-out, so a missing or surplus dialog fails the test instead of
// hanging it.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    struct SeenBox
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        Qt::TextFormat textFormat = Qt::AutoText;
    };

    explicit ModalAnswerer(int timeoutMs = 5000, QObject *parent = nullptr);
    ~ModalAnswerer() override;

    // Expect a message box next and press the given button on it.
    void answerBox(QMessageBox::StandardButton button = QMessageBox::Ok);
    // Expect a message box next, record it and let handler answer it (by
    // keyboard, say); handler runs from the event loop.
    void handleBox(std::function<void(QMessageBox *)> handler);
    // Expect a dialog that inherits className next; handler runs from the
    // event loop, so it may open further modal boxes.
    void handleDialog(const char *className, std::function<void(QDialog *)> handler);
    // Windows that are shown modally but not by exec() (the login and manager
    // windows): never treated as unexpected.
    void ignoreClass(const char *className);

    bool allAnswered() const { return m_expected.isEmpty(); }
    int pending() const { return m_expected.size(); }
    const QList<SeenBox> &boxes() const { return m_boxes; }
    const QStringList &unexpected() const { return m_unexpected; }
    // Last box seen, or a default one when none came.
    SeenBox lastBox() const { return m_boxes.isEmpty() ? SeenBox() : m_boxes.last(); }

    // Rejects any modal dialog still open; for a test's cleanup().
    static void closeStrayModals();

private:
    struct Expectation
    {
        bool isBox = true;
        QMessageBox::StandardButton button = QMessageBox::Ok;
        QByteArray className;
        std::function<void(QDialog *)> handler;
        std::function<void(QMessageBox *)> boxHandler;
    };

    void poll();

    QTimer m_timer;
    int m_timeoutMs;
    int m_unexpectedTicks = 0;
    QQueue<Expectation> m_expected;
    QList<SeenBox> m_boxes;
    QStringList m_unexpected;
    QList<QByteArray> m_ignored;
    QList<QPointer<QWidget>> m_handled;
};
