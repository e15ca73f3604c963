/*
 * Exposes sound documents, their selections, tracks and markers, and the script's window to Lua as
 * userdata boxes, plus the global aurovel table. install() registers one metatable per kind of
 * box. Its __index first looks a key up in a method table held as the closure's upvalue and
 * otherwise answers a property, and its __newindex sets properties. Every box of one document
 * shares a DocumentHandle, so doc:close() empties them all at once and each later use reports the
 * document closed. install() must run before any box is pushed, since newBox() attaches metatables
 * by name.
 */
#include "script/ScriptBinding.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <locale>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "analysis/LoudnessMeasurement.h"
#include "datasource/DocumentSource.h"
#include "commands/TagEdit.h"
#include "document/AudioTrack.h"
#include "document/DocumentTypes.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "file/EncoderOptions.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProgressSheet.h"
#include "file/Metadata.h"
#include "script/ScriptArguments.h"
#include "script/ScriptEngine.h"
#include "script/ScriptSelection.h"
#include "script/ScriptWindow.h"
#include "script/SoundDocumentScripting.h"
#include "transport/SoundDocumentTransport.h"
#include "values/AudioMarker.h"

namespace aurovel {

namespace {

// Registry names of the metatables. luaL_testudata() checks a box against them, so a box of one
// kind is never read as another.
const char* const kDocumentMeta = "aurovel.Document";
const char* const kSelectionMeta = "aurovel.Selection";
const char* const kTrackMeta = "aurovel.Track";
const char* const kMarkerMeta = "aurovel.Marker";
const char* const kWindowMeta = "aurovel.Window";
// Where the registry keeps the window the script runs in, for aurovel.selection.
const char* const kFrontWindowKey = "aurovel.frontWindow";
// The undo group name of every script edit made here.
const char* const kActionName = "Script";
// 2^24 = 16777216 frames: the most that samples() and setSamples() move in one call, which also
// keeps the count inside the int32_t passed to sampleDataAtOffset().
constexpr int64_t kMaxSamplesPerCall = int64_t{1} << 24;

// ---- boxes: what a userdata holds

// Shared by every object of one document; emptied when the script closes it.
struct DocumentHandle {
    // Reset by documentClose(); every self... function checks it before using the document.
    std::shared_ptr<SoundDocument> document;
};
using Handle = std::shared_ptr<DocumentHandle>;

struct DocumentBox {
    Handle handle;
};
// The window a script runs in; emptied when the run ends.
struct WindowHandle {
    ScriptWindow* window = nullptr;
};
using WindowRef = std::shared_ptr<WindowHandle>;

struct SelectionBox {
    Handle handle;
    // A value of the box's own: changes made through the box change this copy, and the window's
    // selection only when window is set.
    SoundSelection selection;
    WindowRef window;   // set: every change is shown in that window at once
};
struct WindowBox {
    Handle handle;
    WindowRef window;
};
struct TrackBox {
    Handle handle;
    // Checked against the document's current track count at each use by selfTrack(), since tracks
    // can be removed after the box is made.
    int32_t index = 0;
};
struct MarkerBox {
    Handle handle;
    // Matched by identity against the document's markers at each use, so a marker replaced by an
    // edit or undo is reported stale rather than changed.
    std::shared_ptr<AudioMarker> marker;
};

template <typename T>
T* newBox(lua_State* L, const char* meta)
{
    // Lua owns the memory, and collect<T>() runs the destructor; the box has no user values.
    void* memory = lua_newuserdatauv(L, sizeof(T), 0);
    // Constructed before the metatable is set, so __gc is registered only for a built object.
    T* box = new (memory) T();
    luaL_setmetatable(L, meta);
    return box;
}

// __gc: releases what the box holds and leaves an empty box behind, so that a
// finaliser of the script's own that still reaches the object finds it closed.
template <typename T>
int collect(lua_State* L)
{
    if (T* box = static_cast<T*>(lua_touserdata(L, 1))) {
        box->~T();
        new (box) T();
    }
    return 0;
}

template <typename T>
T* boxAt(lua_State* L, int index, const char* meta)
{
    // Null when the value is not a userdata with this metatable; callers turn that into a message
    // naming the right kind of object.
    return static_cast<T*>(luaL_testudata(L, index, meta));
}

// ---- errors

// Raises the script error `message`, prefixed with the script's file and line.
// The interpreter is built as C++ and throws its errors as exceptions of its own,
// so the caller's C++ objects are destroyed on the way to the script's
// protected call.
int failWith(lua_State* L, const std::string& message)
{
    // Level 1 is the Lua code that called the C function, so the prefix is that chunk's name and
    // current line.
    luaL_where(L, 1);
    lua_pushlstring(L, message.data(), message.size());
    lua_concat(L, 2);
    // lua_error() does not return; the int return type keeps `return failWith(...)` usable in a
    // body.
    return lua_error(L);
}

using Body = int (*)(lua_State*);

// Turns a C++ exception that leaves a body (std::bad_alloc from a container,
// say) into a script error. The interpreter's own errors are not
// std::exceptions: they pass on to the script's protected call untouched.
template <Body F>
int guarded(lua_State* L)
{
    try {
        // F is a template argument, so each body gets its own plain lua_CFunction to register.
        return F(L);
    } catch (const std::exception& e) {
        return failWith(L, e.what());
    }
}

// ---- reading values

std::string stringAt(lua_State* L, int index)
{
    size_t length = 0;
    // Numbers come back as text too, because lua_tolstring converts them in place on the stack;
    // any other value gives an empty string. Code reading a lua_next() key checks that it is a
    // string first, since an in-place conversion there would confuse the traversal.
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

// A table of named arguments at `index` (absent or nil: none).
bool readArguments(lua_State* L, int index, const std::string& command, ScriptArguments& arguments, std::string& error)
{
    const int type = lua_type(L, index);
    if (type == LUA_TNONE || type == LUA_TNIL) {
        arguments = ScriptArguments(command, {});
        return true;
    }
    if (type != LUA_TTABLE) {
        error = command + " takes a table of named arguments, as in " + command + "{Duration = 2}";
        return false;
    }
    // Made absolute because each push below shifts negative indexes.
    index = lua_absindex(L, index);
    ParameterDictionary dictionary;
    lua_pushnil(L);
    // Each step leaves the key at -2 and the value at -1.
    while (lua_next(L, index) != 0) {
        // A positional value, as in cmd{2}, has a number key and is refused.
        if (lua_type(L, -2) != LUA_TSTRING) {
            // Pops key and value, so the stack is as it was before lua_pushnil.
            lua_pop(L, 2);
            error = command + ": arguments are named, as in " + command + "{Duration = 2}";
            return false;
        }
        const std::string key = stringAt(L, -2);
        switch (lua_type(L, -1)) {
        // Lua integers become doubles here.
        case LUA_TNUMBER: dictionary[key] = ParameterValue(static_cast<double>(lua_tonumber(L, -1))); break;
        case LUA_TBOOLEAN: dictionary[key] = ParameterValue(lua_toboolean(L, -1) != 0); break;
        case LUA_TSTRING: dictionary[key] = ParameterValue(stringAt(L, -1)); break;
        case LUA_TTABLE: {
            std::vector<double> list;
            // Only the sequence 1..n is read, raw (no metamethods). Example: Gains = {1, "x"}
            // fails at element 2 with "Gains must be a list of numbers".
            const lua_Unsigned n = lua_rawlen(L, -1);
            for (lua_Unsigned i = 1; i <= n; ++i) {
                const int elementType = lua_rawgeti(L, -1, static_cast<lua_Integer>(i));
                const double v = lua_tonumber(L, -1);
                lua_pop(L, 1);
                if (elementType != LUA_TNUMBER) {
                    // Pops the list table and its key.
                    lua_pop(L, 2);
                    error = command + ": " + key + " must be a list of numbers";
                    return false;
                }
                list.push_back(v);
            }
            dictionary[key] = ParameterValue(std::move(list));
            break;
        }
        // Functions, userdata and any other kinds cannot be arguments; the message names the kind.
        default: {
            const std::string typeName = luaL_typename(L, -1);
            lua_pop(L, 2);
            error = command + ": " + key + " cannot be a " + typeName;
            return false;
        }
        }
        // Pops the value and keeps the key for the next lua_next().
        lua_pop(L, 1);
    }
    arguments = ScriptArguments(command, std::move(dictionary));
    return true;
}

// A whole number at `index`; absent or nil gives none.
bool integerArgument(lua_State* L, int index, const std::string& what, int64_t minimum, int64_t maximum,
                     std::optional<int64_t>& value, std::string& error)
{
    value.reset();
    const int type = lua_type(L, index);
    if (type == LUA_TNONE || type == LUA_TNIL) return true;
    // A non-number becomes NaN, so one test covers a wrong type, infinities and fractions.
    const double v = type == LUA_TNUMBER ? static_cast<double>(lua_tonumber(L, index)) : NAN;
    if (type != LUA_TNUMBER || !std::isfinite(v) || v != std::trunc(v)) {
        error = what + " must be a whole number";
        return false;
    }
    // Example: track(3) on a document of two tracks gives "track: the track number must lie
    // between 0 and 1, not 3".
    if (v < static_cast<double>(minimum) || v > static_cast<double>(maximum)) {
        error = what + " must lie between " + std::to_string(minimum) + " and " + std::to_string(maximum) + ", not " +
                ScriptArguments::numberText(v);
        return false;
    }
    value = static_cast<int64_t>(v);
    return true;
}

bool numberArgument(lua_State* L, int index, const std::string& what, double& value, std::string& error)
{
    // The kind is checked before converting, so a numeric string such as "3" is refused.
    if (lua_type(L, index) != LUA_TNUMBER || !std::isfinite(static_cast<double>(lua_tonumber(L, index)))) {
        error = what + " must be a finite number";
        return false;
    }
    value = static_cast<double>(lua_tonumber(L, index));
    return true;
}

// ---- pushing objects

void pushHandle(lua_State* L, const Handle& handle)
{
    newBox<DocumentBox>(L, kDocumentMeta)->handle = handle;
}

void pushSelection(lua_State* L, const Handle& handle, const SoundSelection& selection, WindowRef window = nullptr)
{
    SelectionBox* box = newBox<SelectionBox>(L, kSelectionMeta);
    box->handle = handle;
    box->selection = selection;
    box->window = std::move(window);
}

void pushWindow(lua_State* L, const Handle& handle, const WindowRef& window)
{
    WindowBox* box = newBox<WindowBox>(L, kWindowMeta);
    box->handle = handle;
    box->window = window;
}

// The window's selection as a selection object attached to the window.
void pushWindowSelection(lua_State* L, const WindowBox& box)
{
    // Relies on selfWindow() having checked box.window->window. The window's current selection
    // goes through ScriptSelection, and the new box keeps the window so that later changes show
    // there.
    const ScriptSelection selection(box.handle->document, box.window->window->selection());
    pushSelection(L, box.handle, selection.selection(), box.window);
}

void pushTrack(lua_State* L, const Handle& handle, int32_t index)
{
    TrackBox* box = newBox<TrackBox>(L, kTrackMeta);
    box->handle = handle;
    box->index = index;
}

void pushMarker(lua_State* L, const Handle& handle, std::shared_ptr<AudioMarker> marker)
{
    MarkerBox* box = newBox<MarkerBox>(L, kMarkerMeta);
    box->handle = handle;
    box->marker = std::move(marker);
}

// ---- finding the object a method was called on

const Handle* selfDocument(lua_State* L, const std::string& method, std::string& error)
{
    DocumentBox* box = boxAt<DocumentBox>(L, 1, kDocumentMeta);
    if (!box) {
        error = method + " is called on a document, as in doc:" + method + "(...)";
        return nullptr;
    }
    if (!box->handle || !box->handle->document) {
        error = method + ": the document is closed";
        return nullptr;
    }
    // Points into the box, which stays valid while it is at index 1 of this call's stack.
    return &box->handle;
}

SelectionBox* selfSelection(lua_State* L, const std::string& method, std::string& error)
{
    SelectionBox* box = boxAt<SelectionBox>(L, 1, kSelectionMeta);
    if (!box) {
        error = method + " is called on a selection, as in sel:" + method + "(...)";
        return nullptr;
    }
    if (!box->handle || !box->handle->document) {
        error = method + ": the selection's document is closed";
        return nullptr;
    }
    return box;
}

TrackBox* selfTrack(lua_State* L, const std::string& method, std::string& error)
{
    TrackBox* box = boxAt<TrackBox>(L, 1, kTrackMeta);
    if (!box) {
        error = method + " is called on a track, as in track:" + method + "(...)";
        return nullptr;
    }
    if (!box->handle || !box->handle->document) {
        error = method + ": the track's document is closed";
        return nullptr;
    }
    // Only the upper end is checked: indexes are made from 0 upward by documentTrack() and
    // documentTracks().
    if (box->index >= static_cast<int32_t>(box->handle->document->countOfTracks())) {
        error = method + ": track " + std::to_string(box->index) + " is no longer in the document";
        return nullptr;
    }
    return box;
}

bool markerIsInstalled(const SoundDocument& document, const std::shared_ptr<AudioMarker>& marker)
{
    // Compared by pointer, not by position or name.
    const MarkerArray markers = document.markers();
    return std::find(markers->begin(), markers->end(), marker) != markers->end();
}

// `what` is the property or method name, used in the messages.
MarkerBox* selfMarker(lua_State* L, const std::string& what, std::string& error)
{
    MarkerBox* box = boxAt<MarkerBox>(L, 1, kMarkerMeta);
    if (!box) {
        error = what + " belongs to a marker";
        return nullptr;
    }
    if (!box->handle || !box->handle->document) {
        error = what + ": the marker's document is closed";
        return nullptr;
    }
    if (!box->marker || !markerIsInstalled(*box->handle->document, box->marker)) {
        error = what + ": the marker is no longer in the document (an edit or undo replaced it; ask doc:markers() again)";
        return nullptr;
    }
    return box;
}

// ---- the aurovel table

int appOpen(lua_State* L)
{
    std::string error;
    if (lua_type(L, 1) != LUA_TSTRING) return failWith(L, "open: give the path of a sound file");
    // A leading tilde is expanded before reading.
    const std::string path = SoundDocumentScripting::expandTilde(stringAt(L, 1));
    std::string type;
    if (lua_type(L, 2) == LUA_TSTRING) {
        type = stringAt(L, 2);
        const auto& readable = SoundDocument::readableTypes();
        // An explicit type must be one the document can read; without one, an empty type is passed
        // on.
        if (std::find(readable.begin(), readable.end(), type) == readable.end()) {
            return failWith(L, "open: \"" + type + "\" is not a type that can be read");
        }
    } else if (!lua_isnoneornil(L, 2)) {
        return failWith(L, "open: the type must be a string, as in \"Wave Audio\"");
    }
    auto document = std::make_shared<SoundDocument>();
    if (!document->readFromFile(path, type, &error)) return failWith(L, "open: " + path + ": " + error);
    // Scripts draw no waveforms.
    document->stopCaches();
    // A fresh handle: this document's boxes share nothing with those of another open of the same
    // file.
    ScriptBinding::pushDocument(L, std::move(document));
    return 1;
}

int appNew(lua_State* L)
{
    std::string error;
    ScriptArguments arguments;
    if (!readArguments(L, 1, "new", arguments, error)) return failWith(L, error);
    std::optional<int64_t> tracks, bits;
    std::optional<double> rate;
    // Ranges are Tracks 1 to 256, Rate 1 to 10^7 and Bits 1 to 32; absent ones take 2, 44100 and
    // 16 below.
    if (!arguments.checkKeys({"Tracks", "Rate", "Bits"}, &error) ||
        !arguments.integer("Tracks", tracks, &error, 1, 256) || !arguments.number("Rate", rate, &error, 1.0, 1.0e7) ||
        !arguments.integer("Bits", bits, &error, 1, 32)) {
        return failWith(L, error);
    }
    auto document = std::make_shared<SoundDocument>();
    document->stopCaches();
    document->setNumTracks(static_cast<int32_t>(tracks.value_or(2)));
    document->updateTrackPanning();
    document->setSampleRate(rate.value_or(44100.0));
    document->setSampleSize(static_cast<int32_t>(bits.value_or(16)));
    // Drops any undo actions the setup calls registered, so the new document starts with nothing
    // to undo.
    document->undoManager().removeAllActions();
    ScriptBinding::pushDocument(L, std::move(document));
    return 1;
}

// aurovel.playbackVolume: the "playbackVolume" setting, in decibels. Other
// fields of the table are the script's own.
WindowBox* selfWindow(lua_State* L, int index, const std::string& what, std::string& error)
{
    WindowBox* box = boxAt<WindowBox>(L, index, kWindowMeta);
    if (!box) {
        error = what + " is asked of a window, as in window." + what;
        return nullptr;
    }
    // A window whose run ended, or whose document was closed, counts as closed.
    if (!box->window || !box->window->window || !box->handle || !box->handle->document) {
        error = what + ": the window is closed";
        return nullptr;
    }
    return box;
}

int appIndex(lua_State* L)
{
    // Reached only for keys the table does not hold itself, so open, new and args never come here;
    // any other key reads as nil.
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    const std::string key = stringAt(L, 2);
    if (key == "playbackVolume") {
        lua_pushnumber(L, Defaults::standard().doubleForKey("playbackVolume"));
        return 1;
    }
    if (key == "selection") {
        // The selection of the document window the script was started from.
        lua_getfield(L, LUA_REGISTRYINDEX, kFrontWindowKey);
        std::string error;
        WindowBox* box = selfWindow(L, -1, "selection", error);
        if (!box) return failWith(L, "aurovel.selection: there is no document window");
        pushWindowSelection(L, *box);
        return 1;
    }
    return 0;
}

int appNewIndex(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TSTRING || stringAt(L, 2) != "playbackVolume") {
        // Other keys are stored raw, bypassing this metamethod. playbackVolume is never stored, so
        // every read and write of it goes through appIndex and appNewIndex.
        lua_settop(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    std::string error;
    double decibels = 0.0;
    if (!numberArgument(L, 3, "playbackVolume", decibels, error)) return failWith(L, error);
    // -144 to 24 dB, both inclusive.
    if (decibels < -144.0 || decibels > 24.0) return failWith(L, "playbackVolume must lie between -144 and 24 dB");
    // Stored as a float, then announced under playbackVolumeDidChange.
    Defaults::standard().setDouble("playbackVolume", static_cast<float>(decibels));
    NotificationCenter::defaultCenter().post("playbackVolumeDidChange");
    return 0;
}

// ---- documents

// doc:play{...} and the other commands that take named arguments; the command's
// name is the closure's upvalue.
int documentCommand(lua_State* L)
{
    // The command name bound by pushMethods().
    const std::string name = stringAt(L, lua_upvalueindex(1));
    std::string error;
    const Handle* handle = selfDocument(L, name, error);
    if (!handle) return failWith(L, error);
    // Its own reference: the document stays alive through the handler even if the handle is
    // emptied meanwhile.
    const std::shared_ptr<SoundDocument> document = (*handle)->document;
    ScriptArguments arguments;
    if (!readArguments(L, 2, name, arguments, error)) return failWith(L, error);
    ScriptEngine* engine = ScriptEngine::fromState(L);
    // An empty factory when the state has no engine.
    const ScriptEngine::SheetFactory factory = engine ? engine->sheetFactory() : ScriptEngine::SheetFactory();

    bool ok = true;
    if (name == "play") {
        ok = SoundDocumentScripting::handlePlay(*document, arguments, &error);
    } else if (name == "record") {
        ok = SoundDocumentScripting::handleRecord(*document, arguments, &error);
    } else if (name == "pause") {
        ok = SoundDocumentScripting::handlePause(*document, arguments, &error);
    } else if (name == "unpause") {
        ok = SoundDocumentScripting::handleUnpause(*document, arguments, &error);
    } else if (name == "stop") {
        ok = SoundDocumentScripting::handleStop(*document, arguments, &error);
    } else if (name == "resample") {
        ok = SoundDocumentScripting::handleResample(*document, arguments, factory, &error);
    } else if (name == "mixdown") {
        ok = SoundDocumentScripting::handleMixdown(*document, arguments, factory, &error);
    } else if (name == "split") {
        std::vector<std::string> written;
        // split answers a 1-based list of the paths of the files it wrote.
        if (!SoundDocumentScripting::handleSplit(*document, arguments, factory, written, &error)) return failWith(L, error);
        lua_createtable(L, static_cast<int>(written.size()), 0);
        for (size_t i = 0; i < written.size(); ++i) {
            lua_pushlstring(L, written[i].data(), written[i].size());
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
        return 1;
    } else if (name == "expandTilde") {
        std::optional<std::string> result;
        if (!SoundDocumentScripting::handleExpandTilde(arguments, result, &error)) return failWith(L, error);
        // nil when the handler gives no result.
        if (result) lua_pushlstring(L, result->data(), result->size());
        else lua_pushnil(L);
        return 1;
    } else if (const ScriptEffectCommand* effect = ScriptEffectCommand::named(name)) {
        ok = SoundDocumentScripting::handleEffect(document, *effect, arguments, factory, &error);
    } else {
        return failWith(L, "no document command " + name);
    }
    return ok ? 0 : failWith(L, error);
}

int documentSave(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "save", error);
    if (!handle) return failWith(L, error);
    SoundDocument& document = *(*handle)->document;
    std::string path;
    if (lua_type(L, 2) == LUA_TSTRING) {
        path = SoundDocumentScripting::expandTilde(stringAt(L, 2));
    } else if (!lua_isnoneornil(L, 2)) {
        return failWith(L, "save: the path must be a string");
    }
    ScriptArguments options;
    std::optional<std::string> type, compression;
    if (!readArguments(L, 3, "save", options, error) ||
        !options.checkKeys({"Type", "Compression", "Quality", "Bitrate", "Mode", "Level", "Bits"}, &error) ||
        !options.text("Type", type, &error) || !options.text("Compression", compression, &error)) {
        return failWith(L, error);
    }
    // Without a path, the document's own file is used, and, when Type is absent, its own type.
    if (path.empty()) {
        if (document.fileName().empty()) return failWith(L, "save: the document has no file yet; give a path");
        path = document.fileName();
        if (!type) type = document.fileType();
    }
    // Otherwise the type comes from the path's extension; an empty answer means it could not be
    // told.
    if (!type) type = SoundDocument::typeForExtension(path);
    if (type->empty()) return failWith(L, "save: cannot tell the type of " + path + " from its name; give Type");
    const auto& writable = SoundDocument::writableTypes();
    if (std::find(writable.begin(), writable.end(), *type) == writable.end()) {
        std::string names;
        // Example: writable types X and Y give the list "X", "Y".
        for (const std::string& t : writable) names += (names.empty() ? "\"" : ", \"") + t + "\"";
        return failWith(L, "save: Type \"" + *type + "\" cannot be written (choose " + names + ")");
    }
    if (compression) {
        // Compression is checked against the type and stored in the document's metadata before the
        // encoder options are read.
        const auto setting = DocumentTypes::compressionSetting(*type, *compression, "Compression", &error);
        if (!setting) return failWith(L, "save: " + error);
        document.setMetadata(metadataWith(document.metadata(), setting->first, setting->second));
    }
    // Encoder options (numbers or texts such as "192k"), checked before anything is written.
    MetadataPtr metadata = document.metadata();
    // Each option is tried as a number, written in the classic locale (0.5, never 0,5), then as
    // text such as "192k". The key goes in lowercased, so Bitrate becomes bitrate.
    for (const char* key : {"Quality", "Bitrate", "Mode", "Level", "Bits"}) {
        if (!options.has(key)) continue;
        std::optional<double> number;
        std::optional<std::string> text;
        std::string ignored;
        // A non-number is not an error here: `ignored` takes the message and the text reader is
        // tried next.
        if (options.number(key, number, &ignored) && number) {
            std::ostringstream out;
            out.imbue(std::locale::classic());
            out << *number;
            text = out.str();
        } else if (!options.text(key, text, &error)) {
            return failWith(L, "save: " + std::string(key) + " must be a number or a string");
        }
        std::string name = key;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Each setting builds on the metadata the previous one returned; the result is stored only
        // after every option is accepted.
        const auto changed = EncoderOptions::withSetting(metadata, *type, name, text.value_or(""), &error);
        if (!changed) return failWith(L, "save: " + std::string(key) + ": " + error);
        metadata = *changed;
    }
    document.setMetadata(metadata);
    ScriptEngine* engine = ScriptEngine::fromState(L);
    // The engine's sheet when it has a factory, else a plain ProgressSheet.
    std::unique_ptr<ProgressSheet> sheet = engine && engine->sheetFactory() ? engine->sheetFactory()() : nullptr;
    if (!sheet) sheet = std::make_unique<ProgressSheet>();
    sheet->setTitle("Saving file");
    const bool ok = document.writeToFile(path, *type, &error, sheet.get());
    // Closed whether or not the write succeeded.
    sheet->close();
    if (!ok) return failWith(L, "save: " + path + ": " + error);
    // Answers the path written, which is the document's own file when none was given.
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int documentClose(lua_State* L)
{
    DocumentBox* box = boxAt<DocumentBox>(L, 1, kDocumentMeta);
    if (!box) return failWith(L, "close is called on a document, as in doc:close()");
    // Closing twice does nothing.
    if (box->handle && box->handle->document) {
        SoundDocumentTransport::of(*box->handle->document).stopSound();
        box->handle->document->stopCaches();
        // Drops only this handle's reference; every box sharing the handle now reports the
        // document closed.
        box->handle->document.reset();
    }
    return 0;
}

int documentSelection(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "selection", error);
    if (!handle) return failWith(L, error);
    ScriptArguments arguments;
    std::optional<double> from, to;
    std::optional<int64_t> first, count;
    if (!readArguments(L, 2, "selection", arguments, error) ||
        !arguments.checkKeys({"From", "To", "FirstTrack", "NumTracks"}, &error) ||
        !arguments.number("From", from, &error) || !arguments.number("To", to, &error) ||
        !arguments.integer("FirstTrack", first, &error, 0, INT32_MAX) ||
        !arguments.integer("NumTracks", count, &error, 0, INT32_MAX)) {
        return failWith(L, error);
    }
    // Starts from the whole document, then narrows.
    ScriptSelection selection = ScriptSelection::wholeDocument((*handle)->document);
    // Errors from the setters are not reported here; the order of From and To is checked once at
    // the end.
    if (from) selection.setStartTime(*from, nullptr);
    if (to) selection.setEndTime(*to, nullptr);
    if (first) selection.setFirstTrack(*first);
    // NumTracks is applied in every case, INT32_MAX when absent, after FirstTrack has been set.
    selection.setNumTracks(count.value_or(INT32_MAX));
    if (!selection.checkOrder(&error)) return failWith(L, "selection: From lies after To: " + error);
    pushSelection(L, *handle, selection.selection());
    return 1;
}

// {integrated = LUFS, range = LU, truePeak = dBTP} of a range; -math.huge where
// there is nothing to measure (silence).
int pushLoudness(lua_State* L, const std::shared_ptr<SoundDocument>& document, const SoundSelection& selection)
{
    // The source reads the given range of the document through its shared pointer.
    DocumentSource source(document, selection);
    Loudness loudness;
    std::string error;
    // Any outcome but Measured becomes a script error.
    if (LoudnessMeasurement::measure(source, loudness, nullptr, &error) != LoudnessMeasurement::Outcome::Measured) {
        return failWith(L, "loudness: " + error);
    }
    lua_createtable(L, 0, 3);
    lua_pushnumber(L, loudness.integrated);
    lua_setfield(L, -2, "integrated");
    lua_pushnumber(L, loudness.range);
    lua_setfield(L, -2, "range");
    lua_pushnumber(L, loudness.truePeak);
    lua_setfield(L, -2, "truePeak");
    return 1;
}

int documentLoudness(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "loudness", error);
    if (!handle) return failWith(L, error);
    return pushLoudness(L, (*handle)->document, ScriptSelection::wholeDocument((*handle)->document).selection());
}

int documentMarkers(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "markers", error);
    if (!handle) return failWith(L, error);
    // A snapshot in order: later edits do not change the table, and its markers may go stale.
    const MarkerList markers = (*handle)->document->orderedMarkers();
    lua_createtable(L, static_cast<int>(markers.size()), 0);
    for (size_t i = 0; i < markers.size(); ++i) {
        // Each marker box shares the document's handle, so closing the document empties them too.
        pushMarker(L, *handle, markers[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int documentAddMarker(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "addMarker", error);
    if (!handle) return failWith(L, error);
    SoundDocument& document = *(*handle)->document;
    ScriptArguments arguments;
    std::optional<double> time;
    std::optional<std::string> name;
    if (!readArguments(L, 2, "addMarker", arguments, error) || !arguments.checkKeys({"Time", "Name"}, &error) ||
        !arguments.number("Time", time, &error, 0.0, document.totalTime()) || !arguments.text("Name", name, &error)) {
        return failWith(L, error);
    }
    if (!time) return failWith(L, "addMarker: give the marker's Time in seconds");
    // Example: Time 1.5 at 44100 Hz gives llround(66150) = 66150. The clamp keeps rounding from
    // passing numFrames.
    const int64_t position = std::clamp<int64_t>(static_cast<int64_t>(std::llround(*time * document.sampleRate())), 0,
                                                 document.numFrames());
    auto marker = std::make_shared<AudioMarker>(0, position, name);
    {
        // One undo step named Script; the braces end the group's scope before the marker is
        // returned.
        UndoManager::Group group(document.undoManager(), kActionName);
        document.insertInOrderedMarkers(marker);
    }
    pushMarker(L, *handle, marker);
    return 1;
}

int documentRemoveMarker(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "removeMarker", error);
    if (!handle) return failWith(L, error);
    SoundDocument& document = *(*handle)->document;
    MarkerBox* box = boxAt<MarkerBox>(L, 2, kMarkerMeta);
    if (!box) return failWith(L, "removeMarker: give a marker, as in doc:removeMarker(doc:markers()[1])");
    // A marker of another document fails this test too, since identity is compared.
    if (!box->marker || !markerIsInstalled(document, box->marker)) {
        return failWith(L, "removeMarker: the marker is not in this document");
    }
    UndoManager::Group group(document.undoManager(), kActionName);
    document.removeMarker(box->marker);
    return 0;
}

int documentRemoveAllMarkers(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "removeAllMarkers", error);
    if (!handle) return failWith(L, error);
    SoundDocument& document = *(*handle)->document;
    // An empty list registers no undo step.
    if (document.markers()->empty()) return 0;
    UndoManager::Group group(document.undoManager(), kActionName);
    document.removeAllMarkers();
    return 0;
}

int documentTrack(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "track", error);
    if (!handle) return failWith(L, error);
    const int64_t count = (*handle)->document->countOfTracks();
    std::optional<int64_t> index;
    // Checked first: with no tracks, the range 0 to count - 1 would be empty.
    if (count == 0) return failWith(L, "track: the document has no tracks");
    if (!integerArgument(L, 2, "track: the track number", 0, count - 1, index, error)) return failWith(L, error);
    // No argument, or nil, was given.
    if (!index) return failWith(L, "track: give the track number, from 0");
    pushTrack(L, *handle, static_cast<int32_t>(*index));
    return 1;
}

int documentTracks(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "tracks", error);
    if (!handle) return failWith(L, error);
    // A new box for each track, numbered from 0 though the table is 1-based.
    const int32_t count = static_cast<int32_t>((*handle)->document->countOfTracks());
    lua_createtable(L, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        pushTrack(L, *handle, i);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int documentUndo(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "undo", error);
    if (!handle) return failWith(L, error);
    UndoManager& undo = (*handle)->document->undoManager();
    // Answers whether there was anything to undo.
    const bool can = undo.canUndo();
    if (can) undo.undo();
    lua_pushboolean(L, can);
    return 1;
}

int documentRedo(lua_State* L)
{
    std::string error;
    const Handle* handle = selfDocument(L, "redo", error);
    if (!handle) return failWith(L, error);
    UndoManager& undo = (*handle)->document->undoManager();
    const bool can = undo.canRedo();
    if (can) undo.redo();
    lua_pushboolean(L, can);
    return 1;
}

void pushText(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

// Properties. The methods table is the closure's upvalue.

// For __index: pushes the method the key names from the class's method table
// (upvalue 1); false, leaving the stack as it was, when there is none.
bool pushMethod(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TSTRING) return false;
    lua_pushvalue(L, 2);
    // Methods take precedence, so a property can never share a method's name.
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return true;
    lua_pop(L, 1);
    return false;
}

// The document's tags as a table of name = text.
void pushTags(lua_State* L, const SoundDocument& document)
{
    const auto tags = tagsOfMetadata(document.metadata());
    lua_createtable(L, 0, static_cast<int>(tags.size()));
    for (const auto& [name, value] : tags) {
        pushText(L, value);
        lua_setfield(L, -2, name.c_str());
    }
}

// A table of name = text (or number) as tags; false with `error` set otherwise.
bool readTags(lua_State* L, int index, TagEdit::Tags& tags, std::string& error)
{
    if (!lua_istable(L, index)) {
        error = "tags must be a table, as in doc.tags = {title = \"Intro\", track = 1}";
        return false;
    }
    const int table = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const std::string name = lua_type(L, -2) == LUA_TSTRING ? stringAt(L, -2) : std::string();
        // Each key must be one of kTagNames.
        const bool known = std::find_if(std::begin(kTagNames), std::end(kTagNames),
                                        [&](const char* tag) { return name == tag; }) != std::end(kTagNames);
        if (!known) {
            lua_pop(L, 2);
            error = "tags: unknown tag " + (name.empty() ? std::string("(not a name)") : "\"" + name + "\"") +
                    " (title, artist, album, date, comment and track can be set)";
            return false;
        }
        const int type = lua_type(L, -1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) {
            lua_pop(L, 2);
            error = "tags: " + name + " must be a text or a number";
            return false;
        }
        lua_pushvalue(L, -1);   // lua_tolstring turns a number into text in place: work on a copy
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // Numbers arrive as their text: track = 1 gives "1".
        tags.emplace_back(name, std::string(text, length));
        lua_pop(L, 2);
    }
    // In the order tags are listed, whatever the table's.
    std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
        auto rank = [](const std::string& n) {
            return std::find_if(std::begin(kTagNames), std::end(kTagNames), [&](const char* t) { return n == t; }) -
                   std::begin(kTagNames);
        };
        // Rank is each name's position in kTagNames.
        return rank(a.first) < rank(b.first);
    });
    return true;
}

int documentIndex(lua_State* L)
{
    // Methods first; otherwise the key is read as a property, and named in any error.
    if (pushMethod(L)) return 1;
    const std::string key = stringAt(L, 2);
    std::string error;
    const Handle* handle = selfDocument(L, key, error);
    if (!handle) return failWith(L, error);
    const SoundDocument& d = *(*handle)->document;
    if (key == "sampleRate") lua_pushnumber(L, d.sampleRate());
    else if (key == "numFrames") lua_pushinteger(L, d.numFrames());
    else if (key == "totalTime") lua_pushnumber(L, d.totalTime());
    else if (key == "numTracks") lua_pushinteger(L, d.countOfTracks());
    else if (key == "sampleSize") lua_pushinteger(L, d.sampleSize());
    else if (key == "name") pushText(L, d.displayName());
    else if (key == "path") d.fileName().empty() ? lua_pushnil(L) : pushText(L, d.fileName());
    else if (key == "type") pushText(L, d.fileType());
    else if (key == "tags") pushTags(L, d);
    else if (key == "undoActionName") pushText(L, (*handle)->document->undoManager().undoActionName());
    else if (key == "redoActionName") pushText(L, (*handle)->document->undoManager().redoActionName());
    else return failWith(L, "a document has no property " + key);
    return 1;
}

int documentNewIndex(lua_State* L)
{
    const std::string key = stringAt(L, 2);
    std::string error;
    const Handle* handle = selfDocument(L, key, error);
    if (!handle) return failWith(L, error);
    if (key == "sampleSize") {
        std::optional<int64_t> bits;
        // error stays empty when the value is nil, hence the fallback message.
        if (!integerArgument(L, 3, "sampleSize", 1, 32, bits, error) || !bits) {
            return failWith(L, error.empty() ? "sampleSize must be a whole number" : error);
        }
        (*handle)->document->setSampleSize(static_cast<int32_t>(*bits));
        return 0;
    }
    if (key == "tags") {
        TagEdit::Tags tags;
        if (!readTags(L, 3, tags, error)) return failWith(L, error);
        TagEdit::changeTags(*(*handle)->document, tags);
        return 0;
    }
    return failWith(L, "the document's " + key + " cannot be set");
}

int documentToString(lua_State* L)
{
    DocumentBox* box = boxAt<DocumentBox>(L, 1, kDocumentMeta);
    if (!box || !box->handle || !box->handle->document) {
        lua_pushliteral(L, "document (closed)");
    } else {
        pushText(L, "document \"" + box->handle->document->displayName() + "\"");
    }
    return 1;
}

int documentEqual(lua_State* L)
{
    DocumentBox* a = boxAt<DocumentBox>(L, 1, kDocumentMeta);
    DocumentBox* b = boxAt<DocumentBox>(L, 2, kDocumentMeta);
    // Equal only when both came from one handle, so the same file opened twice gives two unequal
    // documents; closed ones still compare by handle.
    lua_pushboolean(L, a && b && a->handle && a->handle == b->handle);
    return 1;
}

// ---- selections

int selectionCommand(lua_State* L)
{
    const std::string name = stringAt(L, lua_upvalueindex(1));
    std::string error;
    SelectionBox* box = selfSelection(L, name, error);
    if (!box) return failWith(L, error);
    ScriptArguments arguments;
    if (!readArguments(L, 2, name, arguments, error)) return failWith(L, error);
    ScriptEngine* engine = ScriptEngine::fromState(L);
    const ScriptEngine::SheetFactory factory = engine ? engine->sheetFactory() : ScriptEngine::SheetFactory();
    // Works on a copy of the box's selection; commands do not write it back to the box.
    ScriptSelection selection(box->handle->document, box->selection);

    bool ok;
    if (name == "play") ok = selection.handlePlay(arguments, &error);
    else if (name == "pause") ok = selection.handlePause(arguments, &error);
    else if (name == "unpause") ok = selection.handleUnpause(arguments, &error);
    else if (name == "stop") ok = selection.handleStop(arguments, &error);
    else if (name == "silence") ok = selection.handleSilence(arguments, &error);
    else if (name == "crop") ok = selection.handleCrop(arguments, &error);
    else if (name == "insertSilence") ok = selection.handleInsertSilence(arguments, &error);
    else if (name == "insertNoise") ok = selection.handleInsertNoise(arguments, &error);
    else if (name == "insertTone") ok = selection.handleInsertTone(arguments, &error);
    else if (name == "insertFM") ok = selection.handleInsertFM(arguments, &error);
    else if (const ScriptEffectCommand* effect = ScriptEffectCommand::named(name))
        ok = selection.handleEffect(*effect, arguments, factory, &error);
    else return failWith(L, "no selection command " + name);
    return ok ? 0 : failWith(L, error);
}

int selectionCopy(lua_State* L)
{
    std::string error;
    SelectionBox* box = selfSelection(L, "copy", error);
    if (!box) return failWith(L, error);
    // The copy has no window, so changing it leaves the window's selection alone.
    pushSelection(L, box->handle, box->selection);
    return 1;
}

int selectionLoudness(lua_State* L)
{
    std::string error;
    SelectionBox* box = selfSelection(L, "loudness", error);
    if (!box) return failWith(L, error);
    return pushLoudness(L, box->handle->document, box->selection);
}

int selectionIndex(lua_State* L)
{
    if (pushMethod(L)) return 1;
    const std::string key = stringAt(L, 2);
    std::string error;
    SelectionBox* box = selfSelection(L, key, error);
    if (!box) return failWith(L, error);
    // Track and sample values go through ScriptSelection.
    const ScriptSelection selection(box->handle->document, box->selection);
    if (key == "startTime") lua_pushnumber(L, box->selection.startTime);
    else if (key == "endTime") lua_pushnumber(L, box->selection.endTime);
    else if (key == "duration") lua_pushnumber(L, box->selection.duration());
    else if (key == "firstTrack") lua_pushinteger(L, selection.firstTrack());
    else if (key == "numTracks") lua_pushinteger(L, selection.numTracks());
    else if (key == "startSample") lua_pushinteger(L, selection.startSample());
    else if (key == "endSample") lua_pushinteger(L, selection.endSample());
    else if (key == "document") pushHandle(L, box->handle);
    else if (key == "window" && box->window) pushWindow(L, box->handle, box->window);
    else if (key == "window") lua_pushnil(L);
    else return failWith(L, "a selection has no property " + key);
    return 1;
}

int selectionNewIndex(lua_State* L)
{
    const std::string key = stringAt(L, 2);
    std::string error;
    SelectionBox* box = selfSelection(L, key, error);
    if (!box) return failWith(L, error);
    ScriptSelection selection(box->handle->document, box->selection);
    if (key == "startTime" || key == "endTime" || key == "duration") {
        double value = 0.0;
        if (!numberArgument(L, 3, key, value, error)) return failWith(L, error);
        if (key == "startTime") selection.setStartTime(value, &error);
        else if (key == "endTime") selection.setEndTime(value, &error);
        else if (!selection.setDuration(value, &error)) return failWith(L, error);
    } else if (key == "firstTrack" || key == "numTracks") {
        std::optional<int64_t> value;
        if (!integerArgument(L, 3, key, 0, INT32_MAX, value, error)) return failWith(L, error);
        if (!value) return failWith(L, key + " must be a whole number");
        if (key == "firstTrack") selection.setFirstTrack(*value);
        else selection.setNumTracks(*value);
    } else {
        return failWith(L, "the selection's " + key + " cannot be set");
    }
    // Written back only after the checks above passed.
    box->selection = selection.selection();
    // A window's selection moves in the window at each change.
    if (box->window && box->window->window) box->window->window->setSelection(box->selection);
    return 0;
}

// ---- windows

int windowIndex(lua_State* L)
{
    if (pushMethod(L)) return 1;
    const std::string key = stringAt(L, 2);
    std::string error;
    WindowBox* box = selfWindow(L, 1, key, error);
    if (!box) return failWith(L, error);
    // Each read gives a new box tied to the window.
    if (key == "selection") pushWindowSelection(L, *box);
    else if (key == "horizontalScale") lua_pushnumber(L, box->window->window->horizontalScale());
    else if (key == "verticalScale") lua_pushnumber(L, box->window->window->verticalScale());
    else if (key == "document") pushHandle(L, box->handle);
    else return failWith(L, "a window has no property " + key);
    return 1;
}

int windowNewIndex(lua_State* L)
{
    const std::string key = stringAt(L, 2);
    std::string error;
    WindowBox* box = selfWindow(L, 1, key, error);
    if (!box) return failWith(L, error);
    ScriptWindow& window = *box->window->window;
    if (key == "selection") {
        SelectionBox* selection = boxAt<SelectionBox>(L, 3, kSelectionMeta);
        // The selection must share the window's document object, not just its file.
        if (!selection || !selection->handle || selection->handle->document != box->handle->document)
            return failWith(L, "window.selection takes a selection of the window's document");
        const SoundSelection& s = selection->selection;
        if (s.startTime > s.endTime) return failWith(L, "window.selection: the start lies after the end");
        // Passed through ScriptSelection before the window takes it.
        window.setSelection(ScriptSelection(box->handle->document, s).selection());
        return 0;
    }
    double value = 0.0;
    if (!numberArgument(L, 3, key, value, error)) return failWith(L, error);
    if (key == "horizontalScale") {
        // Limits come from ScriptWindow; the message states them as 1 and 2097152 frames a pixel.
        if (value < ScriptWindow::kMinHorizontalScale || value > ScriptWindow::kMaxHorizontalScale)
            return failWith(L, "horizontalScale must lie between 1 and 2097152 frames a pixel");
        window.setHorizontalScale(value);
    } else if (key == "verticalScale") {
        // Zero is refused; the upper end is inclusive.
        if (!(value > 0.0) || value > ScriptWindow::kMaxVerticalScale)
            return failWith(L, "verticalScale must be above 0 and at most 1000000");
        window.setVerticalScale(value);
    } else {
        return failWith(L, "the window's " + key + " cannot be set");
    }
    return 0;
}

int windowToString(lua_State* L)
{
    WindowBox* box = boxAt<WindowBox>(L, 1, kWindowMeta);
    if (!box || !box->handle || !box->handle->document) return 0;
    pushText(L, "window of " + box->handle->document->displayName());
    return 1;
}

int selectionToString(lua_State* L)
{
    SelectionBox* box = boxAt<SelectionBox>(L, 1, kSelectionMeta);
    if (!box) return 0;
    const SoundSelection& s = box->selection;
    // Example: 0 to 1.5 s on tracks 0 and 1 reads "selection 0 to 1.5 s, tracks 0 to 1".
    pushText(L, "selection " + ScriptArguments::numberText(s.startTime) + " to " + ScriptArguments::numberText(s.endTime) +
                    " s, tracks " + std::to_string(s.firstTrack) + " to " +
                    std::to_string(s.firstTrack + s.numTracks - 1));
    return 1;
}

// ---- tracks

int trackSamples(lua_State* L)
{
    std::string error;
    TrackBox* box = selfTrack(L, "samples", error);
    if (!box) return failWith(L, error);
    const SoundDocument& document = *box->handle->document;
    const int64_t length = (*document.tracks())[static_cast<size_t>(box->index)]->length();
    std::optional<int64_t> from, count;
    if (!integerArgument(L, 2, "samples: from", 0, INT64_MAX / 2, from, error) ||
        !integerArgument(L, 3, "samples: count", 0, kMaxSamplesPerCall, count, error)) {
        return failWith(L, error);
    }
    const int64_t start = from.value_or(0);
    // Example: length 1000 and from 990 read 10 frames, whether count is absent or 50; from 2000
    // reads none and gives an empty table.
    const int64_t n = std::min(count.value_or(std::max<int64_t>(0, length - start)), std::max<int64_t>(0, length - start));
    // Reached when count is absent and more than 2^24 frames remain, so the script must read in
    // parts.
    if (n > kMaxSamplesPerCall) {
        return failWith(L, "samples: read at most " + std::to_string(kMaxSamplesPerCall) + " frames at a time");
    }
    const std::vector<float> samples =
        n > 0 ? document.sampleDataAtOffset(start, static_cast<int32_t>(n), box->index).value_or(std::vector<float>())
              : std::vector<float>();
    lua_createtable(L, static_cast<int>(samples.size()), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        lua_pushnumber(L, samples[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int trackSetSamples(lua_State* L)
{
    std::string error;
    TrackBox* box = selfTrack(L, "setSamples", error);
    if (!box) return failWith(L, error);
    SoundDocument& document = *box->handle->document;
    const int64_t length = (*document.tracks())[static_cast<size_t>(box->index)]->length();
    std::optional<int64_t> from;
    // from may equal length, the end of the track.
    if (!integerArgument(L, 2, "setSamples: from", 0, length, from, error)) return failWith(L, error);
    if (!from) return failWith(L, "setSamples: give the first frame, from 0");
    if (lua_type(L, 3) != LUA_TTABLE) return failWith(L, "setSamples: give the samples as a list of numbers");
    const lua_Unsigned n = lua_rawlen(L, 3);
    if (n > static_cast<lua_Unsigned>(kMaxSamplesPerCall)) {
        return failWith(L, "setSamples: write at most " + std::to_string(kMaxSamplesPerCall) + " frames at a time");
    }
    // Every element is read and checked before the document changes, so a bad one leaves it as it
    // was.
    std::vector<float> samples(static_cast<size_t>(n));
    for (lua_Unsigned i = 1; i <= n; ++i) {
        const int type = lua_rawgeti(L, 3, static_cast<lua_Integer>(i));
        const double v = static_cast<double>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (type != LUA_TNUMBER || !std::isfinite(v)) {
            return failWith(L, "setSamples: sample " + std::to_string(i) + " must be a finite number");
        }
        samples[static_cast<size_t>(i - 1)] = static_cast<float>(v);
    }
    // An empty list changes nothing and registers no undo step.
    if (samples.empty()) return 0;
    // The samples become a clip at the document's rate, finalized before it is inserted.
    auto clip = MutableAudioClip::clipWithSampleRate(document.sampleRate(), &error);
    if (!clip || !clip->appendData(samples)) {
        return failWith(L, "setSamples: " + (clip ? clip->errorMessage() : error));
    }
    clip->finalize();
    UndoManager::Group group(document.undoManager(), kActionName);
    // The replaced span is cut at the track's end: length 100, from 95 and 10 samples replace 5
    // frames with the 10-frame clip.
    document.replaceDataAtOffset(*from, std::min<int64_t>(static_cast<int64_t>(n), length - *from), box->index, clip);
    return 0;
}

int trackIndex(lua_State* L)
{
    if (pushMethod(L)) return 1;
    const std::string key = stringAt(L, 2);
    std::string error;
    TrackBox* box = selfTrack(L, key, error);
    if (!box) return failWith(L, error);
    const AudioTrack& track = *(*box->handle->document->tracks())[static_cast<size_t>(box->index)];
    // Properties of the track at this box's index now.
    if (key == "index") lua_pushinteger(L, box->index);
    else if (key == "length") lua_pushinteger(L, track.length());
    else if (key == "pan") lua_pushnumber(L, track.panning());
    else if (key == "volume") lua_pushnumber(L, track.scalarVolume());
    else return failWith(L, "a track has no property " + key);
    return 1;
}

int trackNewIndex(lua_State* L)
{
    const std::string key = stringAt(L, 2);
    std::string error;
    TrackBox* box = selfTrack(L, key, error);
    if (!box) return failWith(L, error);
    AudioTrack& track = *(*box->handle->document->tracks())[static_cast<size_t>(box->index)];
    double value = 0.0;
    if (key == "pan") {
        if (!numberArgument(L, 3, key, value, error)) return failWith(L, error);
        if (value < -1.0 || value > 1.0) return failWith(L, "pan must lie between -1 and 1");
        // Set directly; no undo group is opened here.
        track.setPanning(static_cast<float>(value));
    } else if (key == "volume") {
        if (!numberArgument(L, 3, key, value, error)) return failWith(L, error);
        if (value < 0.0 || value > 10.0) return failWith(L, "volume must lie between 0 and 10");
        track.setScalarVolume(static_cast<float>(value));
    } else {
        return failWith(L, "the track's " + key + " cannot be set");
    }
    return 0;
}

int trackToString(lua_State* L)
{
    TrackBox* box = boxAt<TrackBox>(L, 1, kTrackMeta);
    if (!box) return 0;
    pushText(L, "track " + std::to_string(box->index));
    return 1;
}

// ---- markers

// In-place changes of one marker, each with its own inverse (whose own inverse
// is the redo).
void moveMarker(SoundDocument* document, const std::shared_ptr<AudioMarker>& marker, int64_t position)
{
    const int64_t previous = marker->position();
    // Example: moving from 100 to 200 registers a move back to 100. Undoing runs moveMarker, which
    // registers a move to 200 as the redo.
    document->undoManager().registerUndo([document, marker, previous] { moveMarker(document, marker, previous); });
    marker->setPosition(position);
}

void renameMarker(SoundDocument* document, const std::shared_ptr<AudioMarker>& marker, std::optional<std::string> name)
{
    std::optional<std::string> previous = marker->name();
    document->undoManager().registerUndo([document, marker, previous] { renameMarker(document, marker, previous); });
    marker->setName(std::move(name));
}

int markerIndex(lua_State* L)
{
    const std::string key = stringAt(L, 2);
    std::string error;
    MarkerBox* box = selfMarker(L, key, error);
    if (!box) return failWith(L, error);
    const AudioMarker& marker = *box->marker;
    // nil for an unnamed marker.
    if (key == "name") marker.name() ? pushText(L, *marker.name()) : lua_pushnil(L);
    else if (key == "time") lua_pushnumber(L, marker.secondsWithSampleRate(box->handle->document->sampleRate()));
    else if (key == "position") lua_pushinteger(L, marker.position());
    else return failWith(L, "a marker has no property " + key);
    return 1;
}

int markerNewIndex(lua_State* L)
{
    const std::string key = stringAt(L, 2);
    std::string error;
    MarkerBox* box = selfMarker(L, key, error);
    if (!box) return failWith(L, error);
    // A raw pointer, which the undo closures of moveMarker and renameMarker capture.
    SoundDocument* document = box->handle->document.get();
    if (key == "name") {
        // Only a string: a name cannot be cleared to nil here.
        if (lua_type(L, 3) != LUA_TSTRING) return failWith(L, "name must be a string");
        UndoManager::Group group(document->undoManager(), kActionName);
        renameMarker(document, box->marker, stringAt(L, 3));
    } else if (key == "time" || key == "position") {
        int64_t position = 0;
        if (key == "time") {
            double seconds = 0.0;
            if (!numberArgument(L, 3, key, seconds, error)) return failWith(L, error);
            // The same range and rounding as addMarker's Time.
            if (seconds < 0.0 || seconds > document->totalTime()) {
                return failWith(L, "time must lie between 0 and " + ScriptArguments::numberText(document->totalTime()));
            }
            position = std::clamp<int64_t>(static_cast<int64_t>(std::llround(seconds * document->sampleRate())), 0,
                                           document->numFrames());
        } else {
            std::optional<int64_t> frames;
            // error stays empty when nil was given, hence the fallback message.
            if (!integerArgument(L, 3, key, 0, document->numFrames(), frames, error) || !frames) {
                return failWith(L, error.empty() ? "position must be a whole number" : error);
            }
            position = *frames;
        }
        UndoManager::Group group(document->undoManager(), kActionName);
        moveMarker(document, box->marker, position);
    } else {
        return failWith(L, "the marker's " + key + " cannot be set");
    }
    return 0;
}

int markerToString(lua_State* L)
{
    MarkerBox* box = boxAt<MarkerBox>(L, 1, kMarkerMeta);
    if (!box || !box->marker) return 0;
    pushText(L, "marker \"" + box->marker->nameOrEmpty() + "\" at frame " + std::to_string(box->marker->position()));
    return 1;
}

int markerEqual(lua_State* L)
{
    MarkerBox* a = boxAt<MarkerBox>(L, 1, kMarkerMeta);
    MarkerBox* b = boxAt<MarkerBox>(L, 2, kMarkerMeta);
    // Equal when both boxes hold the same marker object, even from different doc:markers() calls.
    lua_pushboolean(L, a && b && a->marker && a->marker == b->marker);
    return 1;
}

// ---- registration

struct Method {
    const char* name;
    lua_CFunction function;
};

// Each name is bound as a closure over documentCommand that carries the name; effect names are
// appended in pushMethods().
const std::vector<const char*> kDocumentCommands{"play",  "record",   "pause",   "unpause", "stop",
                                                 "resample", "mixdown", "split", "expandTilde"};
const std::vector<const char*> kSelectionCommands{"play",       "pause",         "unpause",     "stop",
                                                  "silence",    "crop",          "insertSilence", "insertNoise",
                                                  "insertTone", "insertFM"};

// Leaves a table of methods on the stack: the plain ones, then the named
// commands as closures over `command` with their names.
void pushMethods(lua_State* L, const std::vector<Method>& methods, const std::vector<const char*>& commands,
                 lua_CFunction command)
{
    lua_newtable(L);
    for (const Method& m : methods) {
        lua_pushcfunction(L, m.function);
        lua_setfield(L, -2, m.name);
    }
    // Effect names are added only when a command function is given, so tracks and markers get
    // none.
    std::vector<const char*> names = commands;
    if (command) {
        for (const ScriptEffectCommand& effect : ScriptEffectCommand::all()) names.push_back(effect.name.c_str());
    }
    for (const char* name : names) {
        lua_pushstring(L, name);
        // The name becomes upvalue 1, read back by documentCommand() and selectionCommand().
        lua_pushcclosure(L, command, 1);
        lua_setfield(L, -2, name);
    }
}

void makeMetatable(lua_State* L, const char* meta, lua_CFunction gc, lua_CFunction index, lua_CFunction newIndex,
                   lua_CFunction toString, lua_CFunction equal, const std::vector<Method>& methods,
                   const std::vector<const char*>& commands, lua_CFunction command)
{
    // Registered under `meta`, where luaL_setmetatable() and luaL_testudata() find it.
    luaL_newmetatable(L, meta);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    pushMethods(L, methods, commands, command);
    // The methods table becomes __index's upvalue 1, searched by pushMethod().
    lua_pushcclosure(L, index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, newIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, toString);
    lua_setfield(L, -2, "__tostring");
    // Only documents and markers define __eq.
    if (equal) {
        lua_pushcfunction(L, equal);
        lua_setfield(L, -2, "__eq");
    }
    // Hides the metatable: getmetatable() on a box answers "locked".
    lua_pushliteral(L, "locked");
    lua_setfield(L, -2, "__metatable");
    // Pops the metatable, leaving the stack as it was.
    lua_pop(L, 1);
}

} // namespace

void ScriptBinding::install(lua_State* L)
{
    // __gc and __eq are registered unguarded; every other entry runs through guarded().
    makeMetatable(L, kDocumentMeta, collect<DocumentBox>, guarded<documentIndex>, guarded<documentNewIndex>,
                  guarded<documentToString>, documentEqual,
                  {{"save", guarded<documentSave>},
                   {"close", guarded<documentClose>},
                   {"selection", guarded<documentSelection>},
                   {"markers", guarded<documentMarkers>},
                   {"addMarker", guarded<documentAddMarker>},
                   {"removeMarker", guarded<documentRemoveMarker>},
                   {"removeAllMarkers", guarded<documentRemoveAllMarkers>},
                   {"track", guarded<documentTrack>},
                   {"tracks", guarded<documentTracks>},
                   {"undo", guarded<documentUndo>},
                   {"redo", guarded<documentRedo>},
                   {"loudness", guarded<documentLoudness>}},
                  kDocumentCommands, guarded<documentCommand>);
    makeMetatable(L, kSelectionMeta, collect<SelectionBox>, guarded<selectionIndex>, guarded<selectionNewIndex>,
                  guarded<selectionToString>, nullptr, {{"copy", guarded<selectionCopy>}, {"loudness", guarded<selectionLoudness>}},
                  kSelectionCommands,
                  guarded<selectionCommand>);
    makeMetatable(L, kTrackMeta, collect<TrackBox>, guarded<trackIndex>, guarded<trackNewIndex>,
                  guarded<trackToString>, nullptr,
                  {{"samples", guarded<trackSamples>}, {"setSamples", guarded<trackSetSamples>}}, {}, nullptr);
    makeMetatable(L, kMarkerMeta, collect<MarkerBox>, guarded<markerIndex>, guarded<markerNewIndex>,
                  guarded<markerToString>, markerEqual, {}, {}, nullptr);
    makeMetatable(L, kWindowMeta, collect<WindowBox>, guarded<windowIndex>, guarded<windowNewIndex>,
                  guarded<windowToString>, nullptr, {}, {}, nullptr);

    // The global aurovel table: open, new, an empty args table, and a metatable that computes
    // playbackVolume and selection.
    lua_newtable(L);
    lua_pushcfunction(L, guarded<appOpen>);
    lua_setfield(L, -2, "open");
    lua_pushcfunction(L, guarded<appNew>);
    lua_setfield(L, -2, "new");
    lua_newtable(L);
    lua_setfield(L, -2, "args");
    lua_newtable(L);
    lua_pushcfunction(L, guarded<appIndex>);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, guarded<appNewIndex>);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "aurovel");
}

void ScriptBinding::setWindow(lua_State* L, std::shared_ptr<SoundDocument> document, ScriptWindow* window,
                              const char* documentGlobal, const char* windowGlobal)
{
    // One handle per window run, shared by the document global and the window object, so closing
    // the document empties both.
    auto handle = std::make_shared<DocumentHandle>();
    handle->document = std::move(document);
    auto windowRef = std::make_shared<WindowHandle>();
    windowRef->window = window;
    pushHandle(L, handle);
    lua_setglobal(L, documentGlobal);
    pushWindow(L, handle, windowRef);
    // Duplicated because lua_setfield pops: one copy goes to the registry for aurovel.selection,
    // the other to the global.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kFrontWindowKey);
    lua_setglobal(L, windowGlobal);
}

void ScriptBinding::pushDocument(lua_State* L, std::shared_ptr<SoundDocument> document)
{
    // A fresh handle each time, so documents pushed separately never compare equal.
    auto handle = std::make_shared<DocumentHandle>();
    handle->document = std::move(document);
    pushHandle(L, handle);
}

} // namespace aurovel
