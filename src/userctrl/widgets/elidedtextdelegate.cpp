/*
 * Answers a tool tip request over a cell by comparing the width its text needs with the width it
 * has; a cell whose model supplies its own tool tip is left to the base class.
 */
#include "elidedtextdelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

bool ElidedTextDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || event->type() != QEvent::ToolTip || !index.isValid() ||
        index.data(Qt::ToolTipRole).isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);

    QStyleOptionViewItem cell = option;
    // Fills in the text as it is displayed, which the option passed in need not hold yet.
    initStyleOption(&cell, index);
    if (!cell.text.isEmpty() && sizeHint(cell, index).width() > option.rect.width())
        QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
}
