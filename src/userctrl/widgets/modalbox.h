#pragma once

#include <QMessageBox>
#include <QPointer>

#include <optional>

class QDialog;

// Modal dialogs that survive their parent going away. The windows are Qt
// children of the host's widgets, and a host may destroy those (from a timer,
// say) while a message box or the editor runs its nested event loop. A dialog
// on the stack would then be deleted by Qt and again by the stack; these live
// on the heap and report when they were destroyed, so that the caller, whose
// window went with them, returns at once without touching itself.
class ModalBox
{
public:
    // A message box like QMessageBox::information and ::warning give; empty
    // when it was destroyed while open.
    static std::optional<QMessageBox::StandardButton>
    show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
         Qt::TextFormat textFormat = Qt::AutoText);

    // Runs a heap-allocated dialog with exec() and deletes it afterwards;
    // empty when it was destroyed while open. readResult runs before the
    // deletion, only when the dialog survived.
    template <typename Dialog, typename Read>
    static std::optional<int> exec(Dialog *dialog, Read &&readResult)
    {
        QPointer<Dialog> guard(dialog);
        const int result = dialog->exec();
        if (!guard)
            return std::nullopt;
        readResult(*dialog);
        delete dialog;
        return result;
    }
};
