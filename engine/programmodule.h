#pragma once

#include <QString>

// A shared object of the program's own, in the modules folder beside it (the same relative
// path in the build tree and installed, never a search path), opened once and kept for the
// life of the process. What links libraries only some pictures or runs need lives in one, so
// that a process loads them only when it first needs them: the text stamp's glyphs (Qt Gui and
// the fonts), the converted formats' decoders, the metadata editor (exiv2).
class ProgramModule
{
public:
    // Opens `fileName` from the modules folder; a failure is kept, not thrown.
    explicit ProgramModule(const char *fileName);

    // The address of the entry point `symbol`; null when the module or the symbol is missing,
    // with the loader's reason in *why.
    void *entry(const char *symbol, QString *why) const;

private:
    void *m_handle = nullptr;
    QString m_error;
};

// A module's one object, which its entry point `symbol` (without arguments) returns, or why
// there is none.
template<typename Interface>
struct ModuleObject
{
    const Interface *object = nullptr;
    QString error;
};

template<typename Interface>
ModuleObject<Interface> LoadModuleObject(const ProgramModule &module, const char *symbol)
{
    using Entry = const Interface *();
    ModuleObject<Interface> loaded;
    if (Entry *entry = reinterpret_cast<Entry *>(module.entry(symbol, &loaded.error)))
        loaded.object = entry();
    return loaded;
}
