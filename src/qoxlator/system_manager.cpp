// The optional system translator library, qoxlator.dll in the Windows system folder.
#include <shlobj.h>

#include "qodynlib/dynload.h"
#include "qosstutf8/utf_convert.h"
#include "qosysq/qosysq.h"
#include "qoxlator/session.h"

namespace qoxlator {

namespace {

template <typename Function>
Function bind(HMODULE module, const char* name, qoerr::Status& status) noexcept {
    return reinterpret_cast<Function>(qodynlib_symbol(module, name, status));
}

}  // namespace

void SystemXlatorManager::unload() noexcept {
    if (destroySession != nullptr && handle != nullptr) destroySession(handle);
    handle = nullptr;
    createSession = nullptr;
    destroySession = nullptr;
    createXlator = nullptr;
    destroyXlator = nullptr;
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
}

void loadSystemTranslatorManager(SystemXlatorManager& manager, qoerr::Status& status) noexcept {
    if (status.isError()) return;
    if (manager.saved.isError()) {  // a failed load is never retried within a session
        status.mergeFrom(manager.saved);
        return;
    }
    char16_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, 0, folder))) folder[0] = 0;
    qohtl::BasicString path;
    qohtl::StringSink sink{&path, &status};
    qosstutf8::utf16ToUtf8(folder, folder + MAX_PATH, sink);  // the whole buffer: the trim drops the NULs
    qosysq::trimDirectoryString(path);
    path.append("\\qoxlator.dll", status);

    manager.module = qodynlib_load(path.c_str(), 0, status);
    manager.createSession = bind<MgrCreateSession>(manager.module, "qoxlatormgr_createSession", status);
    manager.destroySession = bind<MgrDestroySession>(manager.module, "qoxlatormgr_destroySession", status);
    manager.createXlator = bind<MgrCreateXlator>(manager.module, "qoxlatormgr_createXlator", status);
    manager.destroyXlator = bind<MgrDestroyXlator>(manager.module, "qoxlatormgr_destroyXlator", status);
    if (!status.isError()) manager.handle = manager.createSession(&status);
    if (status.isError()) {
        manager.unload();
        manager.saved.mergeFrom(status);
    }
}

}  // namespace qoxlator
