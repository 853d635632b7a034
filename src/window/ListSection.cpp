/*
 * Builds a parentless section head whose single flag, enabled, keeps the files beneath it usable
 * although the head itself takes no selection.
 */
#include "window/ListSection.h"

#include <QFont>
#include <QTreeWidgetItem>

namespace quillswap {

QTreeWidgetItem* NewSectionHead(const QString& title, std::size_t count) {
    auto* head = new QTreeWidgetItem({QStringLiteral("%1（%2 個）").arg(title).arg(count)});
    head->setFlags(Qt::ItemIsEnabled);
    QFont bold = head->font(0);
    bold.setBold(true);
    head->setFont(0, bold);
    return head;
}

} // namespace quillswap
