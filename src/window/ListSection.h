// The sections of a dialog's list of files: the files left alone, those that
// failed, each kind under a head of its own.
#pragma once

#include <QString>
#include <cstddef>

class QTreeWidgetItem;

namespace quillswap {

// The head of a section: "<title>（<count> 個）" in bold, which cannot be
// selected. The caller adds the files under it and puts it in the list.
QTreeWidgetItem* NewSectionHead(const QString& title, std::size_t count);

} // namespace quillswap
