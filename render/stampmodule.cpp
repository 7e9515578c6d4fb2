// The entry points of the stamp module (engine/stamprenderer.h), which a process loads only
// when it draws a stamp: everything else of it needs no more of Qt than its core.

#include "render/stampglyphs.h"

#include <QGuiApplication>

extern "C" {

__attribute__((visibility("default"))) const StampRenderer *corvane_stamp_renderer()
{
    static const QtStampRenderer renderer;
    return &renderer;
}

__attribute__((visibility("default"))) QCoreApplication *corvane_stamp_application(int &argc,
                                                                                   char **argv)
{
    return new QGuiApplication(argc, argv);
}
}
