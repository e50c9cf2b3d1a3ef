// A stand-in for the optional system translator library, for tests only: the four manager
// functions and a translator of its own. Every call is appended to the file that
// FAKE_QOXLATOR_LOG names, so tests can see the order of the calls and of the unload.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "qoerr/status.h"
#include "qoxlator/translator.h"

namespace {

// The variable is looked up at each call and the file is opened for append and closed again, so a
// line is complete before the call returns and lines from several loads of the library follow one
// another. Without the variable, or when the file cannot be opened, the call does nothing.
void log(const std::string& line) {
    const char* path = std::getenv("FAKE_QOXLATOR_LOG");
    if (path == nullptr) return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// The caller sees just base. The callbacks and qoxlatormgr_destroyXlator cast that pointer back to
// reach name, so base has to stay the first member.
struct FakeXlator {
    qoxlator::Xlator base;
    char name[64];
};
// Those casts rely on an object and its first member sharing an address, which holds for
// standard-layout types. A virtual function added here would stop the build.
static_assert(std::is_standard_layout_v<FakeXlator>);

// The result lives in memory from the caller's allocator, with one byte more than the text for the
// terminator. A null from the allocator is passed on as the result.
char* copyThrough(const std::string& text, qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status) {
    auto* result = static_cast<char*>(allocator(nullptr, text.size() + 1, context, status));
    if (result != nullptr) std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

char* staticDesc(qoxlator::Xlator* xlator, std::int32_t code, std::uint32_t language,
                 qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status) {
    const auto* fake = reinterpret_cast<FakeXlator*>(xlator);
    return copyThrough(std::string(fake->name) + " static " + std::to_string(code) + " lang " + std::to_string(language), allocator,
                       context, status);
}

char* dynamicDesc(qoxlator::Xlator* xlator, const char*, std::uint32_t, const char* format,
                  qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status) {
    const auto* fake = reinterpret_cast<FakeXlator*>(xlator);
    // For the name "a" and the format "json1" this gives
    // {"dynamic":[{"type":"usage","key":"a","value":"json1"}]}.
    return copyThrough(std::string("{\"dynamic\":[{\"type\":\"usage\",\"key\":\"") + fake->name + "\",\"value\":\"" + format + "\"}]}",
                       allocator, context, status);
}

// Objects are released through qoxlatormgr_destroyXlator. This one frees nothing and just leaves a
// line by which a test can tell that the wrong way was taken.
void destroyOwn(qoxlator::Xlator*) { log("own destroy (must not be called)"); }

// The destructor of this global object runs when the library is unloaded or the process ends,
// which places "unload" after the destroy calls that came before it.
struct Unload {
    ~Unload() { log("unload"); }
} gUnload;

// Its address is the session handle, and the functions below compare against it. The value is not
// used.
int gSessions = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* qoxlatormgr_createSession(qoerr::Status* status) {
    log("createSession");
    // Checked after the log line, so a refused session shows up in the log as well.
    if (std::getenv("FAKE_QOXLATOR_FAIL_SESSION") != nullptr) {
        status->setCodeIfMoreSevere(-52003);
        return nullptr;
    }
    return &gSessions;
}

extern "C" __attribute__((visibility("default"))) void qoxlatormgr_destroySession(void* handle) {
    log(handle == &gSessions ? "destroySession" : "destroySession with a foreign handle");
}

extern "C" __attribute__((visibility("default"))) qoxlator::Xlator* qoxlatormgr_createXlator(
    void* handle, const char* name, qoerr::Status* status, std::uint32_t reserved) {
    log(std::string("createXlator ") + name + (handle == &gSessions && reserved == 0 ? "" : " bad arguments"));
    if (std::strcmp(name, "fake_null") == 0) return nullptr;  // an answer the caller must check
    if (std::strcmp(name, "fake_unknown") == 0) {
        status->setCodeIfMoreSevere(-52006);
        return nullptr;
    }
    auto* fake = new FakeXlator{{qoxlator::kXlatorInterfaceSize, &destroyOwn, &staticDesc, &dynamicDesc}, {}};
    // A name longer than 63 characters is cut, and the descriptions then show the cut name.
    std::snprintf(fake->name, sizeof fake->name, "%s", name);
    return &fake->base;
}

extern "C" __attribute__((visibility("default"))) void qoxlatormgr_destroyXlator(void* handle, qoxlator::Xlator* xlator) {
    auto* fake = reinterpret_cast<FakeXlator*>(xlator);
    // The name is read for the log before the object that holds it is deleted.
    log(std::string("destroyXlator ") + fake->name + (handle == &gSessions ? "" : " with a foreign handle"));
    delete fake;
}
