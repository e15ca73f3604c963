#pragma once
// The objects scripts see, as Lua userdata with metatables: the "aurovel" table
// (open, new, selection), documents, selections, tracks, markers and the window
// a script runs in. Every object holds its
// document by a shared handle, so objects of a closed document refuse use.
//
// Errors: a failing function raises a Lua error prefixed with the script's file
// and line. Lua is linked as its C++ build, whose errors are C++ exceptions, so
// the function's C++ objects are destroyed as the error travels to the script's
// protected call; a C++ exception of the function's own becomes a Lua error.
struct lua_State;

#include <memory>

namespace aurovel {

class ScriptWindow;
class SoundDocument;

class ScriptBinding {
public:
    // Registers the metatables and the "aurovel" table in a fresh state.
    static void install(lua_State* L);
    // Pushes a new document object.
    static void pushDocument(lua_State* L, std::shared_ptr<SoundDocument> document);
    // Makes the globals `documentGlobal` and `windowGlobal` the document and
    // window a script runs in, and aurovel.selection that window's selection.
    // The window must outlive the state.
    static void setWindow(lua_State* L, std::shared_ptr<SoundDocument> document, ScriptWindow* window,
                          const char* documentGlobal, const char* windowGlobal);
};

} // namespace aurovel
