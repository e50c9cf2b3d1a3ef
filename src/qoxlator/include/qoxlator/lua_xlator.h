// The switch translator "vklator_qoSwitch": Lua scripts run by one interpreter per translator
// object, with the native module "qoxlatorluautils" they call for path variables, code pages
// and the error-text files.
#pragma once

#include <cstdint>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"
#include "qoxlator/translator.h"

struct lua_State;

namespace qoxlator {

inline constexpr const char* kLuaXlatorName = "vklator_qoSwitch";
inline constexpr const char* kLuaXlatorRegistration =
    R"({"qoxlatorlua_xlator":"vklator","qoxlatorlua_settings":{"driverName":"qoSwitch",)"
    R"("qoSharedErrorsDir":"$_qoShared32Dir/Errors","HXErrorsDir":"$_qoShared32Dir/HXerrors"}})";

// The registry's factory: the translator object, or null (with an error in status; without one
// when the object could not be allocated).
Xlator* createLuaXlator(const char* name, const char* registrationJson, qoerr::Status& status);

// The value of a path variable ("_qoShared32Dir", "_qoSharedDir", "_commonAppDataDir", "_tempDir",
// else the translator's registry value). Output is emptied first; nothing under an error.
void lookupPathVariable(const char* translatorName, const char* variable, qohtl::BasicString& output,
                        qoerr::Status& status) noexcept;
// path with "/" turned into "\" and every "$name" (up to the next "\") replaced by its value.
void expandPathVariables(const char* translatorName, const char* path, qohtl::BasicString& output,
                         qoerr::Status& status) noexcept;
// Substitutions allowed in one path: a value that refers back to itself fails instead of looping.
inline constexpr int kMaxPathSubstitutions = 32;

}  // namespace qoxlator

namespace qoxlatorlua {

// The Lua translator object: the 32-byte interface, then the interpreter it owns.
struct LuaXlator {
    qoxlator::Xlator base;
    lua_State* state;
};

void destroyXlator(qoxlator::Xlator* translator);
char* getStaticDesc(qoxlator::Xlator* translator, std::int32_t code, std::uint32_t language,
                    qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status);
char* getDynamicDesc(qoxlator::Xlator* translator, const char* statusJson, std::uint32_t language,
                     const char* format, qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status);

// Inside a protected call: calls the function below the nargs arguments through the global
// qoxlatorlua_errHandler (when it is a function) and raises its error again. The failed call's
// result code is stored in *failedCode when given.
void callWithErrHandler(lua_State* L, int nargs, int nresults, int* failedCode = nullptr);

// The opener of the native module "qoxlatorluautils".
int openUtils(lua_State* L);

// The interpreter of a translator object (null when it has none).
inline lua_State* stateOf(qoxlator::Xlator* translator) noexcept {
    return translator == nullptr ? nullptr : reinterpret_cast<LuaXlator*>(translator)->state;
}

}  // namespace qoxlatorlua
