#pragma once
// Runs scripts written in Lua 5.4 against the engine, headless. The state is a
// sandbox: only the base library (without dofile and loadfile; load takes text
// only), string, table, math, utf8 and os.clock/time/date/difftime are there,
// plus the global table "aurovel" (open, new, args) and the objects it hands out
// (documents, selections, tracks, markers; see ScriptBinding and
// docs/scripting.md). Nothing can run programs or open files behind the engine's
// back, and the interpreter's memory is capped (1 GiB).
//
// A failing script stops at the failing call, which changes nothing; the error
// text names the script, the line and the reason ("piece.lua:12: insertTone: ...").
// An error value that is not a string is told by its __tostring or its type; a
// script out of memory is named with its cap (the interpreter keeps no line then).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptEffectCommand.h"

struct lua_State;

namespace aurovel {

class ScriptWindow;
class SoundDocument;

class ScriptEngine {
public:
    using OutputSink = std::function<void(const std::string&)>;
    using SheetFactory = ScriptEffectCommand::SheetFactory;

    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // aurovel.args: the script's own arguments.
    void setArguments(const std::vector<std::string>& arguments);
    // Where print() writes, one call per line without its newline; stdout by default.
    void setOutput(OutputSink sink) { mOutput = std::move(sink); }
    // Progress displays for long commands (effects, mixdown, resampling, split);
    // by default ones that show nothing.
    void setSheetFactory(SheetFactory factory) { mSheetFactory = std::move(factory); }
    const SheetFactory& sheetFactory() const { return mSheetFactory; }

    // Asked every few thousand instructions while a script runs: once it answers
    // true, the script stops with the error "interrupted" at the line it was on.
    // Long commands stop through their progress sheets instead.
    void setInterruptCheck(std::function<bool()> check);

    // Makes `document` a global document object of the given name (tests, the editor).
    void setDocument(const std::string& globalName, std::shared_ptr<SoundDocument> document);
    // The editor's window a script runs in: the globals "document" and "window",
    // and aurovel.selection. `window` must outlive the engine.
    void setWindow(std::shared_ptr<SoundDocument> document, ScriptWindow* window);

    // Runs a script file (text only). False with the message when it cannot be
    // read or fails.
    bool runFile(const std::string& path, std::string* error);
    // Runs a chunk; `chunkName` appears in error messages in place of a file name.
    bool runString(const std::string& chunk, const std::string& chunkName, std::string* error);

    // The interpreter's memory cap (1 GiB unless set) and what it holds now. A
    // script that would go beyond the cap fails with "not enough memory" (inside
    // the script, as pcall sees it; the script's error names it and the cap).
    void setMemoryLimit(size_t bytes) { mMemory.limit = bytes; }
    size_t memoryUsed() const { return mMemory.used; }

    // The engine that owns a state (for the binding's functions).
    static ScriptEngine* fromState(lua_State* state);
    void print(const std::string& line) const;

private:
    struct Memory {
        size_t used = 0;                  // by the interpreter
        size_t limit = size_t{1} << 30;   // what it may use
    };
    // The interpreter's allocator: counts into a Memory and refuses to go past its limit.
    static void* allocate(void* ud, void* block, size_t oldSize, size_t newSize);
    bool run(int loadStatus, const std::string& scriptName, std::string* error);

    Memory mMemory;
    lua_State* mState = nullptr;
    OutputSink mOutput;
    SheetFactory mSheetFactory;
    std::function<bool()> mInterruptCheck;
};

} // namespace aurovel
