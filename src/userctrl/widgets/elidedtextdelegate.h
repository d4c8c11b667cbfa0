#pragma once

#include <QStyledItemDelegate>

// Draws the cells as usual and offers a cell's whole text as tool tip when
// the cell is too narrow for it.
class ElidedTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
