#pragma once
// The objects scripts see, as Lua userdata with metatables: the "aurovel" table
// (open, new), documents, selections, tracks and markers. Every object holds its
// document by a shared handle, so objects of a closed document refuse use.
//
// Errors: each function does its work in C++ and only then, with no C++ object
// left alive on its frame, raises the Lua error (prefixed with the script's file
// and line), so no destructor is skipped by the interpreter's long jump.
struct lua_State;

#include <memory>

namespace aurovel {

class SoundDocument;

class ScriptBinding {
public:
    // Registers the metatables and the "aurovel" table in a fresh state.
    static void install(lua_State* L);
    // Pushes a new document object.
    static void pushDocument(lua_State* L, std::shared_ptr<SoundDocument> document);
};

} // namespace aurovel
