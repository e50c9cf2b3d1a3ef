// Calls of a loaded expert's operations for tests, through the framework stand-in: names and
// texts as UTF-8, BSTR results converted and freed.
#pragma once

#include <standin/sysapi_control.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin::sysapi {

// Decodes one UTF-8 sequence per pass: the lead byte gives the length and the top bits, each
// continuation byte adds six more, and i then moves past the whole sequence. The input is expected
// to be well-formed UTF-8.
inline std::u16string utf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t code = byte;
        std::size_t length = 1;
        // The tests run from the longest form down, because a lead byte such as 0xF0 also
        // satisfies the two lower bounds. 0xE2 gives code 2 and length 3.
        if (byte >= 0xF0) code = byte & 0x07u, length = 4;
        else if (byte >= 0xE0) code = byte & 0x0Fu, length = 3;
        else if (byte >= 0xC0) code = byte & 0x1Fu, length = 2;
        // The second bound keeps a sequence cut off by the end of the text from reading past the
        // view.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            // For E2 82 AC the code goes from 2 to 0x82 to 0x20AC.
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        i += length;
        // Code points beyond 16 bits need a surrogate pair. 0x1F600 less 0x10000 is 0xF600: the
        // upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

// The inverse of utf16. It goes by length and not by a terminator, so embedded NULs are kept, and
// text is not read when length is 0.
inline std::string utf8(const char16_t* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t code = text[i];
        // Joins a high surrogate with the unit after it, which ++i consumes: 0xD83D 0xDE00 becomes
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. The bound on i + 1 keeps a high surrogate in last
        // place from reading past the end.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00u);
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // 0x20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Takes the BSTR (freeing it).
inline std::string takeText(BSTR text) {
    // By convention a null BSTR means the empty string. The copy has to be made before the BSTR is
    // freed; SysFreeString accepts null.
    std::string out = text == nullptr ? std::string() : utf8(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

// An interface of the loaded expert, owned by the holder.
template <typename I>
class ExpertInterface {
public:
    ExpertInterface(const char16_t* expertName, REFIID iid) {
        void* out = nullptr;
        result_ = standin_sysapi_expertInterface(expertName, iid, &out);
        pointer_ = static_cast<I*>(out);
    }
    ~ExpertInterface() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    // The holder owns a single reference, which a copy would release a second time.
    ExpertInterface(const ExpertInterface&) = delete;
    ExpertInterface& operator=(const ExpertInterface&) = delete;
    I* operator->() const { return pointer_; }
    I* get() const { return pointer_; }
    HRESULT result() const { return result_; }

private:
    I* pointer_ = nullptr;
    HRESULT result_ = E_FAIL;
};

// What an operation answered, with its text (or resulting name).
struct Answer {
    // Starts as a failure, so an answer that no operation filled cannot pass for success.
    HRESULT result = E_FAIL;
    std::string text;
    ULONG flag = 0;
};

// Holds only the expert's name. Each operation asks for its interface anew and releases it on
// return, so an object stays usable when the expert is unloaded and loaded again; while it is not
// loaded, operations answer E_UNEXPECTED.
class ExpertCalls {
public:
    explicit ExpertCalls(std::u16string expertName = u"ru-vezava") : name_(std::move(expertName)) {}

    // The item names; S_FALSE (no names) leaves the list empty.
    HRESULT itemNames(std::vector<std::string>& names) const {
        ExpertInterface<IvkSysExpert2> expert(name_.c_str(), IID_IvkSysExpert2);
        if (expert.get() == nullptr) return expert.result();
        IvkSysEnumStringList* list = nullptr;
        const HRESULT result = expert->GetItemNames(&list);
        // Cleared even when GetItemNames fails; only a missing interface, handled above, leaves
        // the caller's list as it was.
        names.clear();
        if (list != nullptr) {
            // Fetching one name at a time allows the null fetched pointer, which COM enumerators
            // accept only for a count of 1. takeText frees each name, and name is set back to null
            // so that no freed pointer goes into the next call.
            BSTR name = nullptr;
            while (list->Next(1, &name, nullptr) == S_OK) names.push_back(takeText(name)), name = nullptr;
            list->Release();
        }
        return result;
    }
    // The item's bag (one reference for the caller) or null.
    HRESULT itemBag(const std::string& item, IvkSysPropertyBag** bag) const {
        ExpertInterface<IvkSysExpert2> expert(name_.c_str(), IID_IvkSysExpert2);
        if (expert.get() == nullptr) return expert.result();
        // The temporary string from utf16 lives until the call returns, so the expert may read the
        // name only during it.
        return expert->GetItemPropertyBag(utf16(item).c_str(), bag);
    }
    // A string property of the item's bag ("" when it has none).
    std::string itemString(const std::string& item, ULONG tag) const {
        IvkSysPropertyBag* bag = nullptr;
        // A success code without a bag also counts as no string.
        if (FAILED(itemBag(item, &bag)) || bag == nullptr) return {};
        BSTR text = nullptr;
        bag->GetString(tag, &text);
        // The BSTR belongs to the caller, so it outlives the bag released here. If GetString
        // failed, text is still null and the result is "".
        bag->Release();
        return takeText(text);
    }
    // text: the resulting name; flag: the changed flag.
    Answer rename(const std::string& item, const std::string& newName, ULONG force) const {
        ExpertInterface<IvkSysExpert2> expert(name_.c_str(), IID_IvkSysExpert2);
        Answer answer;
        // The comma expression stores the reason first and then returns the answer, with empty
        // text and flag 0.
        if (expert.get() == nullptr) return answer.result = expert.result(), answer;
        BSTR resulting = nullptr;
        answer.result = expert->RenameItem(utf16(item).c_str(), utf16(newName).c_str(), force, &answer.flag, &resulting);
        answer.text = takeText(resulting);
        return answer;
    }
    Answer reset(const std::string& item, ULONG mode) const {
        ExpertInterface<IvkSysExpertDiagnostic2> expert(name_.c_str(), IID_IvkSysExpertDiagnostic2);
        Answer answer;
        if (expert.get() == nullptr) return answer.result = expert.result(), answer;
        BSTR text = nullptr;
        // ResetEx rather than Reset, which has neither the flag nor the text.
        answer.result = expert->ResetEx(utf16(item).c_str(), mode, &answer.flag, &text);
        answer.text = takeText(text);
        return answer;
    }
    // The flag stays 0, since SelfTest has no such output. VKSYS_S_MODE_FALLBACK is a success code
    // too, so compare result with S_OK to learn whether the requested mode ran.
    Answer selfTest(const std::string& item, ULONG mode) const {
        ExpertInterface<IvkSysExpertDiagnostic2> expert(name_.c_str(), IID_IvkSysExpertDiagnostic2);
        Answer answer;
        if (expert.get() == nullptr) return answer.result = expert.result(), answer;
        BSTR text = nullptr;
        answer.result = expert->SelfTest(utf16(item).c_str(), mode, &text);
        answer.text = takeText(text);
        return answer;
    }
    Answer deleteItem(const std::string& item, LONG mode) const {
        // This interface derives straight from IUnknown, not from IvkSysExpert2, so it needs a
        // query of its own.
        ExpertInterface<IvkSysExpertCreateDelete> expert(name_.c_str(), IID_IvkSysExpertCreateDelete);
        Answer answer;
        if (expert.get() == nullptr) return answer.result = expert.result(), answer;
        BSTR text = nullptr;
        answer.result = expert->DeleteItem(utf16(item).c_str(), mode, &answer.flag, &text);
        answer.text = takeText(text);
        return answer;
    }

    struct Notification {
        ULONG kind = 0;
        std::vector<std::string> names;
    };
    // Notification number index (0 first); false when it did not come within timeoutMs.
    bool notification(ULONG index, Notification& out, ULONG timeoutMs = 10000) const {
        BSTR names = nullptr;
        // An expert that is not loaded also gives false, not just a timeout; out.names is then
        // unchanged.
        if (standin_sysapi_waitNotification(name_.c_str(), index, timeoutMs, &out.kind, &names) != S_OK) return false;
        const std::string joined = takeText(names);
        out.names.clear();
        std::size_t start = 0;
        // Undoes the joining by standin_sysapi_waitNotification: "a\nb" gives "a" from 0 to 1,
        // then "b" from 2 to the end. An empty text gives no names, and start may equal the size
        // so that a trailing '\n' yields a last, empty name.
        while (start <= joined.size() && !joined.empty()) {
            const std::size_t end = joined.find('\n', start);
            out.names.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return true;
    }
    // 0 also when the expert is not loaded.
    ULONG notificationCount() const { return standin_sysapi_notificationCount(name_.c_str()); }

private:
    std::u16string name_;
};

}  // namespace standin::sysapi
