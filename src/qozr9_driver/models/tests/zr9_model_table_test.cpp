// The model table: the nine records, sharing, concurrent first lookups, unknown ids, refused
// allocations and the driver's static instance.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>
#include <zr9/identity.h>

#include <barrier>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/static_construction.h"
#include "qozr9_driver/zr9_model_table.h"

namespace {

using nQOAPALS100::tStatus;

// The tests compare this count before and after a step, so a leaked block or a needless one shows
// up as a difference.
size_t liveBlocks() { return standin::kernel::livePoolAllocations().size(); }

// Holds just the values that differ between the models; what all nine share is checked against
// literals in the loop.
struct Expected {
    uint16_t productId;
    const char* name;
    uint8_t runInit, lastGroup;
    uint32_t slot20, settling, secondary, timing3;
};

TEST(ModelTable, RecordsCarryTheModelValues) {
    const Expected expected[] = {
        {0x7A11, "QO PXIe-TK11", 0, 27, 0, 3000, 5000, 114}, {0x7A12, "QO PXIe-TK12", 0, 19, 0, 3000, 5000, 82},
        {0x7A13, "QO PXIe-TK13", 0, 20, 0, 3000, 5000, 84},  {0x7A21, "QO PXIe-TK21", 0, 63, 0, 3000, 5000, 262},
        {0x7A22, "QO PXIe-TK22", 0, 63, 0, 3000, 5000, 262}, {0x7A23, "QO PXIe-TK23", 0, 63, 0, 3000, 5000, 262},
        {0x7A31, "QO PXIe-TK31", 1, 53, 1, 5000, 6000, 16},  {0x7A32, "QO PXIe-TK32", 1, 57, 1, 5000, 6000, 16},
        {0x7A33, "QO PXIe-TK33", 1, 57, 1, 5000, 6000, 16},
    };
    ZR9ModelTable table;
    // Checked first because a table whose mutex failed gives no record for any id, and the loop
    // would then stop without showing the cause.
    ASSERT_EQ(table.status().code, 0);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        tStatus status;
        ZR9ModelRecord* record = table.get(e.productId, status);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(record->key, e.productId);
        // Read through the base class, so the virtual overrides are exercised as well as the
        // stored values.
        const ZR9ModelCapabilities& caps = *record;
        const ZR9ModelRecord::DeviceCaps* device = caps.getDeviceCaps(status);
        const ZR9ModelRecord::TimingCaps* timing = caps.getTimingCaps(status);
        EXPECT_EQ(device->productId, e.productId);
        // The vendor id is not part of the description row; the DeviceCaps constructor adds it.
        EXPECT_EQ(device->vendorId, 0x1A51);
        EXPECT_STREQ(device->modelName, e.name);
        EXPECT_EQ(device->runDefaultRelayInitialization, e.runInit);
        EXPECT_EQ(device->lastRelayGroup, e.lastGroup);
        EXPECT_EQ(device->slotRegister24Value, 1);
        EXPECT_EQ(device->slotRegister20Value, e.slot20);
        EXPECT_EQ(device->measurementRegister28Value, 3071u);
        EXPECT_EQ(device->measurementRegister2CValue, 919u);
        EXPECT_EQ(device->measurementDelayMs, 30u);
        EXPECT_EQ(timing->defaultSettlingTimeUs, e.settling);
        EXPECT_EQ(timing->defaultSecondaryTimeUs, e.secondary);
        EXPECT_EQ(timing->timingValue3, e.timing3);
        EXPECT_EQ(timing->timingValue4, 362u);
    }
}

TEST(ModelTable, LookupsShareOneRecordAndEightFirstLookupsBuildOne) {
    const size_t before = liveBlocks();
    {
        ZR9ModelTable table;
        // Taken after construction, so the mutex's block is already counted and each later
        // increase of one stands for one record.
        const size_t withTable = liveBlocks();
        constexpr int kThreads = 8;
        // The barrier releases all eight threads together so that their first lookups overlap;
        // without it the first thread could be done before the last one starts.
        std::barrier start(kThreads);
        std::vector<ZR9ModelRecord*> seen(kThreads);
        // Starts at 1, so a thread that never stored its code would fail the comparison with the
        // set {0}.
        std::vector<int32_t> codes(kThreads, 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // Each thread takes its index by value and writes its own elements only, so the two
            // vectors need no lock; they are read after the joins.
            threads.emplace_back([&, i] {
                tStatus status;
                start.arrive_and_wait();
                seen[i] = table.get(zr9::kSubsystemIdTK31, status);
                codes[i] = status.code;
            });
        }
        for (auto& t : threads) t.join();
        // Eight equal pointers collapse to one set element. Eight null pointers would too, hence
        // the null check that follows.
        EXPECT_EQ(std::set<ZR9ModelRecord*>(seen.begin(), seen.end()).size(), 1u);
        EXPECT_NE(seen[0], nullptr);
        EXPECT_EQ(std::set<int32_t>(codes.begin(), codes.end()), std::set<int32_t>{0});
        EXPECT_EQ(liveBlocks(), withTable + 1) << "one record for eight lookups";

        tStatus status;
        EXPECT_EQ(table.get(zr9::kSubsystemIdTK31, status), seen[0]);
        EXPECT_EQ(liveBlocks(), withTable + 1);
        // Another product id gets its own record, which brings the count to two blocks above the
        // empty table.
        EXPECT_NE(table.get(zr9::kSubsystemIdTK11, status), seen[0]);
        EXPECT_EQ(liveBlocks(), withTable + 2);
    }
    EXPECT_EQ(liveBlocks(), before) << "the table's destruction frees its records and mutex";
}

TEST(ModelTable, UnknownIdsAndErrorStatusesGiveNoneAndChangeNothing) {
    ZR9ModelTable table;
    const size_t withTable = liveBlocks();
    // 0x7A14 and 0x7A34 lie just past a family's last id, and 0x1A51 is the vendor id. 0x00017A11
    // has the low 16 bits of the TK11 id, so it would be found if the lookup cut the id to 16
    // bits.
    for (uint32_t id : {uint32_t{zr9::kSubsystemIdUnconfigured}, 0u, 0x7A14u, 0x7A34u, 0x1A51u, 0x00017A11u,
                        0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        tStatus status;
        EXPECT_EQ(table.get(id, status), nullptr);
        EXPECT_EQ(status.code, 0);
        EXPECT_STREQ(status.file, "");
    }
    EXPECT_EQ(liveBlocks(), withTable);

    tStatus failed;
    // Negative codes are errors and positive ones warnings: -7 must block the lookup, while 5
    // further down must let it through and survive it.
    failed.setCodeIfMoreSevere(-7, "caller", "caller.cpp", 3);
    EXPECT_EQ(table.get(zr9::kSubsystemIdTK22, failed), nullptr);
    EXPECT_EQ(failed.code, -7);
    EXPECT_STREQ(failed.file, "caller.cpp");
    EXPECT_EQ(liveBlocks(), withTable) << "nothing built for a failed caller";

    tStatus warned;
    warned.setCodeIfMoreSevere(5, "caller", "caller.cpp", 4);
    EXPECT_NE(table.get(zr9::kSubsystemIdTK22, warned), nullptr) << "a warning is no error";
    EXPECT_EQ(warned.code, 5);
}

TEST(ModelTable, RefusedMutexOrRecordFailsWithOutOfMemory) {
    // The refusal is bound to the mutex's tag and lifted right after construction, so the later
    // failures come from the status the table kept and not from new refusals.
    standin::kernel::failPoolAllocationsWithTag(nQOAPAL000::kMutexTag);
    ZR9ModelTable broken;
    standin::kernel::failPoolAllocationsWithTag(0);
    EXPECT_EQ(broken.status().code, -52000);
    for (int attempt = 0; attempt < 2; ++attempt) {
        tStatus status;
        EXPECT_EQ(broken.get(zr9::kSubsystemIdTK11, status), nullptr);
        EXPECT_EQ(status.code, -52000) << "every later get fails with the table's status";
    }

    ZR9ModelTable table;
    const size_t withTable = liveBlocks();
    // Armed once the table and its mutex exist, so the refusal meets the allocation of the record.
    standin::kernel::failPoolAllocationAfter(1);
    tStatus refused;
    EXPECT_EQ(table.get(zr9::kSubsystemIdTK12, refused), nullptr);
    standin::kernel::failPoolAllocationAfter(0);
    EXPECT_EQ(refused.code, -52000);
    EXPECT_EQ(liveBlocks(), withTable);
    tStatus status;
    EXPECT_NE(table.get(zr9::kSubsystemIdTK12, status), nullptr) << "nothing was inserted by the refused lookup";
    EXPECT_EQ(status.code, 0);
}

TEST(ModelTable, DriverInstanceLivesFromStaticConstructionToUnload) {
    const size_t before = liveBlocks();
    EXPECT_EQ(ZR9ModelTable::instance(), nullptr);
    // A table with one entry takes the place of the driver's static constructor table.
    const nQOAPAL000::tStaticInitialiser initialisers[] = {&ZR9ModelTable::constructStatic};
    nQOAPAL000::runStaticConstructors(initialisers, 1);
    ZR9ModelTable* table = ZR9ModelTable::instance();
    ASSERT_NE(table, nullptr);
    tStatus status;
    ZR9ModelRecord* record = table->get(zr9::kSubsystemIdTK33, status);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ZR9ModelTable::instance()->get(zr9::kSubsystemIdTK33, status), record);
    // Plays the part of the unload: it runs the destruction that constructStatic registered, which
    // also clears the instance pointer.
    nQOAPAL000::runAtExitList();
    EXPECT_EQ(ZR9ModelTable::instance(), nullptr);
    EXPECT_EQ(liveBlocks(), before) << "records and mutex are freed at unload";
}

}  // namespace
