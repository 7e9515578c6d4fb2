#pragma once

#include "engine/rows.h"

#include <QFile>
#include <QString>

#include <memory>

// Opens a Windows bitmap for reading row by row. The headers, colour table and the extent of the
// pixel data are validated strictly before the first row is handed out; RLE data are checked
// in full. Rows are read straight from the file's pixel data, top row first whichever way the
// file stores them. 1-, 4- and 8-bit files give Indexed8 rows with their colour table; all
// others give Rgb24. Throws EngineError for a file that is not a valid bitmap or whose picture
// exceeds kMaxPixels.
//
// A source that opens gives all its rows: nextRow() throws only when reading the file fails.
// Every Indexed8 index lies within palette(), which may hold fewer than 2^bits entries. The
// source keeps the file open until it is destroyed. RLE pictures are never held whole: about a
// megabyte of their rows is decoded at a time.
std::unique_ptr<RowSource> OpenBmp(const QString &path);
// The same for a file opened for reading at its start, which the source then keeps.
std::unique_ptr<RowSource> OpenBmp(std::unique_ptr<QFile> file);
