/*
 * Builds a message box on the heap, runs it through ModalBox::exec() and hands back the button
 * pressed, or nothing if the box was destroyed while open.
 */
#include "modalbox.h"

#include <QPushButton>

std::optional<QMessageBox::StandardButton> ModalBox::show(QWidget *parent, QMessageBox::Icon icon,
                                                          const QString &title, const QString &text,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton,
                                                          Qt::TextFormat textFormat)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::NoButton, parent);
    box->setTextFormat(textFormat);
    // The buttons and the default as QMessageBox's static functions make
    // them: without a default given, the first button that accepts.
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        // Standard buttons are single bits, so the mask visits each possible one and yields zero
        // for those not asked for.
        const auto standard = QMessageBox::StandardButton(uint(buttons) & mask);
        if (!standard)
            continue;
        QPushButton *button = box->addButton(standard);
        // The first match stays the default; later buttons are added without competing for it.
        if (box->defaultButton())
            continue;
        if (defaultButton == QMessageBox::NoButton
                ? box->buttonRole(button) == QMessageBox::AcceptRole
                : standard == defaultButton)
            box->setDefaultButton(button);
    }

    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The answer is fetched in the callback because exec() deletes the box before it returns.
    const std::optional<int> result = exec(
        box, [&](QMessageBox &shown) { answer = shown.standardButton(shown.clickedButton()); });
    if (!result)
        return std::nullopt;
    return answer;
}
