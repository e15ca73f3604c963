/*
 * Runs Lua scripts in a restricted state with a memory budget, optional interruption, and error
 * messages that name the script and line. The constructor creates the state through allocate(),
 * stores this engine in the registry so C callbacks can reach it through fromState(), opens a
 * reduced standard library and installs the bindings. Callers set globals (setArguments,
 * setDocument, setWindow), then call runFile or runString; both hand their load status to run(),
 * which calls the chunk under describeError and turns any failure into one message. If
 * lua_newstate failed, the methods that need the state return early or report that the engine
 * could not start.
 */
#include "script/ScriptEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "script/ScriptBinding.h"

namespace aurovel {

namespace {

// The registry key of the engine that owns a state.
const char kEngineKey = 0;

// Reached for errors raised outside any protected call; it logs the message on top of the stack
// and aborts the process.
int panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    Log::format("Lua error outside a script: %s", message ? message : "(no message)");
    std::abort();
}

// load(), restricted to text chunks: binary chunks are not checked by the
// interpreter and could break it.
int textOnlyLoad(lua_State* L)
{
    // Pads the arguments to at least three so the mode slot exists, and forces that slot to "t".
    // It then calls the original load, kept as upvalue 1, and returns all its results. For
    // example, load(s) becomes load(s, nil, "t"), and load(s, "n", "b", env) becomes load(s, "n",
    // "t", env).
    const int n = lua_gettop(L) < 3 ? 3 : lua_gettop(L);
    lua_settop(L, n);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// print(): the arguments as tostring() shows them, separated by tabs. An output
// sink that throws fails the call with its reason.
int printLine(lua_State* L)
{
    const int n = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&buffer, '\t');
        // luaL_tolstring pushes each argument's text, and luaL_addvalue moves it into the buffer;
        // an error raised by a __tostring propagates to the script.
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // Without a registered engine, the text is built and dropped.
    ScriptEngine* engine = ScriptEngine::fromState(L);
    if (!engine) return 0;
    try {
        engine->print(std::string(text, length));
    } catch (const std::exception& e) {
        return luaL_error(L, "print: %s", e.what());
    }
    return 0;
}

// luaL_tolstring as a function, to call it protected: a __tostring that fails
// or answers no string raises an error.
int toText(lua_State* L)
{
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

// The message handler of a script's run. A string error comes with the script
// and line already (or on purpose without them: error(text, 0)) and stays as it
// is. Any other value gets the place of the innermost line of the script that
// raised it, and its __tostring text or else its type:
// "piece.lua:7: (error object is a table value)".
int describeError(lua_State* L)
{
    // Level 0 is this handler itself. Levels without a current line, such as error() and other C
    // functions, are skipped, so the place found is a Lua line.
    if (lua_type(L, 1) == LUA_TSTRING) return 1;
    std::string place;
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
        place = std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
        break;
    }
    std::string text;
    // Only numbers and values with __tostring are converted, and through a protected call, so a
    // failing __tostring falls back to the type text instead of raising inside the handler. For
    // example, error(42) at piece.lua:3 gives "piece.lua:3: 42". lua_settop drops the metafield
    // that luaL_getmetafield pushed.
    if (luaL_getmetafield(L, 1, "__tostring") != LUA_TNIL || lua_type(L, 1) == LUA_TNUMBER) {
        lua_settop(L, 1);
        lua_pushcfunction(L, toText);
        lua_pushvalue(L, 1);
        if (lua_pcall(L, 1, 1, 0) == LUA_OK) {
            size_t length = 0;
            const char* answer = lua_tolstring(L, -1, &length);
            text.assign(answer, length);
        }
    }
    // Also used when __tostring answered an empty string.
    if (text.empty()) text = std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
    text = place + text;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// 1536 MiB as "1.5 GiB", 512 KiB as "512 KiB".
std::string sizeText(size_t bytes)
{
    // Divides by 1024 while the size is at least 1024 and a larger unit remains, so sizes beyond
    // TiB stay in TiB. %.4g keeps four significant digits: 3000000 bytes becomes 2929.69 KiB, then
    // 2.861 MiB, while 1000 bytes stays "1000 bytes".
    const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double size = static_cast<double>(bytes);
    size_t unit = 0;
    while (size >= 1024.0 && unit + 1 < std::size(units)) {
        size /= 1024.0;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.4g %s", size, units[unit]);
    return text;
}

void openLibrary(lua_State* L, const char* name, lua_CFunction open, bool global)
{
    // luaL_requiref records the module in the loaded-modules table and leaves it on the stack, so
    // it is popped.
    luaL_requiref(L, name, open, global ? 1 : 0);
    lua_pop(L, 1);
}

void openSandbox(lua_State* L)
{
    // The io, package and debug libraries are not opened, so scripts get no require, io or debug
    // functions.
    openLibrary(L, LUA_GNAME, luaopen_base, true);
    openLibrary(L, LUA_STRLIBNAME, luaopen_string, true);
    openLibrary(L, LUA_TABLIBNAME, luaopen_table, true);
    openLibrary(L, LUA_MATHLIBNAME, luaopen_math, true);
    openLibrary(L, LUA_UTF8LIBNAME, luaopen_utf8, true);

    // Only the clock functions of os.
    luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
    lua_newtable(L);
    for (const char* name : {"clock", "time", "date", "difftime"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "os");
    lua_pop(L, 1);

    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    // The original load is captured as textOnlyLoad's upvalue before the global is replaced.
    lua_getglobal(L, "load");
    lua_pushcclosure(L, textOnlyLoad, 1);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, printLine);
    lua_setglobal(L, "print");
}

} // namespace

// Lua's allocator, with a byte budget. When block is null, oldSize is not a size, so old counts as
// 0. Growth that would push used past the limit returns nullptr, which Lua reports as a memory
// error. Shrinks and frees never hit the limit, and std::min keeps used from wrapping below zero.
// For example, with limit 100 and used 90, growing a 10-byte block to 20 gives 90 - 10 + 20 = 100
// and is allowed; growing it to 21 is refused.
void* ScriptEngine::allocate(void* ud, void* block, size_t oldSize, size_t newSize)
{
    Memory& memory = *static_cast<Memory*>(ud);
    size_t& used = memory.used;
    const size_t old = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        used -= std::min(used, old);
        return nullptr;
    }
    if (newSize > old && used - std::min(used, old) + newSize > memory.limit) return nullptr;
    void* moved = std::realloc(block, newSize);
    if (!moved) return nullptr;
    used = used - std::min(used, old) + newSize;
    return moved;
}

ScriptEngine::ScriptEngine()
{
    mState = lua_newstate(allocate, &mMemory);
    if (!mState) {
        Log::write("ScriptEngine: no Lua state");
        return;
    }
    lua_atpanic(mState, panic);
    // The address of kEngineKey is a light-userdata key that is unique to this file.
    lua_pushlightuserdata(mState, const_cast<char*>(&kEngineKey));
    lua_pushlightuserdata(mState, this);
    lua_rawset(mState, LUA_REGISTRYINDEX);
    openSandbox(mState);
    ScriptBinding::install(mState);
    // Relies on the aurovel table that install created; scripts see an empty aurovel.args until
    // the caller sets arguments.
    setArguments({});
}

ScriptEngine::~ScriptEngine()
{
    if (mState) lua_close(mState);
}

ScriptEngine* ScriptEngine::fromState(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kEngineKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    // lua_touserdata gives null when the registry has no engine entry.
    auto* engine = static_cast<ScriptEngine*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return engine;
}

void ScriptEngine::print(const std::string& line) const
{
    // Without an output sink, each line goes to stdout with a newline and is flushed immediately.
    if (mOutput) {
        mOutput(line);
    } else {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void ScriptEngine::setArguments(const std::vector<std::string>& arguments)
{
    if (!mState) return;
    lua_getglobal(mState, "aurovel");
    // Replaces aurovel.args with a 1-based array: {"a", "b"} gives args[1] = "a" and args[2] =
    // "b".
    lua_createtable(mState, static_cast<int>(arguments.size()), 0);
    for (size_t i = 0; i < arguments.size(); ++i) {
        lua_pushlstring(mState, arguments[i].data(), arguments[i].size());
        lua_rawseti(mState, -2, static_cast<lua_Integer>(i + 1));
    }
    lua_setfield(mState, -2, "args");
    lua_pop(mState, 1);
}

void ScriptEngine::setDocument(const std::string& globalName, std::shared_ptr<SoundDocument> document)
{
    if (!mState) return;
    ScriptBinding::pushDocument(mState, std::move(document));
    lua_setglobal(mState, globalName.c_str());
}

void ScriptEngine::setWindow(std::shared_ptr<SoundDocument> document, ScriptWindow* window)
{
    if (!mState || !window) return;
    // The script sees the globals named "document" and "window".
    ScriptBinding::setWindow(mState, std::move(document), window, "document", "window");
}

bool ScriptEngine::runFile(const std::string& path, std::string* error)
{
    if (!mState) {
        if (error) *error = "the script engine could not start";
        return false;
    }
    // Mode "t" makes the load refuse binary chunks; a load failure reaches run() as a non-OK
    // status with its message on the stack.
    return run(luaL_loadfilex(mState, path.c_str(), "t"), path, error);
}

bool ScriptEngine::runString(const std::string& chunk, const std::string& chunkName, std::string* error)
{
    if (!mState) {
        if (error) *error = "the script engine could not start";
        return false;
    }
    // With the "=" prefix, Lua uses the name as it is in messages, for example "name:3: ...".
    const std::string name = "=" + chunkName;
    return run(luaL_loadbufferx(mState, chunk.data(), chunk.size(), name.c_str(), "t"), chunkName, error);
}

void ScriptEngine::setInterruptCheck(std::function<bool()> check)
{
    mInterruptCheck = std::move(check);
    if (!mState) return;
    // The check runs every 10000 instructions. A true answer raises "interrupted", which reaches
    // the script's protected call like any error. An empty function removes the hook.
    constexpr int kInstructions = 10000;
    const lua_Hook hook = [](lua_State* state, lua_Debug*) {
        ScriptEngine* engine = fromState(state);
        if (engine && engine->mInterruptCheck && engine->mInterruptCheck()) luaL_error(state, "interrupted");
    };
    lua_sethook(mState, mInterruptCheck ? hook : nullptr, mInterruptCheck ? LUA_MASKCOUNT : 0, kInstructions);
}

bool ScriptEngine::run(int loadStatus, const std::string& scriptName, std::string* error)
{
    int status = loadStatus;
    if (status == LUA_OK) {
        // The handler is placed below the loaded chunk, so index -2 names it in lua_pcall.
        // Afterwards it sits at -1 on success, or at -2 under the error value, and is removed so
        // that only the error value, if any, remains.
        lua_pushcfunction(mState, describeError);
        lua_insert(mState, -2);
        status = lua_pcall(mState, 0, 0, -2);
        lua_remove(mState, status == LUA_OK ? -1 : -2);
    }
    if (status == LUA_OK) return true;
    std::string message;
    if (status == LUA_ERRMEM) {
        // The interpreter unwinds a memory error without the handler: there is no
        // line to tell.
        message = scriptName + ": not enough memory (the script ran out of its " + sizeText(mMemory.limit) +
                  " of memory)";
    } else if (lua_type(mState, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(mState, -1, &length);
        message.assign(text, length);
    } else {
        message = scriptName + ": (error object is a " + luaL_typename(mState, -1) + " value)";
    }
    // Pops the error value, returning the stack to its height before the load.
    lua_pop(mState, 1);
    if (error) *error = message;
    return false;
}

} // namespace aurovel
