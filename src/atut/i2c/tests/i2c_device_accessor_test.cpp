// The I2C device accessor: byte order over a recording bus, the status rules, and the TMP101 of
// a simulated module reached through its bus-interface chip's I2C master.
#include <gtest/gtest.h>
#include <standin/pxie/sim_module.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "atut/i2c_device_accessor.h"

namespace {

using atut::I2CBusAccessor;
using atut::I2CDeviceAccessor;
using atut::I2CDevicePort;
using nQOAPALS100::tStatus;

struct Transfer {
    char direction;  // 'r' or 'w'
    uint8_t address;
    uint8_t reg;
    std::vector<uint8_t> bytes;
    // Compares all four members, which lets whole transfer lists be checked with one EXPECT_EQ.
    bool operator==(const Transfer&) const = default;
};

// GoogleTest prints a mismatch through this operator; the int casts keep uint8_t values from being
// printed as characters.
std::ostream& operator<<(std::ostream& out, const Transfer& t) {
    out << t.direction << " @" << int(t.address) << " reg " << int(t.reg) << " [";
    for (auto b : t.bytes) out << " " << int(b);
    return out << " ]";
}

// Records every transfer; reads answer the queued bytes; failWith makes transfers fail.
class RecordingBus final : public I2CBusAccessor {
public:
    void read(uint8_t address, uint8_t reg, uint8_t* buffer, uint32_t count, tStatus& status) noexcept override {
        if (status.isFatal()) return;
        // Bytes beyond the queued answer read as 0, so a test may queue fewer than it reads.
        for (uint32_t i = 0; i < count; ++i) buffer[i] = i < answer.size() ? answer[i] : 0;
        transfers.push_back({'r', address, reg, std::vector<uint8_t>(buffer, buffer + count)});
        // Set after the transfer is recorded, so a failing transfer still shows up in the list.
        if (failWith != 0) status.setCodeIfMoreSevere(failWith, "bus", "bus.cpp", 7);
    }
    void write(uint8_t address, uint8_t reg, const uint8_t* buffer, uint32_t count, tStatus& status) noexcept override {
        if (status.isFatal()) return;
        transfers.push_back({'w', address, reg, std::vector<uint8_t>(buffer, buffer + count)});
        if (failWith != 0) status.setCodeIfMoreSevere(failWith, "bus", "bus.cpp", 7);
    }
    std::vector<Transfer> transfers;
    std::vector<uint8_t> answer;
    int32_t failWith = 0;
};

TEST(I2CDeviceAccessor, RegistersTravelMostSignificantByteFirst) {
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        // One signature serves reads and writes: the write lambdas use the comma operator to
        // answer 0 after the call, which matches their expected result.
        std::function<uint32_t(I2CDeviceAccessor&, tStatus&)> operation;
        Transfer expected;
        uint32_t result;
    };
    const Case cases[] = {
        {"write8", {}, [](auto& a, auto& s) { return a.write8(3, 0xA5, s), 0u; }, {'w', 0x90, 3, {0xA5}}, 0},
        {"write16", {}, [](auto& a, auto& s) { return a.write16(1, 0x1234, s), 0u; }, {'w', 0x90, 1, {0x12, 0x34}}, 0},
        {"write32", {}, [](auto& a, auto& s) { return a.write32(2, 0xCAFE0102, s), 0u; },
         {'w', 0x90, 2, {0xCA, 0xFE, 0x01, 0x02}}, 0},
        {"read8", {0x7F}, [](auto& a, auto& s) { return uint32_t{a.read8(0, s)}; }, {'r', 0x90, 0, {0x7F}}, 0x7F},
        {"read16", {0x19, 0x00}, [](auto& a, auto& s) { return uint32_t{a.read16(0, s)}; },
         {'r', 0x90, 0, {0x19, 0x00}}, 0x1900},
        {"read32", {0x01, 0x02, 0x03, 0x04}, [](auto& a, auto& s) { return a.read32(1, s); },
         {'r', 0x90, 1, {0x01, 0x02, 0x03, 0x04}}, 0x01020304},
    };
    // Each case gets its own bus, so the recorded list must hold exactly that case's one transfer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBus bus;
        bus.answer = c.answer;
        I2CDevicePort port(bus, 0x90);
        I2CDeviceAccessor accessor(port);
        tStatus status;
        EXPECT_EQ(c.operation(accessor, status), c.result);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(bus.transfers, std::vector<Transfer>{c.expected});
    }
}

TEST(I2CDeviceAccessor, FailedStatusesReadAllOnesWithoutATransfer) {
    RecordingBus bus;
    // Queued values other than 0xFF, so a read that did reach the bus would not pass for all ones.
    bus.answer = {1, 2, 3, 4};
    I2CDevicePort port(bus, 0x92);
    I2CDeviceAccessor accessor(port);
    tStatus failed;
    failed.setCodeIfMoreSevere(-9, "caller", "caller.cpp", 1);
    EXPECT_EQ(accessor.read8(0, failed), 0xFF);
    EXPECT_EQ(accessor.read16(0, failed), 0xFFFF);
    EXPECT_EQ(accessor.read32(0, failed), 0xFFFFFFFFu);
    accessor.write8(1, 0, failed);
    accessor.write16(1, 0, failed);
    accessor.write32(1, 0, failed);
    // Even this call, which records a failure on a good status, must leave the caller's -9 and its
    // file in place.
    accessor.unsupportedOperation(failed);
    EXPECT_TRUE(bus.transfers.empty());
    EXPECT_EQ(failed.code, -9);
    EXPECT_STREQ(failed.file, "caller.cpp");

    // Transfer errors are the bus's own; the accessor adds none.
    bus.failWith = static_cast<int32_t>(0xBFFA8076u);
    // With a good status the read does reach the bus, and the code and file found afterwards are
    // those the bus recorded.
    tStatus status;
    accessor.read16(0, status);
    EXPECT_EQ(status.code, static_cast<int32_t>(0xBFFA8076u));
    EXPECT_STREQ(status.file, "bus.cpp");
    ASSERT_EQ(bus.transfers.size(), 1u);
    // The port passes the address on unchanged, with bit 0 still clear although this is a read;
    // setting that bit is left to the bus.
    EXPECT_EQ(bus.transfers[0].address, 0x92);

    tStatus unsupported;
    accessor.unsupportedOperation(unsupported);
    EXPECT_EQ(unsupported.code, -52002);
    EXPECT_STREQ(unsupported.file, "atut/i2c/I2CDeviceAccessor");
    EXPECT_EQ(unsupported.line, 105u);
}

// Drives a simulated module's I2C master the way the chip's port does: one command word per step
// to BAR0 0x530, each followed by a wait while 0x534 bit 16 (busy) is set.
class SimModuleI2CBus final : public I2CBusAccessor {
public:
    explicit SimModuleI2CBus(standin::pxie::SimModule& module) : module_(module) {}
    // Addresses the device to send the register number, then addresses it again with bit 0 set to
    // read. Each 0x200 step brings in one byte, and 0x100 ends the transfer.
    void read(uint8_t address, uint8_t reg, uint8_t* buffer, uint32_t count, tStatus& status) noexcept override {
        if (status.isFatal()) return;
        step(0xC00u | address, status);
        step(0x800u | reg, status);
        step(0xC00u | address | 1u, status);
        // Stops at the first failed step; the rest of the buffer then keeps what the caller put
        // there.
        for (uint32_t i = 0; i < count && status.isNotFatal(); ++i) buffer[i] = static_cast<uint8_t>(step(0x200, status));
        // The closing step gets a status of its own, because step does nothing on a failed one and
        // the transfer would be left open after an error. The merge then brings any failure of the
        // closing step back to the caller.
        tStatus stop;
        step(0x100, stop);
        status.merge(stop);
    }
    void write(uint8_t address, uint8_t reg, const uint8_t* buffer, uint32_t count, tStatus& status) noexcept override {
        if (status.isFatal()) return;
        step(0xC00u | address, status);
        step(0x800u | reg, status);
        // Needs no status test of its own, since step returns at once when an earlier byte has
        // failed.
        for (uint32_t i = 0; i < count; ++i) step(0x800u | buffer[i], status);
        tStatus stop;
        step(0x100, stop);
        status.merge(stop);
    }

private:
    // Writes one command and rereads 0x534 until bit 16 clears; the low eight bits of that same
    // read are the answer. After 1000 busy reads it records a failure, so a stuck module cannot
    // hang the test.
    uint32_t step(uint32_t command, tStatus& status) {
        if (status.isFatal()) return 0xFF;
        module_.writeBar0(0x530, 4, command);
        for (int read = 0; read < 1000; ++read) {
            const auto value = static_cast<uint32_t>(module_.readBar0(0x534, 4));
            if ((value & 0x10000u) == 0) return value & 0xFF;
        }
        status.setCodeIfMoreSevere(static_cast<int32_t>(0xBFFA8076u), "qozr9_driver", "test bus", 1);
        return 0xFF;
    }
    standin::pxie::SimModule& module_;
};

TEST(I2CDeviceAccessor, ReachesTheSimulatedModulesTemperatureSensor) {
    standin::pxie::SimModuleConfig config;
    config.deviceId = 0x7A11;
    // The process id keeps test processes running at the same time out of each other's folder, and
    // the removal below clears what an earlier run with the same id may have left.
    config.folder = std::filesystem::path(::testing::TempDir()) / ("i2c-accessor-" + std::to_string(getpid()));
    std::filesystem::remove_all(config.folder);
    standin::pxie::SimModule module(config);
    module.writeBar0(0x5A0, 4, 0x04041408);  // the I2C master's parameters, as the driver sets them
    SimModuleI2CBus bus(module);
    I2CDevicePort port(bus, 0x90);
    I2CDeviceAccessor sensor(port);

    tStatus status;
    // Goes out as one byte to register 1, and the read8 below must bring the same 0x60 back
    // through the module.
    sensor.write8(1, 0x60, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(sensor.read16(0, status), 0x1900);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(sensor.read8(1, status), 0x60) << "the configuration register holds what was written";

    std::vector<std::string> steps;
    // The module's log also holds other kinds of events, so only the I2C steps are kept for the
    // comparison.
    for (const auto& event : module.log()) {
        if (event.kind == standin::pxie::EventKind::I2cStep) steps.push_back(event.line());
    }
    // The first four steps are the write8: address 0x90 in 0xC90, register 1 in 0x801, value 0x60
    // in 0x860, then the end. The other six are the read16: address, register 0, address with bit
    // 0 set as 0xC91, one 0x200 for each of two bytes, and the end.
    const std::vector<std::string> expectedStart = {"i2c 0xC90", "i2c 0x801", "i2c 0x860", "i2c 0x100",
                                                    "i2c 0xC90", "i2c 0x800", "i2c 0xC91", "i2c 0x200",
                                                    "i2c 0x200", "i2c 0x100"};
    // Must stop the test on failure, because the range built below would otherwise run past the
    // end of steps. The log is longer than the expected start, as the read8 adds its own steps.
    ASSERT_GE(steps.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + expectedStart.size()), expectedStart);
    std::filesystem::remove_all(config.folder);
}

}  // namespace
