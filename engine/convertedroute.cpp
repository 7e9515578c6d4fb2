/*
 * Passes both calls on to the decoder object of a module loaded on first use. The two share one
 * load result, but report a missing object differently: opening throws with the loader's error,
 * reading a header just returns false.
 */
#include "engine/convertedroute.h"

#include "engine/converteddecoders.h"
#include "engine/engineerror.h"
#include "engine/programmodule.h"

namespace {

const ModuleObject<ConvertedDecoders> &decoders()
{
    // Function-local statics are initialised once even when several threads arrive together, and a
    // result without an object is kept like any other, with no second attempt.
    static const ProgramModule module("corvane-formats.so");
    static const auto loaded =
        LoadModuleObject<ConvertedDecoders>(module, "corvane_converted_decoders");
    return loaded;
}

} // namespace

std::unique_ptr<ConvertedPicture> OpenConverted(PictureFormat format, SourceFile &source)
{
    const ModuleObject<ConvertedDecoders> &loaded = decoders();
    if (!loaded.object)
        throw EngineError(FailureReason::Other, loaded.error);
    return loaded.object->open(format, source.Stream(), source.Info().st_size);
}

bool ReadConvertedHeader(PictureFormat format, std::FILE *file, qint64 fileBytes,
                         ConvertedHeader &header)
{
    const ConvertedDecoders *loaded = decoders().object;
    return loaded && loaded->readHeader(format, file, fileBytes, header);
}
