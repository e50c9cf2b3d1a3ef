// The host of the switch translator: one interpreter per translator object, its libraries and
// scripts, and the two description requests.
#include <cstring>
#include <new>

#include "qoxlator/lua_xlator.h"
#include "qoxlatorlua/embedded_scripts.h"
#include "qoxlatorlua/lua.h"
#include "qoxlatorlua/stdint_module.h"
#include "xlator_report.h"

extern "C" {
int luaopen_lfs(lua_State* L);
int luaopen_cjson(lua_State* L);
}

namespace qoxlatorlua {

// Translator pointers are cast to LuaXlator and back, so the interpreter must lie directly behind
// the interface that callers see.
static_assert(offsetof(LuaXlator, state) == qoxlator::kXlatorInterfaceSize);

namespace {

constexpr const char* kFile = "qoxlatorlua\\qoxlatorlua";
constexpr const char* kSoftwareFault = "qoapalerr_softwareFaultAPALInternalUseOnly";

// The error object as text ("%.14g" for a number), or null when it is neither.
const char* errorText(lua_State* L) { return lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr; }

// "package" with an empty module search path, whatever LUA_PATH and LUA_CPATH say.
int openPackage(lua_State* L) {
    // Leaves the package table on top of the stack. The two assignments replace the paths it took
    // from the environment, and this happens before any script can call require.
    luaopen_package(L);
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    return 1;
}

// A natively opened module, also in package.loaded and as a global.
template <lua_CFunction Open>
int openRegistered(lua_State* L) {
    // The name is the single argument that initLuaState passes to each opener. The module is
    // entered in package.loaded so that require returns it without a search.
    const char* name = lua_tostring(L, 1);
    lua_pushcfunction(L, Open);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    // The stack now holds the module, "package" and "loaded" from below, so -3 is the module.
    // After the pop it is on top again, ready for the global and the return.
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
    lua_pushvalue(L, -1);
    lua_setglobal(L, name);
    return 1;
}

struct Library {
    const char* name;
    lua_CFunction open;
};
// The order matters: openRegistered reads the global "package", so that library must be opened
// before the last four.
constexpr Library kLibraries[] = {{"", &luaopen_base},
                                  {"package", &openPackage},
                                  {"table", &luaopen_table},
                                  {"io", &luaopen_io},
                                  {"os", &luaopen_os},
                                  {"string", &luaopen_string},
                                  {"math", &luaopen_math},
                                  {"debug", &luaopen_debug},
                                  {"lfs", &openRegistered<&luaopen_lfs>},
                                  {"stdint", &openRegistered<&luaopen_stdint>},
                                  {"cjson", &openRegistered<&luaopen_cjson>},
                                  {"qoxlatorluautils", &openRegistered<&openUtils>}};

int preload(lua_State* L) {
    // lua_cpcall throws away return values, so the result goes back through the pointer.
    auto* result = static_cast<std::int32_t*>(lua_touserdata(L, 1));
    *result = preloadEmbeddedScripts(L);
    return 0;
}

struct SetupArguments {
    const char* name;
    const char* registrationJson;
};

int setupEnv(lua_State* L) {
    const auto* arguments = static_cast<const SetupArguments*>(lua_touserdata(L, 1));
    // The main script has to run first, because it is what defines qoxlatorlua_setupEnv. An error
    // in either call ends up in the lua_cpcall of initLuaState.
    lua_getglobal(L, "require");
    lua_pushliteral(L, "qoxlatorlua");
    lua_call(L, 1, 0);
    lua_getglobal(L, "qoxlatorlua_setupEnv");
    lua_pushstring(L, arguments->name);
    lua_pushstring(L, arguments->registrationJson);
    lua_call(L, 2, 0);
    return 0;
}

// Gives the number back unchanged, as an integer; an argument that is not a number raises a Lua
// error.
int unmapErrorCode(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1));
    return 1;
}

int registerUnmap(lua_State* L) {
    lua_pushcfunction(L, &unmapErrorCode);
    lua_setglobal(L, "qovkl_unmapErrorCode");
    return 0;
}

// Clearing the pointer makes a second call harmless: after a failed setup, destroyXlator calls
// this again on the same object.
void closeState(LuaXlator& object) noexcept {
    if (object.state != nullptr) lua_close(object.state);
    object.state = nullptr;
}

// Reports failed requests from run as well as setup errors; the caller checks first that status
// holds no earlier error.
void setupFailure(int resultCode, const char* message, qoerr::Status& status, int line, const char* debug) {
    qoxlator::detail::XlatorReport report(-52003, kSoftwareFault, kFile, line);
    report.luaError(resultCode, message);
    report.debugObject("qoxlatorlua_debug");
    report.text("debug", debug);
    return report.into(status);
}

void initLuaState(LuaXlator& object, const char* name, const char* registrationJson, qoerr::Status& status) {
    // The functions and the null state are set before anything can fail, so the object can be
    // destroyed after every return below.
    object.base = {qoxlator::kXlatorInterfaceSize, &destroyXlator, &getStaticDesc, &getDynamicDesc};
    object.state = nullptr;
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        if (!status.isError()) {
            qoxlator::detail::XlatorReport report(-52000, "qoapalerr_memoryFull", kFile, 261);
            report.debugObject("qoxlatorlua_debug");
            report.text("debug", "failed to create lua state").into(status);
        }
        return;
    }
    // Stored at once, so that closeState can release the interpreter when a later step fails.
    object.state = L;
    for (const Library& library : kLibraries) {
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        // No result is kept, so the scripts reach a library through its global or package.loaded.
        // The protected call turns an opener's error into a result code.
        const int result = lua_pcall(L, 1, 0, 0);
        if (result != 0) {
            if (!status.isError()) {
                qoxlator::detail::XlatorReport report(-52003, kSoftwareFault, kFile, 311);
                report.luaError(result, errorText(L));
                report.debugObject("qoxlatorlua_debug");
                report.text("debug", "failed to load lua lib").text("lib", library.name).into(status);
            }
            // The message from errorText is memory of the interpreter, so the report must be
            // finished before the state is closed.
            closeState(object);
            return;
        }
    }
    // Starts as a failure, so only a preload that ran to its end and wrote 0 passes the test.
    std::int32_t preloaded = 1;
    if (lua_cpcall(L, &preload, &preloaded) != 0 || preloaded != 0) {
        if (!status.isError()) {
            qoxlator::detail::XlatorReport report(-52003, kSoftwareFault, kFile, 326);
            report.luaError(1, nullptr);
            report.debugObject("qoxlatorlua_debug");
            report.text("debug", "failed to add embedded modules to preload table").into(status);
        }
        closeState(object);
        return;
    }
    // Lives in this frame, which is enough because lua_cpcall returns before the frame ends.
    SetupArguments arguments{name, registrationJson};
    const int result = lua_cpcall(L, &setupEnv, &arguments);
    if (result != 0) {
        if (!status.isError()) {
            qoxlator::detail::XlatorReport report(-52003, kSoftwareFault, kFile, 362);
            report.luaError(result, errorText(L));
            report.debugObject("qoxlatorlua_debug");
            report.text("debug", "lua setupEnv failed").text("name", name).text("registrationInfo", registrationJson);
            report.into(status);
        }
        closeState(object);
    }
}

void initVklXlator(LuaXlator& object, const char* name, const char* registrationJson, qoerr::Status& status) {
    initLuaState(object, name, registrationJson, status);
    // After a failed setup there is no interpreter left to register the function in.
    if (status.isError() || object.state == nullptr) return;
    // Protected: outside a protected call a memory error would end the process.
    if (lua_cpcall(object.state, &registerUnmap, nullptr) != 0) {
        closeState(object);
        qoxlator::detail::XlatorReport report(-52000, "qoapalerr_memoryFull", kFile, 380);
        report.debugObject("qoxlatorlua_debug");
        report.text("debug", "failed to register qovkl_unmapErrorCode").into(status);
    }
}

// One description request, as the protected call receives it.
struct Request {
    // lua_cpcall passes a single pointer, so the inputs and outputs of a request travel together
    // in this record, which stays in the caller's frame.
    std::int32_t code = 0;
    const char* statusJson = nullptr;
    std::uint32_t language = 0;
    std::uint32_t ade = 0;
    const char* format = nullptr;
    qoxlator::XlatorAllocator allocator = nullptr;
    void* context = nullptr;
    qoerr::Status* status = nullptr;
    // Stays null until copyResult holds a complete copy.
    char* result = nullptr;
    int failedCode = 0;        // result code of the scripts' call, when it failed
    std::int32_t errorCode = 0;  // a dynamic description answered with an error code
};

void copyResult(lua_State* L, Request& request) {
    std::size_t length = 0;
    // An answer that is neither a string nor a number, such as nil, becomes an empty text, not
    // null. A number is turned into its text.
    const char* text = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : "";
    // The answer belongs to the interpreter and may be collected later, so the caller gets a block
    // of its own, one byte longer for the NUL.
    auto* block = static_cast<char*>(request.allocator(nullptr, length + 1, request.context, request.status));
    if (block != nullptr && !request.status->isError()) {
        std::memcpy(block, text, length);
        block[length] = '\0';
        request.result = block;
    } else if (block != nullptr) {
        // The allocator gave a block although status holds an error. Size 0 frees it, and the null
        // status keeps that first error as it is.
        request.allocator(block, 0, request.context, nullptr);
    }
}

// Leaves just the function on the stack. The table is removed and not passed as an argument, so
// the script functions take no self.
void pushScriptFunction(lua_State* L, const char* function) {
    lua_getglobal(L, "qoxlatorlua_xlator");
    lua_getfield(L, -1, function);
    lua_remove(L, -2);
}

int staticDesc(lua_State* L) {
    Request& request = *static_cast<Request*>(lua_touserdata(L, 1));
    pushScriptFunction(L, "getStaticDesc");
    lua_pushnumber(L, request.code);
    lua_pushnumber(L, request.language);
    lua_pushnumber(L, request.ade);
    callWithErrHandler(L, 3, 1, &request.failedCode);
    copyResult(L, request);
    return 0;
}

int dynamicDesc(lua_State* L) {
    Request& request = *static_cast<Request*>(lua_touserdata(L, 1));
    pushScriptFunction(L, "getDynamicDesc");
    // lua_pushstring pushes nil for a null text, so the script has to expect nil for the status
    // and the format.
    lua_pushstring(L, request.statusJson);
    lua_pushnumber(L, request.language);
    lua_pushnumber(L, request.ade);
    lua_pushstring(L, request.format);
    callWithErrHandler(L, 4, 1, &request.failedCode);
    // A number is an error code instead of a description. lua_isnumber also accepts a string that
    // converts to a number, so the answer "12" counts as code 12.
    if (lua_isnumber(L, -1)) {
        request.errorCode = static_cast<std::int32_t>(lua_tointeger(L, -1));
        return 0;
    }
    copyResult(L, request);
    return 0;
}

// Runs a request; a failure is reported at line with its debug text. Returns the text or null.
char* run(LuaXlator* object, lua_CFunction call, Request& request, int line, const char* debug) {
    qoerr::Status& status = *request.status;
    if (object == nullptr || object->state == nullptr) {
        if (!status.isError()) setupFailure(0, "no interpreter", status, line, debug);
        return nullptr;
    }
    lua_State* L = object->state;
    const int result = lua_cpcall(L, call, &request);
    if (result != 0) {
        if (!status.isError()) {
            // The code of the inner call is preferred, since the outer result only tells that the
            // error was raised again.
            setupFailure(request.failedCode != 0 ? request.failedCode : result, errorText(L), status, line, debug);
        }
        // The failed call left its error object on the stack. The interpreter serves later
        // requests, so each must leave the stack as it found it; the message is read before this.
        lua_pop(L, 1);
        if (request.result != nullptr) request.allocator(request.result, 0, request.context, nullptr);
        return nullptr;
    }
    return request.result;
}

Request makeRequest(std::uint32_t language, qoxlator::XlatorAllocator allocator, void* context,
                    qoerr::Status& status) {
    Request request;
    // The low eight bits are the language and the next four go to the scripts as a separate
    // number: 0x245 gives language 0x45 and ade 2. Higher bits are dropped.
    request.language = language & 0xFFu;
    request.ade = (language >> 8) & 0xFu;
    // Without an allocator of the caller's, the text comes from xlatorRealloc and is freed with
    // free.
    request.allocator = allocator != nullptr ? allocator : &qoxlator::xlatorRealloc;
    request.context = context;
    request.status = &status;
    return request;
}

}  // namespace

void callWithErrHandler(lua_State* L, int nargs, int nresults, int* failedCode) {
    // An absolute index, as the stack shifts below. For staticDesc the top is 5 with 3 arguments,
    // so the function is at 2; the handler goes in at 2 and moves the function to 3 and the
    // arguments to 4 to 6.
    const int functionIndex = lua_gettop(L) - nargs;
    lua_getglobal(L, "qoxlatorlua_errHandler");
    int handler = 0;
    if (lua_isfunction(L, -1)) {
        lua_insert(L, functionIndex);
        handler = functionIndex;
    } else {
        lua_pop(L, 1);
    }
    const int result = lua_pcall(L, nargs, nresults, handler);
    // The call replaced the function and its arguments by the results or the error object.
    // Removing the handler beneath puts those where the caller would find them after a plain call.
    if (handler != 0) lua_remove(L, handler);
    if (result != 0) {
        // Raising the error again reaches the outer call as a plain runtime error, so a memory
        // error, 4, would arrive there as 2. The first code is kept for the report.
        if (failedCode != nullptr) *failedCode = result;
        lua_error(L);
    }
}

void destroyXlator(qoxlator::Xlator* translator) {
    if (translator == nullptr) return;
    auto* object = reinterpret_cast<LuaXlator*>(translator);
    // LuaXlator has no destructor of its own, so the interpreter must be closed before the object
    // is deleted.
    closeState(*object);
    delete object;
}

char* getStaticDesc(qoxlator::Xlator* translator, std::int32_t code, std::uint32_t language,
                    qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* statusPointer) {
    // Stands in when the caller passes no status; a failure then shows only as the null result.
    qoerr::Status scratch;
    qoerr::Status& status = statusPointer != nullptr ? *statusPointer : scratch;
    if (status.isError()) return nullptr;  // the allocator would refuse anyway
    Request request = makeRequest(language, allocator, context, status);
    request.code = code;
    return run(reinterpret_cast<LuaXlator*>(translator), &staticDesc, request, 471, "failed to get static desc");
}

char* getDynamicDesc(qoxlator::Xlator* translator, const char* statusJson, std::uint32_t language,
                     const char* format, qoxlator::XlatorAllocator allocator, void* context,
                     qoerr::Status* statusPointer) {
    qoerr::Status scratch;
    qoerr::Status& status = statusPointer != nullptr ? *statusPointer : scratch;
    if (status.isError()) return nullptr;
    Request request = makeRequest(language, allocator, context, status);
    request.statusJson = statusJson;
    request.format = format;
    char* text = run(reinterpret_cast<LuaXlator*>(translator), &dynamicDesc, request, 537, "failed to get dynamic desc");
    // Set only when the script answered with a number, and no text was copied then. An answer of 0
    // therefore gives null without an error.
    if (request.errorCode != 0) {
        qoxlator::detail::XlatorReport report(request.errorCode, "(int32_t)lua_tointeger(L, -1)", kFile, 514);
        report.debugObject("qoxlatorlua_debug");
        report.text("debug", "failed to get dynamic desc").into(status);
        return nullptr;
    }
    return text;
}

}  // namespace qoxlatorlua

namespace qoxlator {

Xlator* createLuaXlator(const char* name, const char* registrationJson, qoerr::Status& status) {
    if (status.isError()) return nullptr;
    // The braces zero the object, so its state is null before the setup begins.
    auto* object = new (std::nothrow) qoxlatorlua::LuaXlator{};
    if (object == nullptr) return nullptr;
    qoxlatorlua::initVklXlator(*object, name, registrationJson, status);
    if (status.isError()) {
        // Works for a half-built object too, as its state is either open or null. The interface is
        // the first member, so its address is also that of the whole object.
        qoxlatorlua::destroyXlator(&object->base);
        return nullptr;
    }
    return &object->base;
}

}  // namespace qoxlator
