/*
 * Drives the handler directly, without a framework: a string enumerator goes in, and the callback
 * passed as context receives the names as UTF-8. What the callback throws must come back as an
 * HRESULT and not as an exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sysapicpp/enumerators.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/notification_handler.h"

namespace {

using namespace sysapicpp;

struct Recorder : NotificationCallback {
    ULONG kind = 0;
    std::vector<std::string> names;
    int failWith = 0;  // 1: HResultException, 2: another exception
    void onItemsChanged(ULONG k, const std::vector<std::string>& n) override {
        // Both failures are thrown before anything is stored, so kind and names keep the values of
        // the last successful delivery.
        if (failWith == 1) throw ItemNotExistException("x", 1);
        if (failWith == 2) throw std::runtime_error("no");
        kind = k;
        names = n;
    }
};

// Gives the list away to the enumerator and returns the only reference held here. EXPECT is used
// because ASSERT cannot return from a function with a result.
ComPtr<IvkSysEnumStringList> names() {
    auto list = std::make_unique<ItemNameVector>();
    list->push_back(qo::dsc::StringBase(u"PCI:a-b"));
    list->push_back(qo::dsc::StringBase(u"\u00E9"));
    IvkSysEnumStringList* enumerator = nullptr;
    EXPECT_EQ(createItemNameEnumerator(std::move(list), &enumerator), S_OK);
    return ComPtr<IvkSysEnumStringList>::attach(enumerator);
}

TEST(NotificationHandler, DeliversNamesToTheContextAndMapsItsFailures) {
    auto* handler = new CQOComObject<CvkNotificationHandler>();
    handler->AddRef();
    Recorder recorder;
    // Without a context there is nobody to tell, which is S_FALSE and no error. The temporary from
    // names() lives until the whole statement ends, so the enumerator outlasts the call.
    EXPECT_EQ(handler->OnItemsChanged(nullptr, 1, names().get()), S_FALSE);
    EXPECT_EQ(handler->OnItemsChanged(&recorder, 1, nullptr), E_POINTER);
    EXPECT_EQ(handler->OnItemsChanged(&recorder, 3, names().get()), S_OK);
    EXPECT_EQ(recorder.kind, 3u);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"PCI:a-b", "\xC3\xA9"}));
    recorder.failWith = 1;
    EXPECT_EQ(handler->OnItemsChanged(&recorder, 1, names().get()), VKSYS_E_ITEM_NOT_FOUND);
    recorder.failWith = 2;
    EXPECT_EQ(handler->OnItemsChanged(&recorder, 1, names().get()), E_FAIL);
    handler->Release();
}

}  // namespace
