#pragma once

#include "common/compressionjob.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The options that size the result keeping its proportions, limit its bytes, or choose its
// coding: --fit, --long-edge, --short-edge, --width-only, --height-only, --scale,
// --no-enlarge, --max-size, --min-gain, --optimize, --progressive.
QList<QCommandLineOption> SizeOptions();

// Puts what the size options ask for into `job` (after --stretch and --keep-size were read) and
// appends warnings about options without effect. Returns the usage error, or an empty text.
QString ApplySizeOptions(const QCommandLineParser &parser, CompressionJob &job,
                         QStringList &warnings);
