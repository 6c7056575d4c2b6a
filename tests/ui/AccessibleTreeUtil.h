#pragma once

#include <QAccessible>
#include <QList>

namespace pwtest {

// Every interface below iface in the accessibility tree, depth first, as a screen reader walks it.
inline void CollectAccessible(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out)
{
    for (int i = 0; iface && i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i)) {
            out << child;
            CollectAccessible(child, out);
        }
}

} // namespace pwtest
