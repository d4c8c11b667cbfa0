/*
 * Answers modal windows from a timer that goes on firing inside their nested event loops. Tests
 * fill a queue of expectations, and poll() compares its head with the active modal widget, taking
 * it off when the kind of window fits. A message box is dealt with at first sight, whereas a
 * dialog that does not fit is given until the time-out.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>

namespace {

constexpr int kPollMs = 10;

// Only the newest answerer acts, so that a helper making its own answerer
// inside a test that has one does not race the outer one for the same box.
QList<ModalAnswerer *> &instances()
{
    static QList<ModalAnswerer *> list;
    return list;
}

} // namespace

ModalAnswerer::ModalAnswerer(int timeoutMs, QObject *parent)
    : QObject(parent), m_timeoutMs(timeoutMs)
{
    m_ignored << "QLoginDlg"
              << "QUserManagerDlg";
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(kPollMs);
    instances().append(this);
}

ModalAnswerer::~ModalAnswerer()
{
    instances().removeAll(this);
}

void ModalAnswerer::answerBox(QMessageBox::StandardButton button)
{
    Expectation e;
    e.isBox = true;
    e.button = button;
    m_expected.enqueue(e);
}

void ModalAnswerer::handleBox(std::function<void(QMessageBox *)> handler)
{
    Expectation e;
    e.isBox = true;
    e.boxHandler = std::move(handler);
    m_expected.enqueue(e);
}

void ModalAnswerer::handleDialog(const char *className, std::function<void(QDialog *)> handler)
{
    Expectation e;
    e.isBox = false;
    e.className = className;
    e.handler = std::move(handler);
    m_expected.enqueue(e);
}

void ModalAnswerer::ignoreClass(const char *className)
{
    m_ignored << QByteArray(className);
}

void ModalAnswerer::poll()
{
    // An outer answerer keeps ticking but does nothing, not even count towards its time-out, until
    // the newer one is destroyed and leaves the list.
    if (instances().isEmpty() || instances().last() != this)
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        m_unexpectedTicks = 0;
        return;
    }
    // A window stays the active modal one while its handler is pending or running, so without this
    // check it would be answered again at each tick. The pointers turn null when a window is
    // destroyed, so a new one at the same address is not mistaken for it; the same object shown a
    // second time is skipped.
    for (const QPointer<QWidget> &done : qAsConst(m_handled)) {
        if (done == modal)
            return;
    }

    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        SeenBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.textFormat = box->textFormat();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                  : QMessageBox::NoButton;
        m_boxes.append(seen);
        m_handled.append(box);

        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        if (!m_expected.isEmpty() && m_expected.head().isBox && m_expected.head().boxHandler) {
            const Expectation e = m_expected.dequeue();
            // The box may be gone before the event loop gets to the handler, and the timer's
            // context object drops the call if the answerer goes first.
            QPointer<QMessageBox> guard(box);
            QTimer::singleShot(0, this, [guard, e] {
                if (guard)
                    e.boxHandler(guard.data());
            });
            return;
        }
        if (!m_expected.isEmpty() && m_expected.head().isBox) {
            answer = m_expected.dequeue().button;
        } else {
            // The head of the queue stays in place here: a dialog expected next is still expected
            // after a surplus box.
            m_unexpected.append(QStringLiteral("message box: ") + seen.text);
        }
        // An unexpected box leaves the answer at NoButton, which matches no button, so it is
        // rejected. An expected box that lacks the requested button is rejected as well, with its
        // expectation already used up.
        if (QAbstractButton *button = box->button(answer))
            button->click();
        else
            box->reject();
        return;
    }

    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!dialog)
        return;
    // This comes before the ignored classes, so a test can still handle a QLoginDlg by queueing
    // it.
    if (!m_expected.isEmpty() && !m_expected.head().isBox &&
        dialog->inherits(m_expected.head().className.constData())) {
        Expectation e = m_expected.dequeue();
        m_handled.append(dialog);
        QPointer<QDialog> guard(dialog);
        // Run the handler from the event loop, not from inside this timer
        // slot: it may open nested boxes that this timer must still see.
        QTimer::singleShot(0, this, [guard, e] {
            if (guard)
                e.handler(guard.data());
        });
        return;
    }
    for (const QByteArray &ignored : qAsConst(m_ignored)) {
        if (dialog->inherits(ignored.constData()))
            return;
    }
    // Time is counted in polls: with the default 5000 ms and a tick every 10 ms, the 500th tick
    // rejects the dialog.
    if (++m_unexpectedTicks * kPollMs >= m_timeoutMs) {
        m_unexpectedTicks = 0;
        m_unexpected.append(QStringLiteral("dialog: ") +
                            QString::fromLatin1(dialog->metaObject()->className()));
        dialog->reject();
    }
}

void ModalAnswerer::closeStrayModals()
{
    // Closing one window may uncover another beneath it; the limit of 16 rounds ends the loop even
    // if a window refuses to close.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QApplication::processEvents();
    }
}
