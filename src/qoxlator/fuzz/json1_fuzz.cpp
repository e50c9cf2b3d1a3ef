// The json1 renderer over arbitrary status details and report arrays. The input is the status
// details, a NUL, then the dynamic description that the translator "fuzz" answers with.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qoxlator/json1.h"
#include "qoxlator/registry.h"

namespace {

// The translator callbacks get no pointer to the input, so the description of the current run
// reaches dynamicDesc through this variable.
std::string gDynamic;

// Copies the text with its NUL into memory from the caller's allocator, or returns null when that
// gives none.
char* copyOut(const std::string& text, qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status) {
    auto* out = static_cast<char*>(allocator(nullptr, text.size() + 1, context, status));
    if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

char* staticDesc(qoxlator::Xlator*, std::int32_t, std::uint32_t, qoxlator::XlatorAllocator allocator, void* context,
                 qoerr::Status* status) {
    return copyOut("static\r\nline", allocator, context, status);
}

char* dynamicDesc(qoxlator::Xlator*, const char*, std::uint32_t, const char*, qoxlator::XlatorAllocator allocator,
                  void* context, qoerr::Status* status) {
    return copyOut(gDynamic, allocator, context, status);
}

// There is nothing to free, since the translator is a static object.
void noDestroy(qoxlator::Xlator*) {}

qoxlator::Xlator gXlator{qoxlator::kXlatorInterfaceSize, &noDestroy, &staticDesc, &dynamicDesc};
// The factory ignores its arguments and returns the same object each time. gXlator is defined
// above it and so is initialized first.
qoxlator::RegistryEntry gEntry{"fuzz", "{}", [](const char*, const char*, qoerr::Status&) { return &gXlator; }};

}  // namespace

// Renders the input through a whole session, then hands the details directly to the report item
// renderer. Errors reported by either are expected and ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    // Without a NUL the whole input becomes the details and the dynamic description is empty.
    const std::string details = input.substr(0, split);
    gDynamic = split == std::string::npos ? std::string() : input.substr(split + 1);
    gDynamic = gDynamic.c_str();  // up to a second NUL

    qoerr::Status status;
    // The renderer writes nothing for code 0, so a non-zero code is needed to reach it.
    status.setCodeIfMoreSevere(-1);
    status.setJson(details.c_str());
    qoerr::Status created;
    qoxlator::Session* session = qoxlator::createSession(created);
    if (session == nullptr) std::abort();
    // 15 sets all four parts, 11 leaves out the debug items, and 2 asks for the dynamic items
    // alone.
    for (std::uint32_t flags : {15u, 11u, 2u}) {
        qohtl::BasicString text;
        // A new status for each round, because an error left from one round would make the next
        // render nothing.
        qoerr::Status error;
        qoxlator::json1::translateErrStatusToRawText(session, status, 0, flags, &text, error);
    }
    qoxlator::destroySession(session);

    // The report array alone.
    static const qoxlator::json1::ItemType kTable[] = {
        {"usage", {"<", ">", "[", "]", "(", ")", "{", "}", "|"}},
        {nullptr, {"\n", nullptr, nullptr, ": ", nullptr, nullptr, nullptr, nullptr, ", "}},
    };
    qohtl::BasicString text;
    qoerr::Status error;
    // Here the details themselves are taken as the array. Items of type "usage" get a different
    // mark in each of the nine places, and other types get the default layout with its null texts.
    qoxlator::json1::formatDynamicReportItems(kTable, details.c_str(), &text, error);
    return 0;
}
