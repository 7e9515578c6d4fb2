#pragma once

#include "common/pictureformat.h"
#include "filelist/filelist.h"

#include <QString>

// Folder paths use "/" as the separator. File names are read as the file system gives them and
// decoded with DecodeFileName (common/filename.h), so that a row names a file whose name is not
// valid UTF-8 exactly; folders are opened by their raw names.
//
// Links: a symbolic link to a regular file with the link's own owner is listed like a file (by
// the link's own name and path); one to another owner's file is not, so that a run as root is
// not led out of the tree to other users' files. A link to a folder is not followed, so link
// cycles cannot make the scan loop; dangling links, FIFOs, sockets and devices are never listed
// (there is no picture behind them, and a FIFO would block the batch). Within one pass, a file
// reached twice (a link and its target, two links to one file) is listed once, under the path
// met first, so that it is not compressed twice; the two passes still list "x.jpg.bmp" once
// each. Hard links are two files to the compression, which replaces each path on its own, so
// both are listed. A folder reached twice under two paths (a bind mount of a parent) is scanned
// only the first time, judged by its device and inode. No function here fails: a folder that
// cannot be read contributes nothing, and the scan goes on with the next one.

// Appends the matching files of Dir and of all folders below it: every file whose name contains
// Ext (".jpg" or ".bmp", any letter case) and whose extension is ".jpg" or ".bmp". Each folder's
// files come in the order the file system lists them, before its sub-folders. Dir ends with the
// directory separator. Folders that cannot be read contribute nothing.
void ScanFolder(FileList &list, const QString &Dir, const QString &Ext);

// The ".jpg" pass over the whole tree below `chosen`, then the ".bmp" pass, then a pass for each
// of `formats` (converted formats, in the order given: files whose extension is one of that
// format's, any case), appended to the list as one insertion. `chosen` gets the separator
// appended unless it ends with one before its trailing blanks. One walk of the tree serves all
// passes. An empty `chosen` adds nothing.
void AppendFolder(FileList &list, const QString &chosen, const QList<PictureFormat> &formats = {});

// Replaces the list with the pictures found below `chosen`; an empty `chosen` (the chooser was
// cancelled) leaves the list as it is.
void FillFromFolder(FileList &list, const QString &chosen,
                    const QList<PictureFormat> &formats = {});
