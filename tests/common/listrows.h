#pragma once

#include "filelist/filelist.h"

#include <QStringList>

// A list's file cells, or its status cells, in the order of their positions.
inline QStringList Paths(const FileList &list)
{
    QStringList paths;
    for (int i = 0; i < list.Count(); ++i)
        paths.append(list.Path(i));
    return paths;
}

inline QStringList Statuses(const FileList &list)
{
    QStringList statuses;
    for (int i = 0; i < list.Count(); ++i)
        statuses.append(StatusText(list.Status(i)));
    return statuses;
}
